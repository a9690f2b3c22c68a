#include "net/QuotedPrintable.h"

#include "net/Md5.h"

namespace net {
namespace {

constexpr size_t kMaxLine = 76;
constexpr size_t kMaxPiece = 75;  // leaves room for the soft break's "="

bool NeedsEscape(unsigned char c) { return c == '=' || c < 32 || c > 126; }

void AppendEscape(std::string& out, unsigned char c) {
  const char* digits = "0123456789ABCDEF";
  out += '=';
  out += digits[c >> 4];
  out += digits[c & 15];
}

std::string Escape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 4);
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = text[i];
    bool trailing_blank = c == ' ' && i + 1 == text.size();
    if (NeedsEscape(c) || trailing_blank)
      AppendEscape(out, c);
    else
      out += char(c);
  }
  return out;
}

// Length of the next piece starting at `pos`: the rest when it fits on a
// last line (no soft break follows it), else at most kMaxPiece, shortened
// so that no "=XX" group is split.
size_t PieceLength(const std::string& escaped, size_t pos) {
  if (escaped.size() - pos <= kMaxLine) return escaped.size() - pos;
  size_t len = kMaxPiece;
  for (size_t back = 1; back <= 2; ++back) {
    if (escaped[pos + len - back] == '=') return len - back;
  }
  return len;
}

}  // namespace

std::string QuotedPrintableEncode(std::string_view text) {
  std::string escaped = Escape(text);
  if (escaped.size() <= kMaxLine) return escaped;
  std::string out;
  out.reserve(escaped.size() + escaped.size() / kMaxPiece * 3);
  size_t pos = 0;
  while (pos < escaped.size()) {
    size_t len = PieceLength(escaped, pos);
    out.append(escaped, pos, len);
    pos += len;
    if (pos < escaped.size()) out += "=\r\n";
  }
  return out;
}

std::string QuotedPrintableDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '=') {
      out += c;
      continue;
    }
    std::string_view rest = text.substr(i + 1);
    if (rest.starts_with("\r\n")) {
      i += 2;
    } else if (rest.starts_with("\n")) {
      i += 1;
    } else if (rest.size() >= 2 && HexDigitValue(rest[0]) >= 0 && HexDigitValue(rest[1]) >= 0) {
      out += char(HexDigitValue(rest[0]) * 16 + HexDigitValue(rest[1]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace net
