#include "bookfeedsvc/KestoXml.h"

#include "vcl/Format.h"

void LoadKestoXml(pugi::xml_document& document, std::string_view text) {
  // Element texts live in their elements: one node per element keeps a
  // large answer small in memory.
  const unsigned options = pugi::parse_default | pugi::parse_ws_pcdata_single | pugi::parse_embed_pcdata;
  const pugi::xml_parse_result result = document.load_buffer(text.data(), text.size(), options, pugi::encoding_utf8);
  if (!result)
    throw EKestoXmlError(vcl::Format("XML parse error: %s at offset %d", {result.description(), result.offset}));
}
