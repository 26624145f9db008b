// Arbitrary text as an HTML or XHTML book: parsing, the walk, normalisation and assembly;
// and the tree, whose plain text runs are stood in for while parsing, checked against the
// parser's own tree of the same text.
#include "engine/book/html_reader.h"
#include "engine/book/html_tree.h"
#include "engine/book/unicode.h"

#include <gumbo.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Every node in document order: kind, name, attributes, text. Explicit stack: the depth
// is the input's to choose.
std::string describe(const GumboNode* document) {
    std::string out;
    std::vector<std::pair<const GumboNode*, bool>> stack{{document, false}};  // node, closing
    while (!stack.empty()) {
        const auto [node, closing] = stack.back();
        stack.pop_back();
        if (closing) {
            out += "</>";
            continue;
        }
        const GumboVector* children = nullptr;
        if (node->type == GUMBO_NODE_DOCUMENT) {
            children = &node->v.document.children;
        } else if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) {
            out += "<" + vesk::book::html::tagName(node) + " " + std::to_string(node->v.element.tag_namespace);
            const GumboVector& attributes = node->v.element.attributes;
            for (unsigned i = 0; i < attributes.length; ++i) {
                const auto* a = static_cast<const GumboAttribute*>(attributes.data[i]);
                out += std::string(" ") + a->name + "=[" + a->value + "]";
            }
            out += ">";
            stack.emplace_back(node, true);
            children = &node->v.element.children;
        } else {
            out += "{" + std::to_string(node->type) + ":" + node->v.text.text + "}";
            continue;
        }
        for (unsigned i = children->length; i-- > 0;) {
            stack.emplace_back(static_cast<const GumboNode*>(children->data[i]), false);
        }
    }
    return out;
}

// The tree must be the one the parser makes of the text it was given (nesting capped as the
// tree caps it): a stand-in put back as the wrong text, or left in, shows here.
void checkTree(std::string_view text) {
    const vesk::book::html::HtmlTree tree(text);
    if (tree.failed()) return;  // the parser asserts against this text: it is not run bare
    const std::string capped = vesk::book::html::capNesting(text, vesk::book::html::HtmlTree::kMaxNesting);
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;  // as the tree parses: the parser's handling of some errors depends on it
    GumboOutput* plain = gumbo_parse_with_options(&options, capped.data(), capped.size());
    const std::string expected = describe(plain->document);
    gumbo_destroy_output(&options, plain);
    if (describe(tree.root()->parent) != expected) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = vesk::book::unicode::fromLossy(std::string_view(reinterpret_cast<const char*>(data), size));
    vesk::book::Diagnostics diagnostics;
    (void)vesk::book::html::readDocument(text, size % 2 == 0, diagnostics, vesk::book::Limits{},
                                         vesk::book::html::StyleRules{});
    (void)vesk::book::html::readHtmlBook(text, "book.html", vesk::book::SourceFormat::Html, vesk::book::Limits{});
    checkTree(text);
    return 0;
}
