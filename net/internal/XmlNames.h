// Elements of a namespace-qualified XML document read with pugixml, which
// knows nothing of namespaces: names matched by namespace URI and local
// name, whatever prefix the document chose.
#pragma once

#include <pugixml.hpp>

#include <string>
#include <string_view>

namespace net::internal {

// "p:name" -> "name"; "name" -> "name".
std::string_view LocalName(std::string_view qualified);
// The namespace a qualified name's prefix (or, without one, the default
// namespace) stands for where `node` is; "" when none is declared.
std::string NamespaceOf(pugi::xml_node node, std::string_view qualified);
// Whether `node` is the element `local` of namespace `ns`.
bool IsElement(pugi::xml_node node, std::string_view ns, std::string_view local);
// The first child element `local` of `ns`; an empty node when none.
pugi::xml_node ChildElement(pugi::xml_node node, std::string_view ns, std::string_view local);

}  // namespace net::internal
