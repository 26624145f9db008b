#pragma once

#include <pugixml.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Namespace-aware reading over pugixml, which itself sees only prefixed names.
namespace vesk::book::xml {

// Parses without building a document type node and without any entity but the predefined
// ones and character references.
bool parse(pugi::xml_document& document, std::string_view text);

std::string_view localName(const pugi::xml_node& element);
// The namespace URI the element's prefix (or the default namespace) is bound to; empty when unbound.
std::string namespaceUri(const pugi::xml_node& element);
// The first attribute with this local name, whatever its prefix.
std::optional<std::string_view> attribute(const pugi::xml_node& element, std::string_view local);
// The text of the element's first child when that child is text.
std::optional<std::string_view> text(const pugi::xml_node& element);

// Every element under `root` in document order (without recursion: nesting is the input's choice).
void forEachElement(const pugi::xml_node& root, const std::function<void(const pugi::xml_node&)>& visit);
// The first element under `root` (document order) with this local name, or an empty node.
pugi::xml_node firstElement(const pugi::xml_node& root, std::string_view local);

}  // namespace vesk::book::xml
