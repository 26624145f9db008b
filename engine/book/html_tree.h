#pragma once

#include <gumbo.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesk::book::html {

// An HTML5 document tree. Its nodes live in an arena that is released as a whole: the
// parser's own tree destruction recurses once per nesting level, which a hostile document
// nested hundreds of thousands deep would turn into a stack overflow.
class HtmlTree {
public:
    // Nesting deeper than this is cut before parsing; the reader flattens well before it.
    static constexpr std::size_t kMaxNesting = 1024;

    explicit HtmlTree(std::string_view text);
    ~HtmlTree();
    HtmlTree(const HtmlTree&) = delete;
    HtmlTree& operator=(const HtmlTree&) = delete;

    // The root html element; the parser always makes one.
    const GumboNode* root() const { return output_->root; }
    // Whether the parser gave up on the text: a few hostile documents reach states its own
    // consistency checks reject, which would otherwise end the process. The tree is then an
    // empty document's.
    bool failed() const { return failed_; }

private:
    struct Arena;
    void restoreText(const std::vector<std::string_view>& runs);

    std::string text_;
    std::string parsed_;  // text_ with its plain text runs shortened
    std::unique_ptr<Arena> arena_;
    GumboOutput* output_ = nullptr;
    bool failed_ = false;
};

// Removes the start tags that would take the tree deeper than `maxDepth` (their text stays).
// The HTML5 tree builder scans its stack of open elements for many tags, so an unbounded
// stack makes parsing quadratic; this keeps a hostile document's parse near linear.
// Misnested formatting elements count as left open: the builder may reopen them later.
std::string capNesting(std::string_view text, std::size_t maxDepth);

// The end of the tag that starts at `lt`: the first ">" outside quotes, or npos.
std::size_t tagEnd(std::string_view text, std::size_t lt);

bool isElement(const GumboNode* node);
bool isText(const GumboNode* node);
const char* textOf(const GumboNode* node);  // text, white-space or CDATA node

// The element's name in lower case; unknown elements by their written name.
std::string tagName(const GumboNode* node);
// An attribute by its full written name ("epub:type", "xml:lang").
std::optional<std::string_view> attribute(const GumboNode* node, const char* name);
// The text of every text node under the node, in document order, joined.
std::string allText(const GumboNode* node);

// Calls `visit` on every node under the element in document order until it returns false;
// false when it did. Explicit stack: nesting depth is the input's to choose.
template <class Visit>
bool forEachDescendant(const GumboNode* element, Visit&& visit) {
    std::vector<std::pair<const GumboNode*, unsigned>> stack{{element, 0}};
    while (!stack.empty()) {
        const GumboNode* node = stack.back().first;
        const unsigned index = stack.back().second++;
        if (index >= node->v.element.children.length) {
            stack.pop_back();
            continue;
        }
        const auto* child = static_cast<const GumboNode*>(node->v.element.children.data[index]);
        if (!visit(child)) return false;
        if (isElement(child)) stack.emplace_back(child, 0);
    }
    return true;
}

}  // namespace vesk::book::html
