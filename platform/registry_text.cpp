/*
 * Converts registry values between text and raw bytes, in both directions. ParseDword and
 * ParseBinary read numbers and bytes, Escape and Unescape are inverses that put a string on one
 * line and restore it, and FormatValue picks the printed form by value type, going through Escape
 * on request. The reading side shares one hex digit helper, and no state is kept between calls.
 */
#include "platform/registry_text.h"

#include <cstdio>

#include "platform/registry.h"

namespace plat::regtext {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsSeparator(char c) { return c == ' ' || c == ',' || c == ':'; }

}  // namespace

bool ParseDword(std::string_view text, uint32_t* value) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  if (hex) text.remove_prefix(2);
  if (text.empty()) return false;
  const uint64_t base = hex ? 16 : 10;
  uint64_t v = 0;
  for (char c : text) {
    const int digit = hex ? HexDigit(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
    if (digit < 0) return false;
    v = v * base + static_cast<uint64_t>(digit);
    // Checked after each digit, so v is at most 0xFFFFFFFF before the next step and the 64-bit
    // product cannot wrap, however long the text: 4294967295 passes, 4294967296 stops here.
    if (v > 0xFFFFFFFFull) return false;
  }
  *value = static_cast<uint32_t>(v);
  return true;
}

bool ParseBinary(std::string_view text, std::vector<uint8_t>* bytes) {
  bytes->clear();
  size_t i = 0;
  for (;;) {
    while (i < text.size() && IsSeparator(text[i])) ++i;
    if (i == text.size()) return true;
    // A lone last digit fails here, and "0 0" fails below because a blank is no digit. Bytes
    // parsed before a failure stay in *bytes.
    if (i + 1 >= text.size()) return false;
    const int high = HexDigit(text[i]);
    const int low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes->push_back(static_cast<uint8_t>(high * 16 + low));
    i += 2;
  }
}

std::string Escape(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (char c : raw) {
    // Where char is signed, a byte such as 0xC3 would be negative and pass the test for below
    // 0x20.
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          char hex[5];
          std::snprintf(hex, sizeof(hex), "\\x%02x", byte);
          out += hex;
        } else {
          out += c;
        }
    }
  }
  return out;
}

bool Unescape(std::string_view text, std::string* raw) {
  raw->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      *raw += text[i];
      continue;
    }
    if (++i == text.size()) return false;
    switch (text[i]) {
      case '\\': *raw += '\\'; break;
      case 'n': *raw += '\n'; break;
      case 'r': *raw += '\r'; break;
      case 't': *raw += '\t'; break;
      case 'x': {
        if (i + 2 >= text.size()) return false;  // two hex digits must follow
        const int high = HexDigit(text[i + 1]);
        const int low = HexDigit(text[i + 2]);
        if (high < 0 || low < 0) return false;
        *raw += static_cast<char>(high * 16 + low);
        i += 2;
        break;
      }
      default: return false;
    }
  }
  return true;
}

std::string FormatValue(uint32_t type, const std::vector<uint8_t>& data, bool escaped) {
  if (type == REG_SZ || type == REG_EXPAND_SZ) {
    std::string s(data.begin(), data.end());
    // Only one NUL goes; any before it stay part of the text.
    if (!s.empty() && s.back() == '\0') s.pop_back();
    return escaped ? Escape(s) : s;
  }
  if (type == REG_DWORD && data.size() == 4) {
    // The lowest byte comes first: 10 01 00 00 (hex) gives 0x110, printed as 272.
    const uint32_t v = uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 |
                       uint32_t{data[3]} << 24;
    return std::to_string(v);
  }
  std::string hex;
  char buf[4];
  for (uint8_t b : data) {
    std::snprintf(buf, sizeof buf, hex.empty() ? "%02x" : " %02x", b);
    hex += buf;
  }
  return hex;
}

}  // namespace plat::regtext
