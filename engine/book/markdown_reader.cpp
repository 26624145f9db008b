#include "engine/book/markdown_reader.h"

#include "engine/book/html_reader.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

namespace vesk::book::text {

namespace {

constexpr int kOptions = CMARK_OPT_SMART | CMARK_OPT_FOOTNOTES | CMARK_OPT_UNSAFE;

struct ParserDeleter {
    void operator()(cmark_parser* parser) const { cmark_parser_free(parser); }
};
struct NodeDeleter {
    void operator()(cmark_node* node) const { cmark_node_free(node); }
};

std::string renderedHtml(cmark_node* node, cmark_llist* extensions) {
    char* html = cmark_render_html(node, kOptions, extensions);
    std::string out(html != nullptr ? html : "");
    std::free(html);
    return out;
}

// The footnote's name as the library writes it into its own markup after `marker`
// (already escaped for an href), e.g. href="#fn-note" gives "note".
std::string nameAfter(const std::string& html, std::string_view marker) {
    const std::size_t start = html.find(marker);
    if (start == std::string::npos) return {};
    const std::size_t from = start + marker.size();
    const std::size_t end = html.find('"', from);
    return end == std::string::npos ? std::string() : html.substr(from, end - from);
}

cmark_node* htmlNode(cmark_node_type type, const std::string& literal) {
    cmark_node* node = cmark_node_new(type);
    cmark_node_set_literal(node, literal.c_str());
    return node;
}

// Rewrites footnotes into the shapes the HTML reader takes as note references and notes:
// <sup class="footnote-reference"><a href="#name">n</a></sup> and
// <div class="footnote-definition" id="name"><sup class="footnote-definition-label">n</sup>…</div>.
void reshapeFootnotes(cmark_node* document, cmark_llist* extensions) {
    std::vector<cmark_node*> references;
    std::vector<cmark_node*> definitions;
    cmark_iter* iter = cmark_iter_new(document);
    for (cmark_event_type event; (event = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
        if (event != CMARK_EVENT_ENTER) continue;
        cmark_node* node = cmark_iter_get_node(iter);
        if (cmark_node_get_type(node) == CMARK_NODE_FOOTNOTE_REFERENCE) references.push_back(node);
        if (cmark_node_get_type(node) == CMARK_NODE_FOOTNOTE_DEFINITION) definitions.push_back(node);
    }
    cmark_iter_free(iter);

    for (cmark_node* reference : references) {
        const char* number = cmark_node_get_literal(reference);
        const std::string name = nameAfter(renderedHtml(reference, extensions), "href=\"#fn-");
        cmark_node* replacement = htmlNode(CMARK_NODE_HTML_INLINE, "<sup class=\"footnote-reference\"><a href=\"#" +
                                                                       name + "\">" + (number ? number : "") +
                                                                       "</a></sup>");
        cmark_node_replace(reference, replacement);
        cmark_node_free(reference);
    }
    // The library numbers the definitions it keeps in order of first reference.
    for (std::size_t i = 0; i < definitions.size(); ++i) {
        cmark_node* definition = definitions[i];
        const std::string name = nameAfter(renderedHtml(definition, extensions), "id=\"fn-");
        cmark_node_insert_before(definition, htmlNode(CMARK_NODE_HTML_BLOCK,
                                                      "<div class=\"footnote-definition\" id=\"" + name +
                                                          "\"><sup class=\"footnote-definition-label\">" +
                                                          std::to_string(i + 1) + "</sup>\n"));
        while (cmark_node* child = cmark_node_first_child(definition)) {
            cmark_node_unlink(child);
            cmark_node_insert_before(definition, child);
        }
        cmark_node_insert_before(definition, htmlNode(CMARK_NODE_HTML_BLOCK, "</div>\n"));
        cmark_node_unlink(definition);
        cmark_node_free(definition);
    }
}

}  // namespace

std::string renderMarkdown(std::string_view text) {
    static std::once_flag registered;
    std::call_once(registered, [] { cmark_gfm_core_extensions_ensure_registered(); });
    std::unique_ptr<cmark_parser, ParserDeleter> parser(cmark_parser_new(kOptions));
    for (const char* name : {"table", "strikethrough"}) {
        cmark_parser_attach_syntax_extension(parser.get(), cmark_find_syntax_extension(name));
    }
    cmark_parser_feed(parser.get(), text.data(), text.size());
    std::unique_ptr<cmark_node, NodeDeleter> document(cmark_parser_finish(parser.get()));
    cmark_llist* extensions = cmark_parser_get_syntax_extensions(parser.get());
    reshapeFootnotes(document.get(), extensions);

    std::string page;
    page.reserve(text.size() * 2 + 64);
    page += "<!DOCTYPE html>\n<html><head></head><body>\n";
    page += renderedHtml(document.get(), extensions);
    page += "</body></html>";
    return page;
}

Read<ParsedBook> readMarkdown(std::string_view text, std::string_view name, const Limits& limits) {
    auto book = html::readHtmlBook(renderMarkdown(text), name, SourceFormat::Markdown, limits);
    if (!book) return book;
    for (const Document& document : book->documents) {
        for (const Block& block : document.blocks) {
            const auto* heading = std::get_if<kind::Heading>(&block.kind);
            if (heading != nullptr && heading->level == 1) {
                book->title = plainText(block);
                return book;
            }
        }
    }
    return book;
}

}  // namespace vesk::book::text
