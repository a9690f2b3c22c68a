/*
 * Matches pugixml elements by namespace URI and local name. The prefix is cut at the first colon,
 * its declaration is looked up from the element outwards, and the child search applies both tests
 * in document order.
 */
#include "net/internal/XmlNames.h"

namespace net::internal {

std::string_view LocalName(std::string_view qualified) {
  const size_t colon = qualified.find(':');
  return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

std::string NamespaceOf(pugi::xml_node node, std::string_view qualified) {
  const size_t colon = qualified.find(':');
  const std::string attribute =
      colon == std::string_view::npos ? "xmlns" : "xmlns:" + std::string(qualified.substr(0, colon));
  // The nearest declaration wins, so the walk starts at the node itself.
  for (pugi::xml_node at = node; at; at = at.parent()) {
    const pugi::xml_attribute declared = at.attribute(attribute.c_str());
    if (declared) return declared.value();
  }
  return "";
}

bool IsElement(pugi::xml_node node, std::string_view ns, std::string_view local) {
  // The cheaper name test comes first.
  return node.type() == pugi::node_element && LocalName(node.name()) == local && NamespaceOf(node, node.name()) == ns;
}

pugi::xml_node ChildElement(pugi::xml_node node, std::string_view ns, std::string_view local) {
  for (pugi::xml_node child : node.children()) {
    if (IsElement(child, ns, local)) return child;
  }
  return {};
}

}  // namespace net::internal
