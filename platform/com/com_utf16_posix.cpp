/*
 * Converts text in both directions one code point at a time, with no state kept between calls.
 * DecodeUtf8 reads a code point and moves the caller's position, and Utf16FromUtf8 writes it as
 * one unit or a surrogate pair. Utf8FromUtf16 joins pairs itself and leaves the bytes to
 * EncodeUtf8. Both loops carry on after bad input, so neither reports an error.
 */
#include "platform/com/com_utf16.h"

namespace plat {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The code point of the well-formed sequence at text[*at], advancing *at
// past it; for an ill-formed one, U+FFFD, advancing past its maximal
// ill-formed part (at least one byte).
char32_t DecodeUtf8(std::string_view text, size_t* at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(*at);
  // Stepping past the lead byte before any test guarantees progress, so the caller's loop ends on
  // any input.
  ++*at;
  if (lead < 0x80) return lead;
  int length = 0;
  char32_t cp = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, cp = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, cp = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // no overlong forms
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    // Lands here for 0x80 to 0xC1 and 0xF5 to 0xFF: continuation bytes, leads that could only
    // start an overlong form, and leads beyond U+10FFFF.
    return kReplacement;
  }
  for (int i = 1; i < length; ++i) {
    if (*at >= text.size()) return kReplacement;
    const unsigned char next = byte(*at);
    // The offending byte is not consumed, as it may start the next character: E2 82 41 gives
    // U+FFFD and then "A".
    if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) return kReplacement;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    cp = cp << 6 | (next & 0x3F);
    ++*at;
  }
  return cp;
}

// Expects a code point that is no surrogate; Utf8FromUtf16 replaces unpaired ones before calling.
void EncodeUtf8(char32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | cp >> 6));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | cp >> 12));
    out->push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | cp >> 18));
    out->push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

}  // namespace

std::u16string Utf16FromUtf8(std::string_view text) {
  std::u16string out;
  // Enough for any input, since no sequence gives more units than it has bytes: four bytes become
  // two units at most.
  out.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    const char32_t cp = DecodeUtf8(text, &at);
    if (cp < 0x10000) {
      out.push_back(static_cast<char16_t>(cp));
    } else {
      // For U+1F600 the offset is 0xF600, whose upper ten bits 0x3D give 0xD83D and lower ten bits
      // 0x200 give 0xDE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    }
  }
  return out;
}

std::string Utf8FromUtf16(std::u16string_view text) {
  std::string out;
  // Only a lower bound, because one unit can need up to three bytes; the string grows when it
  // must.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      EncodeUtf8(0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00), &out);
      // Skips the low surrogate just used, which would otherwise be seen as unpaired on the next
      // pass.
      ++i;
    } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
      EncodeUtf8(kReplacement, &out);
    } else {
      EncodeUtf8(c, &out);
    }
  }
  return out;
}

}  // namespace plat
