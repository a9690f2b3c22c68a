// Base64: decoding never fails on any text, and every byte string survives
// both encoded forms.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "net/Base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  net::Base64Decode(bytes);
  if (net::Base64Decode(net::Base64Encode(bytes)) != bytes) std::abort();
  if (net::Base64Decode(net::Base64EncodeLines(bytes)) != bytes) std::abort();
  return 0;
}
