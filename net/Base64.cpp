#include "net/Base64.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace net {
namespace {

constexpr char kAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr size_t kLineBytes = 57;  // 76 encoded characters
constexpr uint8_t kNotInAlphabet = 0xFF;

// The value of each character, kNotInAlphabet for those outside the
// alphabet ("=" included).
constexpr std::array<uint8_t, 256> MakeValues() {
  std::array<uint8_t, 256> values{};
  for (auto& v : values) v = kNotInAlphabet;
  for (int i = 0; i < 64; ++i) values[static_cast<uint8_t>(kAlphabet[i])] = static_cast<uint8_t>(i);
  return values;
}
constexpr std::array<uint8_t, 256> kValues = MakeValues();

// The two characters of every 12 bits, in text order in memory: three
// bytes encode with two look-ups and one store.
constexpr std::array<uint16_t, 4096> MakePairs() {
  std::array<uint16_t, 4096> pairs{};
  for (size_t i = 0; i < pairs.size(); ++i) {
    const auto first = static_cast<uint8_t>(kAlphabet[i >> 6]);
    const auto second = static_cast<uint8_t>(kAlphabet[i & 63]);
    pairs[i] = std::endian::native == std::endian::little ? static_cast<uint16_t>(first | second << 8)
                                                          : static_cast<uint16_t>(first << 8 | second);
  }
  return pairs;
}
constexpr std::array<uint16_t, 4096> kPairs = MakePairs();

// The value of each character already shifted to its place in a group of
// four (0: bits 18-23, ... 3: bits 0-5); outside the alphabet bit 24 is set,
// so one test after combining four tells whether a group is whole.
constexpr uint32_t kBad = 0x01000000;
constexpr std::array<uint32_t, 256> MakeShifted(int place) {
  std::array<uint32_t, 256> shifted{};
  for (int c = 0; c < 256; ++c)
    shifted[static_cast<size_t>(c)] =
        kValues[static_cast<size_t>(c)] == kNotInAlphabet ? kBad : uint32_t(kValues[static_cast<size_t>(c)]) << (18 - 6 * place);
  return shifted;
}
constexpr std::array<uint32_t, 256> kShifted0 = MakeShifted(0);
constexpr std::array<uint32_t, 256> kShifted1 = MakeShifted(1);
constexpr std::array<uint32_t, 256> kShifted2 = MakeShifted(2);
constexpr std::array<uint32_t, 256> kShifted3 = MakeShifted(3);

}  // namespace

void Base64EncodeAppend(std::string_view data, std::string& out) {
  const size_t start = out.size();
  out.resize(start + (data.size() + 2) / 3 * 4);
  char* o = out.data() + start;
  const auto* in = reinterpret_cast<const uint8_t*>(data.data());
  size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    const uint32_t n = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8) | in[i + 2];
    const uint16_t chars[2] = {kPairs[n >> 12], kPairs[n & 0xFFF]};
    std::memcpy(o, chars, 4);
    o += 4;
  }
  size_t rest = data.size() - i;
  if (rest > 0) {
    uint32_t n = uint32_t(in[i]) << 16;
    if (rest == 2) n |= uint32_t(in[i + 1]) << 8;
    *o++ = kAlphabet[(n >> 18) & 63];
    *o++ = kAlphabet[(n >> 12) & 63];
    *o++ = rest == 2 ? kAlphabet[(n >> 6) & 63] : '=';
    *o++ = '=';
  }
}

std::string Base64Encode(std::string_view data) {
  std::string out;
  Base64EncodeAppend(data, out);
  return out;
}

std::string Base64EncodeLines(std::string_view data) {
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4 + data.size() / kLineBytes * 2);
  for (size_t pos = 0; pos < data.size(); pos += kLineBytes) {
    std::string_view chunk = data.substr(pos, kLineBytes);
    Base64EncodeAppend(chunk, out);
    if (chunk.size() == kLineBytes) out += "\r\n";
  }
  return out;
}

size_t Base64DecodeGroups(std::string_view text, char* out) {
  const auto* in = reinterpret_cast<const uint8_t*>(text.data());
  const size_t size = text.size();
  size_t i = 0;
  while (i + 4 <= size) {
    const uint32_t n = kShifted0[in[i]] | kShifted1[in[i + 1]] | kShifted2[in[i + 2]] | kShifted3[in[i + 3]];
    if (n & kBad) break;  // one is outside the alphabet
    // One store of four bytes, the fourth overwritten by the next group or
    // left in the room the caller keeps beyond the decoded bytes.
    uint32_t bytes = n << 8;
    if constexpr (std::endian::native == std::endian::little) bytes = __builtin_bswap32(bytes);
    std::memcpy(out, &bytes, 4);
    out += 3;
    i += 4;
  }
  return i;
}

