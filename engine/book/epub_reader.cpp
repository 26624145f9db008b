#include "engine/book/epub_reader.h"

#include "engine/book/epub_archive.h"
#include "engine/book/html_reader.h"
#include "engine/book/normalize.h"
#include "engine/book/style_rules.h"
#include "engine/book/unicode.h"
#include "engine/book/xml_util.h"

#include <algorithm>
#include <map>

namespace vesk::book::epub {

namespace {

constexpr std::string_view kDublinCore = "http://purl.org/dc/elements/1.1/";

const Refusal kFixedLayout{"fixed-layout",
                           "This is a fixed-layout book (pages drawn as pictures, like a comic), which vesk does "
                           "not set."};

struct ManifestItem {
    std::string path;
    std::string mediaType;
    std::string properties;
};
using Manifest = std::map<std::string, ManifestItem>;  // by id, in the order of its bytes

struct TitleCandidate {
    std::string text;
    bool main = false;
    std::optional<std::string> fileAs;
};

struct Creator {
    std::string text;
    std::optional<std::string> fileAs;
};

bool hasWord(std::string_view text, std::string_view word) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t start = pos;
        while (start < text.size()) {
            std::size_t after = start;
            if (!unicode::isWhiteSpace(unicode::next(text, after))) break;
            start = after;
        }
        std::size_t end = start;
        while (end < text.size()) {
            std::size_t after = end;
            if (unicode::isWhiteSpace(unicode::next(text, after))) break;
            end = after;
        }
        if (text.substr(start, end - start) == word) return true;
        pos = end == start ? end + 1 : end;
    }
    return false;
}

void addManifestItem(Manifest& manifest, const std::string& packagePath, const pugi::xml_node& element) {
    const auto id = xml::attribute(element, "id");
    const auto href = xml::attribute(element, "href");
    if (!id || !href) return;
    manifest[std::string(*id)] = ManifestItem{assemble::resolvePath(packagePath, *href),
                                              std::string(xml::attribute(element, "media-type").value_or("")),
                                              std::string(xml::attribute(element, "properties").value_or(""))};
}

const ManifestItem* firstWithProperty(const Manifest& manifest, std::string_view property) {
    for (const auto& [id, item] : manifest) {
        if (hasWord(item.properties, property)) return &item;
    }
    return nullptr;
}

std::optional<Resource> loadResource(const Manifest& manifest, EpubArchive& archive, const std::string& path) {
    auto bytes = archive.readEntry(path);
    const bool unreadable = !bytes && archive.unsupportedCompression(path);
    if (!bytes && !unreadable) return std::nullopt;
    std::string mediaType;
    for (const auto& [id, item] : manifest) {
        if (item.path == path) {
            mediaType = item.mediaType;
            break;
        }
    }
    if (unreadable) return Resource{{}, std::move(mediaType), true};
    return Resource{std::move(*bytes), std::move(mediaType)};
}

std::vector<ContentsSource> findContents(const Manifest& manifest, EpubArchive& archive,
                                         const std::optional<std::string>& ncxId, Diagnostics& diagnostics) {
    // A source compressed with a method vesk doesn't read is not absent: the book is told so.
    std::optional<std::string> compressed;
    const auto readSource = [&](const std::string& path) {
        auto bytes = archive.readEntry(path);
        if (!bytes && !compressed && archive.unsupportedCompression(path)) compressed = path;
        return bytes;
    };
    if (const ManifestItem* nav = firstWithProperty(manifest, "nav")) {
        if (const auto bytes = readSource(nav->path)) {
            auto entries = readNav(decodeText(*bytes));
            if (!entries.empty()) return {ContentsSource{nav->path, std::move(entries)}};
        }
    }
    const ManifestItem* ncx = nullptr;
    if (ncxId) {
        if (const auto found = manifest.find(*ncxId); found != manifest.end()) ncx = &found->second;
    }
    if (ncx == nullptr) {
        for (const auto& [id, item] : manifest) {
            if (item.mediaType == "application/x-dtbncx+xml") {
                ncx = &item;
                break;
            }
        }
    }
    if (ncx != nullptr) {
        if (const auto bytes = readSource(ncx->path)) {
            auto entries = readNcx(decodeText(*bytes));
            if (!entries.empty()) return {ContentsSource{ncx->path, std::move(entries)}};
        }
    }
    if (compressed) {
        diagnostics.warn("compression", "The book's table of contents is compressed with a method vesk does "
                                        "not support (" + *compressed +
                                            "): vesk made one from its headings.");
        return {};
    }
    diagnostics.warn("contents", "The book has no table of contents: vesk made one from its headings.");
    return {};
}

}  // namespace

