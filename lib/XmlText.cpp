/*
 * Reads element texts through pugixml and turns its parse results into either a loaded document or
 * an exception.
 */
#include "lib/XmlText.h"

std::string ElementText(const pugi::xml_node& element) {
  std::string text;
  for (pugi::xml_node child : element.children()) {
    // Other children add nothing: <a>x<b>y</b>z</a> gives "xz".
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
      text += child.value();
  }
  return text;
}

std::string ChildText(const pugi::xml_node& parent, const char* name) {
  if (!parent) return std::string();
  return ElementText(parent.child(name));
}

void LoadXmlText(pugi::xml_document& document, const std::string& text) {
  // Blank-only texts are kept: an option value is its text unchanged.
  const unsigned options = pugi::parse_default | pugi::parse_ws_pcdata_single;
  const pugi::xml_parse_result result =
      document.load_buffer(text.data(), text.size(), options, pugi::encoding_utf8);
  // With no element to load, pugixml reports a failure status; it is let through here, so callers
  // must check for a missing root themselves.
  if (result || result.status == pugi::status_no_document_element) return;
  throw EXmlParseError(std::string("XML parse error: ") + result.description() + " at offset " +
                       std::to_string(result.offset));
}