size_t Base64DecodeTo(std::string_view text, char* out) {
  // Whole groups of four alphabet characters, the common case.
  const size_t used = Base64DecodeGroups(text, out);
  char* o = out + used / 4 * 3;
  const auto* in = reinterpret_cast<const uint8_t*>(text.data());
  // The rest one character at a time: others are skipped, "=" ends it.
  uint32_t bits = 0;
  int bit_count = 0;
  for (size_t i = used; i < text.size(); ++i) {
    if (in[i] == '=') break;
    uint8_t v = kValues[in[i]];
    if (v == kNotInAlphabet) continue;
    bits = (bits << 6) | v;
    bit_count += 6;
    if (bit_count >= 8) {
      bit_count -= 8;
      *o++ = char((bits >> bit_count) & 0xFF);
    }
  }
  return static_cast<size_t>(o - out);
}

namespace {

// The rest of a value that neither ends after its groups nor with one
// padded group: characters up to the separator, their bits taken up to the
// first "="; false for a character outside the alphabet and "=".
bool DecodeRest(const uint8_t*& p, const uint8_t* end, uint8_t sep, char*& o) {
  uint32_t bits = 0;
  int bit_count = 0;
  bool padded = false;
  for (; p < end && *p != sep; ++p) {
    const uint8_t v = kValues[*p];
    if (v == kNotInAlphabet) {
      if (*p != '=') return false;
      padded = true;
    } else if (!padded) {
      bits = (bits << 6) | v;
      bit_count += 6;
      if (bit_count >= 8) {
        bit_count -= 8;
        *o++ = char((bits >> bit_count) & 0xFF);
      }
    }
  }
  return true;
}

}  // namespace

bool Base64DecodeList(std::string_view text, char separator, char* out, std::vector<size_t>& ends) {
  ends.clear();
  if (text.empty()) return true;
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const uint8_t* const end = p + text.size();
  const auto sep = static_cast<uint8_t>(separator);
  char* o = out;
  for (;;) {
    // Whole groups, the common case.
    while (end - p >= 4) {
      const uint32_t n = kShifted0[p[0]] | kShifted1[p[1]] | kShifted2[p[2]] | kShifted3[p[3]];
      if (n & kBad) break;
      uint32_t bytes = n << 8;
      if constexpr (std::endian::native == std::endian::little) bytes = __builtin_bswap32(bytes);
      std::memcpy(o, &bytes, 4);
      o += 3;
      p += 4;
    }
    // Then the separator (or the end), or a padded group ("xx==" keeps
    // one byte, "xxx=" two, the padding read as zero bits) before it. Which
    // of the two is as likely as not from value to value: both are worked
    // out without a branch. Two bytes are written either way, in the room
    // the caller keeps.
    static constexpr uint8_t kNoGroup[4] = {'=', '=', '=', '='};
    const std::ptrdiff_t left = end - p;
    const uint8_t* g = left >= 4 ? p : kNoGroup;
    const bool one = g[2] == '=';
    const uint32_t n = kShifted0[g[0]] | kShifted1[g[1]] | (one ? 0u : kShifted2[g[2]]);
    const bool at_end = left == 0 || *p == sep;
    const bool group = !at_end && g[3] == '=' && (n & kBad) == 0 && (left == 4 || p[4] == sep);
    o[0] = static_cast<char>(n >> 16);
    o[1] = static_cast<char>(n >> 8);
    o += group ? (one ? 1 : 2) : 0;
    p += group ? 4 : 0;
    if (!at_end && !group && !DecodeRest(p, end, sep, o)) return false;
    ends.push_back(static_cast<size_t>(o - out));
    if (p == end) return true;
    ++p;  // the separator; one at the very end leaves an empty value
  }
}

void Base64DecodeAppend(std::string_view text, std::string& out) {
  const size_t start = out.size();
  // Six bits a character at most: never more than this.
  out.resize(start + text.size() / 4 * 3 + 3);
  out.resize(start + Base64DecodeTo(text, out.data() + start));
}

std::string Base64Decode(std::string_view text) {
  std::string out;
  Base64DecodeAppend(text, out);
  return out;
}

}  // namespace net
