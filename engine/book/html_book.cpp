#include "engine/book/assemble.h"
#include "engine/book/html_reader.h"
#include "engine/book/normalize.h"
#include "engine/book/sort_keys.h"
#include "engine/book/unicode.h"

#include <algorithm>

namespace vesk::book::html {

namespace {

bool hasAsciiDigit(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "Doe, John, 1901-1980" names John Doe, sorted as "Doe, John".
void addAuthor(Metadata& metadata, std::string_view content) {
    const std::string collapsed = text::collapseWhitespace(content);
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= collapsed.size()) {
        std::size_t end = collapsed.find(',', start);
        if (end == std::string::npos) end = collapsed.size();
        const std::string_view piece = unicode::trim(std::string_view(collapsed).substr(start, end - start));
        if (!hasAsciiDigit(piece)) pieces.emplace_back(piece);
        start = end + 1;
    }
    std::string display;
    std::string sort;
    if (pieces.size() >= 2 && !pieces[1].empty()) {
        display = pieces[1] + " " + pieces[0];
        sort = pieces[0] + ", " + pieces[1];
    } else {
        display = collapsed;
        sort = text::sortAuthor(collapsed);
    }
    metadata.authors.push_back(std::move(display));
    if (metadata.sortAuthor.empty()) metadata.sortAuthor = std::move(sort);
}

std::string nameWithoutExtension(std::string_view name) {
    if (const std::size_t slash = name.rfind('/'); slash != std::string_view::npos) name = name.substr(slash + 1);
    if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos) name = name.substr(0, dot);
    return std::string(name);
}

}  // namespace

Read<ParsedBook> readHtmlBook(std::string_view text, std::string_view name, SourceFormat format,
                              const Limits& limits) {
    const std::string_view lead = unicode::trim(text.substr(0, std::min<std::size_t>(text.size(), 4096)));
    const bool xhtml = lead.starts_with("<?xml");
    Diagnostics diagnostics;
    ParsedDocument parsed = readDocument(text, xhtml, diagnostics, limits, StyleRules{});

    Metadata metadata;
    for (const auto& [metaName, content] : parsed.meta) {
        if (metaName == "author" || metaName == "dc.creator" || metaName == "dcterms.creator") {
            addAuthor(metadata, content);
        } else if ((metaName == "dc.title" || metaName == "dcterms.title") && metadata.title.empty()) {
            metadata.title = text::collapseWhitespace(content);
        } else if ((metaName == "dc.language" || metaName == "dcterms.language") && metadata.language.empty()) {
            metadata.language = std::string(unicode::trim(content));
        }
    }
    if (metadata.language.empty() && parsed.language) metadata.language = *parsed.language;
    if (metadata.title.empty() && parsed.title) metadata.title = *parsed.title;
    if (metadata.title.empty()) {
        const auto heading = std::find_if(parsed.blocks.begin(), parsed.blocks.end(), [](const Block& b) {
            const auto* h = std::get_if<kind::Heading>(&b.kind);
            return h != nullptr && h->level == 1;
        });
        if (heading != parsed.blocks.end()) metadata.title = plainText(*heading);
    }
    if (metadata.title.empty()) metadata.title = nameWithoutExtension(name);

    std::string path(name);
    if (const std::size_t slash = path.rfind('/'); slash != std::string::npos) path.erase(0, slash + 1);
    auto parts = assemble::splitChapters(parsed);
    std::vector<SourceDocument> sources;
    sources.push_back(SourceDocument{std::move(path), std::move(parsed), std::move(parts)});
    return assemble::assembleBook(std::move(sources), {}, std::move(metadata), format, std::move(diagnostics),
                                  ResourceLoader{}, limits);
}

}  // namespace vesk::book::html
