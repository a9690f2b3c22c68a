// Quoted-printable: decoding takes any text, and every byte string survives
// encoding in lines of at most 76 characters, no "=XX" group cut.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "net/QuotedPrintable.h"

namespace {

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// Every line at most 76 characters, each but the last ending in a soft
// break; only printable characters, every "=" starting a complete escape,
// and no blank at the very end, where a relay could drop it.
bool WellFormed(const std::string& encoded) {
  size_t start = 0;
  for (;;) {
    const size_t eol = encoded.find("\r\n", start);
    std::string_view line(encoded.data() + start,
                          (eol == std::string::npos ? encoded.size() : eol) - start);
    if (line.size() > 76) return false;
    if (eol != std::string::npos) {
      if (!line.ends_with('=')) return false;
      line.remove_suffix(1);
    }
    for (size_t i = 0; i < line.size(); ++i) {
      const unsigned char c = line[i];
      if (c == '=') {
        if (i + 2 >= line.size()) return false;
        if (!IsHex(line[i + 1]) || !IsHex(line[i + 2])) return false;
        i += 2;
      } else if (c < 33 && c != ' ') {
        return false;
      } else if (c > 126) {
        return false;
      }
    }
    if (eol == std::string::npos) return line.empty() || line.back() != ' ';
    start = eol + 2;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string decoded = net::QuotedPrintableDecode(bytes);
  if (decoded.size() > bytes.size()) std::abort();
  const std::string encoded = net::QuotedPrintableEncode(bytes);
  if (!WellFormed(encoded)) std::abort();
  if (net::QuotedPrintableDecode(encoded) != bytes) std::abort();
  return 0;
}
