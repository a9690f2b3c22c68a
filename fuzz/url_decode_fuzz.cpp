// URL decoding: any text decodes, the result is never longer than the
// input, and a text with every byte escaped decodes back to its bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "net/UrlDecode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (net::UrlDecode(bytes).size() > bytes.size()) std::abort();
  const std::string value = net::UrlDecodeFormValue(bytes);
  if (value != net::UrlDecode(bytes.substr(0, bytes.find('&')))) std::abort();

  static const char kHex[] = "0123456789abcdef";
  std::string escaped;
  for (unsigned char c : bytes) {
    escaped += '%';
    escaped += kHex[c >> 4];
    escaped += kHex[c & 15];
  }
  if (net::UrlDecode(escaped) != bytes) std::abort();
  return 0;
}
