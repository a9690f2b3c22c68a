// The partner's documents and the mapping file as this program reads them:
// the value of an element is its text; attributes are not read, and a
// missing element reads as empty text.
#pragma once

#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "vcl/Exception.h"

// A text that is not XML, or holds no element.
VCL_DECLARE_EXCEPTION(EKestoXmlError, vcl::Exception);

// Loads `text` into `document`; raises EKestoXmlError naming the fault and
// its offset. Blank-only element texts are kept as they stand.
void LoadKestoXml(pugi::xml_document& document, std::string_view text);

// The text of the first child element `name` of `parent`; "" when there is
// none.
inline std::string ChildText(const pugi::xml_node& parent, const char* name) {
  return parent.child(name).text().get();
}
