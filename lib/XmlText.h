// Element texts the way the options and configuration files are read: the
// value of an element is its text; attributes are not read.
#pragma once

#include <string>

#include <pugixml.hpp>

#include "vcl/Exception.h"

// A text that is not well-formed XML.
VCL_DECLARE_EXCEPTION(EXmlParseError, vcl::Exception);

// The text of `element`: its direct text and CDATA children joined, "" for
// a null element.
std::string ElementText(const pugi::xml_node& element);
// The text of the first child element `name` of `parent`; "" when there is
// none.
std::string ChildText(const pugi::xml_node& parent, const char* name);

// Loads `text` into `document`. An empty text, or one without an element,
// leaves the document without root (no exception); a text that is not
// well-formed raises EXmlParseError.
void LoadXmlText(pugi::xml_document& document, const std::string& text);
