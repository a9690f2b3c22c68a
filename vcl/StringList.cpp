#include "vcl/StringList.h"

#include "vcl/Exception.h"
#include "vcl/StrConv.h"

namespace vcl {
namespace {

constexpr char kQuote = '"';
constexpr char kDelimiter = ',';

// Blanks between CommaText items: every control character and the space.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

bool NeedsQuotes(std::string_view item) {
  for (char c : item)
    if (IsBlank(c) || c == kQuote || c == kDelimiter) return true;
  return false;
}

std::string Quoted(std::string_view item) {
  std::string out(1, kQuote);
  for (char c : item) {
    if (c == kQuote) out += kQuote;
    out += c;
  }
  return out + kQuote;
}

// Reads a quoted item starting at the opening quote; a doubled quote
// stands for one, and an unterminated item runs to the end.
std::string ReadQuoted(std::string_view text, size_t& pos) {
  std::string out;
  ++pos;
  while (pos < text.size()) {
    char c = text[pos++];
    if (c != kQuote) {
      out += c;
    } else if (pos < text.size() && text[pos] == kQuote) {
      out += kQuote;
      ++pos;
    } else {
      break;
    }
  }
  return out;
}

// `limit` is Count() for reading or replacing, Count() + 1 for inserting.
void CheckIndex(int index, int limit) {
  if (index < 0 || index >= limit)
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
}

}  // namespace

const std::string& TStringList::operator[](int index) const {
  CheckIndex(index, Count());
  return items_[index];
}

void TStringList::Set(int index, std::string value) {
  CheckIndex(index, Count());
  items_[index] = std::move(value);
}

int TStringList::Add(std::string s) {
  items_.push_back(std::move(s));
  return Count() - 1;
}

void TStringList::Insert(int index, std::string s) {
  CheckIndex(index, Count() + 1);
  items_.insert(items_.begin() + index, std::move(s));
}

void TStringList::Delete(int index) {
  CheckIndex(index, Count());
  items_.erase(items_.begin() + index);
}

int TStringList::IndexOf(std::string_view s) const {
  for (int i = 0; i < Count(); ++i)
    if (SameText(items_[i], s)) return i;
  return -1;
}

int TStringList::IndexOfName(std::string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    size_t eq = items_[i].find('=');
    if (eq != std::string::npos && SameText(std::string_view(items_[i]).substr(0, eq), name))
      return i;
  }
  return -1;
}

std::string TStringList::Name(int index) const {
  const std::string& item = (*this)[index];
  size_t eq = item.find('=');
  return eq == std::string::npos ? std::string() : item.substr(0, eq);
}

std::string TStringList::ValueFromIndex(int index) const {
  const std::string& item = (*this)[index];
  size_t eq = item.find('=');
  return eq == std::string::npos ? std::string() : item.substr(eq + 1);
}

std::string TStringList::Value(std::string_view name) const {
  int index = IndexOfName(name);
  return index < 0 ? std::string() : ValueFromIndex(index);
}

void TStringList::SetValue(std::string_view name, std::string_view value) {
  int index = IndexOfName(name);
  if (value.empty()) {
    if (index >= 0) Delete(index);
    return;
  }
  std::string item = std::string(name) + "=" + std::string(value);
  if (index < 0) Add(std::move(item));
  else items_[index] = std::move(item);
}

std::string TStringList::Text() const {
  std::string out;
  for (const std::string& item : items_) out += item + "\r\n";
  return out;
}

void TStringList::SetText(std::string_view text) {
  items_.clear();
  size_t pos = 0;
  while (pos < text.size()) {
    // A plain scan: find_first_of tests each character against the set by a
    // call of its own, several times slower on an answer of a million lines.
    size_t end = pos;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    items_.emplace_back(text.substr(pos, end - pos));
    pos = end;
    if (pos < text.size() && text[pos] == '\r') ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;
  }
}

std::string TStringList::CommaText() const {
  // A lone empty item is written as "" so that it reads back as one item.
  if (Count() == 1 && items_[0].empty()) return std::string(2, kQuote);
  std::string out;
  for (int i = 0; i < Count(); ++i) {
    if (i > 0) out += kDelimiter;
    out += NeedsQuotes(items_[i]) ? Quoted(items_[i]) : items_[i];
  }
  return out;
}

void TStringList::SetCommaText(std::string_view text) {
  items_.clear();
  size_t pos = 0;
  auto skip_blanks = [&] {
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
  };
  skip_blanks();
  while (pos < text.size()) {
    if (text[pos] == kQuote) {
      items_.push_back(ReadQuoted(text, pos));
    } else {
      size_t start = pos;
      while (pos < text.size() && !IsBlank(text[pos]) && text[pos] != kDelimiter) ++pos;
      items_.emplace_back(text.substr(start, pos - start));
    }
    skip_blanks();
    if (pos < text.size() && text[pos] == kDelimiter) {
      ++pos;
      // A delimiter at the very end closes one more, empty, item.
      if (pos == text.size()) items_.emplace_back();
      skip_blanks();
    }
  }
}

}  // namespace vcl
