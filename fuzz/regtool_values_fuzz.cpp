// regtool's value texts: parsing any text never fails unsafely, and what is
// parsed or escaped reads back to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"
#include "platform/registry_text.h"

using namespace plat::regtext;

// Puts the same text through three independent checks; a text the parser refuses skips that round
// trip, and a mismatch aborts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const std::string escaped = Escape(text);
  // Without the cast, bytes from 0x80 up would be negative where char is signed and count as
  // control characters.
  for (char c : escaped) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) std::abort();
  }
  std::string raw;
  if (!Unescape(escaped, &raw) || raw != text) std::abort();
  // Now the input itself is read as escaped text; values are compared, not spellings.
  if (Unescape(text, &raw)) {
    std::string again;
    if (!Unescape(Escape(raw), &again) || again != raw) std::abort();
  }

  uint32_t dword = 0;
  if (ParseDword(text, &dword)) {
    uint32_t back = 0;
    // The value goes back as decimal digits, however the input spelled it.
    if (!ParseDword(std::to_string(dword), &back) || back != dword) std::abort();
  }

  std::vector<uint8_t> bytes;
  if (ParseBinary(text, &bytes)) {
    std::vector<uint8_t> back;
    if (!ParseBinary(FormatValue(plat::REG_BINARY, bytes, false), &back) || back != bytes) std::abort();
  }
  return 0;
}