Read<ParsedBook> readEpub(std::span<const std::uint8_t> bytes, const Limits& limits) {
    auto opened = EpubArchive::open(bytes, limits);
    if (!opened) return std::move(opened).refusal();
    EpubArchive& archive = *opened;
    Diagnostics diagnostics;
    if (archive.has("META-INF/encryption.xml")) {
        diagnostics.warn("obfuscated-fonts",
                         "The book's fonts are obfuscated (not DRM). vesk ignores publisher fonts, so nothing is lost.");
    }
    pugi::xml_document package;
    if (!xml::parse(package, archive.packageText())) {
        return Refusal{"not-epub", "This EPUB's package file is damaged."};
    }

    // First pass: layout, refinements and the cover id.
    bool fixedLayout = false;
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> refinements;
    std::optional<std::string> coverId;
    xml::forEachElement(package, [&](const pugi::xml_node& element) {
        if (xml::localName(element) != "meta") return;
        const std::string property(xml::attribute(element, "property").value_or(""));
        const std::string value(unicode::trim(xml::text(element).value_or("")));
        if (property == "rendition:layout" && value == "pre-paginated") fixedLayout = true;
        if (auto refines = xml::attribute(element, "refines")) {
            while (refines->starts_with('#')) refines->remove_prefix(1);
            refinements[std::string(*refines)].emplace_back(property, value);
        }
        if (xml::attribute(element, "name") == "cover") {
            if (const auto content = xml::attribute(element, "content")) coverId = std::string(*content);
        }
    });

    // Second pass: titles, creators, language and identifier.
    std::vector<TitleCandidate> titles;
    std::vector<Creator> creators;
    Metadata metadata;
    static const std::vector<std::pair<std::string, std::string>> kNone;
    xml::forEachElement(package, [&](const pugi::xml_node& element) {
        const std::string_view name = xml::localName(element);
        if (name != "title" && name != "creator" && name != "language" && name != "identifier") return;
        const std::string text = text::collapseWhitespace(xml::text(element).value_or(""));
        const auto id = xml::attribute(element, "id");
        const auto found = id ? refinements.find(std::string(*id)) : refinements.end();
        const auto& refined = found != refinements.end() ? found->second : kNone;
        const auto refinedAs = [&](std::string_view property, std::string_view value) {
            return std::any_of(refined.begin(), refined.end(),
                               [&](const auto& r) { return r.first == property && r.second == value; });
        };
        std::optional<std::string> fileAs;
        if (const auto attribute = xml::attribute(element, "file-as")) {
            fileAs = std::string(*attribute);
        } else {
            for (const auto& [property, value] : refined) {
                if (property == "file-as") {
                    fileAs = value;
                    break;
                }
            }
        }
        const bool dublinCore = xml::namespaceUri(element) == kDublinCore;
        if (name == "title" && dublinCore) {
            if (refinedAs("title-type", "subtitle")) return;
            titles.push_back(TitleCandidate{text, refinedAs("title-type", "main"), fileAs});
        } else if (name == "creator" && dublinCore) {
            std::vector<std::string> roles;
            for (const pugi::xml_attribute& a : element.attributes()) {
                std::string_view attributeName = a.name();
                if (const std::size_t colon = attributeName.find(':'); colon != std::string_view::npos) {
                    attributeName = attributeName.substr(colon + 1);
                }
                if (attributeName == "role") roles.emplace_back(a.value());
            }
            for (const auto& [property, value] : refined) {
                if (property == "role") roles.push_back(value);
            }
            if (roles.empty() || std::find(roles.begin(), roles.end(), "aut") != roles.end()) {
                creators.push_back(Creator{text, fileAs});
            }
        } else if (name == "language" && metadata.language.empty()) {
            metadata.language = text;
        } else if (name == "identifier" && metadata.identifier.empty()) {
            metadata.identifier = text;
        }
    });
    if (fixedLayout) return kFixedLayout;

    std::stable_sort(titles.begin(), titles.end(),
                     [](const TitleCandidate& a, const TitleCandidate& b) { return a.main && !b.main; });
    if (!titles.empty()) {
        metadata.title = titles.front().text;
        metadata.sortTitle = titles.front().fileAs.value_or("");
    }
    for (const Creator& creator : creators) {
        metadata.authors.push_back(creator.text);
        if (metadata.sortAuthor.empty() && creator.fileAs) metadata.sortAuthor = *creator.fileAs;
    }

    // Third pass: manifest and spine.
    Manifest manifest;
    std::optional<std::string> ncxId;
    std::vector<std::string> spine;
    std::size_t fixedItemrefs = 0;
    xml::forEachElement(package, [&](const pugi::xml_node& element) {
        const std::string_view name = xml::localName(element);
        if (name == "spine") {
            const auto toc = xml::attribute(element, "toc");
            ncxId = toc ? std::optional<std::string>(*toc) : std::nullopt;
        } else if (name == "item") {
            addManifestItem(manifest, archive.packagePath(), element);
        } else if (name == "itemref") {
            const auto idref = xml::attribute(element, "idref");
            if (!idref) return;
            spine.emplace_back(*idref);
            if (xml::attribute(element, "properties").value_or("").find("rendition:layout-pre-paginated") !=
                std::string_view::npos) {
                ++fixedItemrefs;
            }
        }
    });
    if (!spine.empty() && fixedItemrefs == spine.size()) return kFixedLayout;

    // Style sheets apply to the whole book, in manifest id order.
    html::StyleRules rules;
    for (const auto& [id, item] : manifest) {
        if (item.mediaType != "text/css" && !item.path.ends_with(".css")) continue;
        const auto sheet = archive.readEntry(item.path);
        if (!sheet) {
            if (archive.unsupportedCompression(item.path)) {
                diagnostics.warn("compression", "A style sheet of the book is compressed with a method vesk "
                                                "does not support (" + item.path +
                                                    "): its styles are left out.");
            }
            continue;
        }
        html::mergeRules(rules, html::readStylesheet(unicode::fromLossy(
                                    std::string_view(reinterpret_cast<const char*>(sheet->data()), sheet->size()))));
    }

    std::vector<SourceDocument> sources;
    for (const std::string& idref : spine) {
        const auto found = manifest.find(idref);
        if (found == manifest.end()) {
            diagnostics.warn("spine", "The spine names a document that is not in the book (" + idref + ").");
            continue;
        }
        const ManifestItem& item = found->second;
        bool xhtml;
        if (item.mediaType.find("xhtml") != std::string::npos || item.path.ends_with(".xhtml") ||
            item.path.ends_with(".xml")) {
            xhtml = true;
        } else if (item.mediaType.find("html") != std::string::npos) {
            xhtml = false;
        } else {
            diagnostics.warn("spine", "A spine document is not (X)HTML (" + item.mediaType + "): left out.");
            continue;
        }
        const auto bytes = archive.readEntry(item.path);
        if (!bytes) {
            if (archive.unsupportedCompression(item.path)) {
                diagnostics.warn("compression", "A document of the book is compressed with a method vesk does not "
                                                "support (" + item.path + "): left out.");
            } else {
                diagnostics.warn("missing", "A document of the book is missing (" + item.path + ").");
            }
            continue;
        }
        ParsedDocument parsed = html::readDocument(decodeText(*bytes), xhtml, diagnostics, limits, rules);
        const auto blockCount = static_cast<std::uint32_t>(parsed.blocks.size());
        sources.push_back(SourceDocument{item.path, std::move(parsed), {{0, blockCount}}});
    }

    std::vector<ContentsSource> contents = findContents(manifest, archive, ncxId, diagnostics);

    std::optional<std::string> coverPath;
    if (const ManifestItem* item = firstWithProperty(manifest, "cover-image")) {
        coverPath = item->path;
    } else if (coverId) {
        if (const auto found = manifest.find(*coverId); found != manifest.end()) coverPath = found->second.path;
    }

    const ResourceLoader loader = [&](const std::string& path) { return loadResource(manifest, archive, path); };
    auto assembled = assemble::assembleBook(std::move(sources), std::move(contents), std::move(metadata),
                                            SourceFormat::Epub, std::move(diagnostics), loader, limits);
    if (!assembled) return assembled;
    ParsedBook& book = *assembled;
    if (coverPath) {
        const auto existing = std::find_if(book.images.begin(), book.images.end(),
                                           [&](const Image& image) { return image.path == *coverPath; });
        if (existing != book.images.end()) {
            book.cover = static_cast<std::uint32_t>(existing - book.images.begin());
        } else {
            book.cover = assemble::resolveImage(*coverPath, loader, limits, book.diagnostics, book.images);
        }
    }
    return assembled;
}

std::optional<Cover> findCover(std::span<const std::uint8_t> bytes, const Limits& limits) {
    auto opened = EpubArchive::open(bytes, limits);
    if (!opened) return std::nullopt;
    EpubArchive& archive = *opened;
    pugi::xml_document package;
    if (!xml::parse(package, archive.packageText())) return std::nullopt;
    Manifest manifest;
    std::optional<std::string> coverId;
    xml::forEachElement(package, [&](const pugi::xml_node& element) {
        const std::string_view name = xml::localName(element);
        if (name == "meta" && xml::attribute(element, "name") == "cover") {
            if (const auto content = xml::attribute(element, "content")) coverId = std::string(*content);
        } else if (name == "item") {
            addManifestItem(manifest, archive.packagePath(), element);
        }
    });
    const ManifestItem* item = firstWithProperty(manifest, "cover-image");
    if (item == nullptr && coverId) {
        if (const auto found = manifest.find(*coverId); found != manifest.end()) item = &found->second;
    }
    if (item == nullptr || !item->mediaType.starts_with("image/")) return std::nullopt;
    auto image = archive.readEntry(item->path);
    if (!image) return std::nullopt;
    return Cover{std::move(*image), item->mediaType};
}

}  // namespace vesk::book::epub
