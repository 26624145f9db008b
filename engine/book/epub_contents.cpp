#include "engine/book/epub_reader.h"
#include "engine/book/html_reader.h"
#include "engine/book/html_tree.h"
#include "engine/book/unicode.h"
#include "engine/book/xml_util.h"

#include <vector>

namespace vesk::book::epub {

namespace {

std::uint8_t deeper(std::uint8_t depth) { return depth == 255 ? depth : static_cast<std::uint8_t>(depth + 1); }

std::vector<const GumboNode*> childElements(const GumboNode* node) {
    std::vector<const GumboNode*> out;
    const GumboVector& children = node->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
        const auto* child = static_cast<const GumboNode*>(children.data[i]);
        if (html::isElement(child)) out.push_back(child);
    }
    return out;
}

// A link that holds only a picture is named by the picture's alt text, else its title.
std::string linkTitle(const GumboNode* link) {
    std::string title = html::allText(link);
    if (!unicode::trim(title).empty()) return title;
    std::string named;
    html::forEachDescendant(link, [&](const GumboNode* node) {
        if (!html::isElement(node) || node->v.element.tag != GUMBO_TAG_IMG) return true;
        for (const char* attribute : {"alt", "title"}) {
            const auto value = html::attribute(node, attribute);
            if (value && !unicode::trim(*value).empty()) {
                named = std::string(*value);
                return false;
            }
        }
        return true;
    });
    return named.empty() ? title : named;
}

bool isList(const GumboNode* node) {
    return node->v.element.tag == GUMBO_TAG_OL || node->v.element.tag == GUMBO_TAG_UL;
}

// Nested lists are followed with an explicit stack; nesting depth is the book's choice.
void readNavList(const GumboNode* list, std::vector<NavEntry>& entries) {
    struct Frame {
        std::vector<const GumboNode*> items;
        std::size_t item = 0;
        std::vector<const GumboNode*> children;  // of the current item
        std::size_t child = 0;
        std::uint8_t depth = 0;
    };
    std::vector<Frame> stack;
    const auto push = [&](const GumboNode* l, std::uint8_t depth) {
        Frame frame;
        for (const GumboNode* child : childElements(l)) {
            if (child->v.element.tag == GUMBO_TAG_LI) frame.items.push_back(child);
        }
        frame.depth = depth;
        if (!frame.items.empty()) frame.children = childElements(frame.items.front());
        stack.push_back(std::move(frame));
    };
    push(list, 0);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.item >= frame.items.size()) {
            stack.pop_back();
            continue;
        }
        if (frame.child >= frame.children.size()) {
            if (++frame.item < frame.items.size()) frame.children = childElements(frame.items[frame.item]);
            frame.child = 0;
            continue;
        }
        const GumboNode* child = frame.children[frame.child++];
        if (isList(child)) {
            push(child, deeper(frame.depth));
        } else if (child->v.element.tag == GUMBO_TAG_A) {
            if (const auto href = html::attribute(child, "href")) {
                entries.push_back(NavEntry{linkTitle(child), frame.depth, std::string(*href)});
            }
        }
    }
}

}  // namespace

std::vector<NavEntry> readNav(std::string_view text) {
    const std::string expanded = html::prepareXhtml(text);
    const html::HtmlTree tree(expanded);
    const GumboNode* chosen = nullptr;
    const GumboNode* firstNav = nullptr;
    std::vector<const GumboNode*> stack{tree.root()};
    // Document order: children pushed in reverse.
    while (!stack.empty() && chosen == nullptr) {
        const GumboNode* node = stack.back();
        stack.pop_back();
        if (node->v.element.tag == GUMBO_TAG_NAV) {
            if (firstNav == nullptr) firstNav = node;
            const std::string marks = std::string(html::attribute(node, "epub:type").value_or("")) + " " +
                                      std::string(html::attribute(node, "role").value_or(""));
            if (marks.find("toc") != std::string::npos) chosen = node;
        }
        const auto children = childElements(node);
        for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
    }
    if (chosen == nullptr) chosen = firstNav;
    std::vector<NavEntry> entries;
    if (chosen == nullptr) return entries;
    for (const GumboNode* child : childElements(chosen)) {
        if (isList(child)) readNavList(child, entries);
    }
    return entries;
}

std::vector<NavEntry> readNcx(std::string_view text) {
    std::vector<NavEntry> entries;
    pugi::xml_document document;
    if (!xml::parse(document, text)) return entries;
    const pugi::xml_node navMap = xml::firstElement(document, "navMap");
    if (!navMap) return entries;
    struct Frame {
        pugi::xml_node next;
        std::uint8_t depth;
    };
    std::vector<Frame> stack{{navMap.first_child(), 0}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        pugi::xml_node point = frame.next;
        while (point && !(point.type() == pugi::node_element && xml::localName(point) == "navPoint")) {
            point = point.next_sibling();
        }
        if (!point) {
            stack.pop_back();
            continue;
        }
        frame.next = point.next_sibling();
        const std::uint8_t depth = frame.depth;
        const pugi::xml_node label = xml::firstElement(point, "text");
        const std::string title(label ? xml::text(label).value_or("") : "");
        for (pugi::xml_node child = point.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element || xml::localName(child) != "content") continue;
            if (const auto src = xml::attribute(child, "src")) entries.push_back(NavEntry{title, depth, std::string(*src)});
            break;
        }
        stack.push_back(Frame{point.first_child(), deeper(depth)});
    }
    return entries;
}

}  // namespace vesk::book::epub
