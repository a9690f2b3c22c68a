/*
 * Copies a value byte by byte into text fit for XML, replacing markup characters with entities and
 * most control characters with numeric references.
 */
#include "koruclient/XmlEscape.h"

namespace koruclient {

std::string XmlEscape(std::string_view value) {
  std::string escaped;
  escaped.reserve(value.size());
  for (char c : value) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&apos;"; break;
      case '\t':
      case '\n': escaped += c; break;
      default:
        // The unsigned cast keeps UTF-8 bytes above 0x7F, negative where char is signed, from
        // passing as control characters.
        if (static_cast<unsigned char>(c) < 0x20) {
          escaped += "&#" + std::to_string(static_cast<unsigned char>(c)) + ";";
        } else {
          escaped += c;
        }
    }
  }
  return escaped;
}

}  // namespace koruclient
