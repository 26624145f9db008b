/*
 * Loads XML into a pugixml tree and looks things up in it by local name, namespace or document
 * order. parse has to come first; the other functions take nodes of that tree, and the string
 * views they return point into it, so the document must outlive them. forEachElement and
 * firstElement walk the tree in the same way, following the links between nodes.
 */
#include "engine/book/xml_util.h"

namespace vesk::book::xml {

bool parse(pugi::xml_document& document, std::string_view text) {
    const unsigned options = pugi::parse_default & ~pugi::parse_doctype;
    return static_cast<bool>(document.load_buffer(text.data(), text.size(), options, pugi::encoding_utf8));
}

std::string_view localName(const pugi::xml_node& element) {
    const std::string_view name = element.name();
    const std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

std::string namespaceUri(const pugi::xml_node& element) {
    const std::string_view name = element.name();
    const std::size_t colon = name.find(':');
    const std::string declaration =
        colon == std::string_view::npos ? std::string("xmlns") : "xmlns:" + std::string(name.substr(0, colon));
    // The nearest declaration wins. For dc:title the search is for xmlns:dc, from the element
    // itself up through its ancestors.
    for (pugi::xml_node node = element; node; node = node.parent()) {
        if (const pugi::xml_attribute a = node.attribute(declaration.c_str())) return a.value();
    }
    return {};
}

std::optional<std::string_view> attribute(const pugi::xml_node& element, std::string_view local) {
    for (const pugi::xml_attribute& a : element.attributes()) {
        std::string_view name = a.name();
        if (const std::size_t colon = name.find(':'); colon != std::string_view::npos) {
            // xmlns:dc declares a prefix and would otherwise match a request for dc.
            if (name.substr(0, colon) == "xmlns") continue;
            name = name.substr(colon + 1);
        }
        if (name == local) return std::string_view(a.value());
    }
    return std::nullopt;
}

std::optional<std::string_view> text(const pugi::xml_node& element) {
    // A childless element gives an empty node of neither type and so no text, as does one that
    // opens with a child element.
    const pugi::xml_node first = element.first_child();
    if (first.type() == pugi::node_pcdata || first.type() == pugi::node_cdata) return std::string_view(first.value());
    return std::nullopt;
}

void forEachElement(const pugi::xml_node& root, const std::function<void(const pugi::xml_node&)>& visit) {
    pugi::xml_node node = root.first_child();
    while (node && node != root) {
        // visit runs before the node's links are followed, so it must not remove that node.
        if (node.type() == pugi::node_element) visit(node);
        if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        while (node && node != root && !node.next_sibling()) node = node.parent();
        // Once the climb reaches root, the loop ends without stepping to root's own siblings.
        if (node && node != root) node = node.next_sibling();
    }
}

pugi::xml_node firstElement(const pugi::xml_node& root, std::string_view local) {
    pugi::xml_node node = root.first_child();
    while (node && node != root) {
        // root itself is never compared, only what lies below it.
        if (node.type() == pugi::node_element && localName(node) == local) return node;
        if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        while (node && node != root && !node.next_sibling()) node = node.parent();
        if (node && node != root) node = node.next_sibling();
    }
    return {};
}

}  // namespace vesk::book::xml
