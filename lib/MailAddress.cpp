#include "lib/MailAddress.h"

#include "vcl/StrConv.h"

bool IsSafeMailAddress(std::string_view address) {
  if (address.empty()) return false;
  for (unsigned char c : address) {
    if (c <= ' ' || c == 0x7F || c == '<' || c == '>') return false;
  }
  return true;
}

std::string HeaderValue(std::string_view value) {
  std::string clean;
  clean.reserve(value.size());
  for (char c : value) {
    if (c != '\r' && c != '\n') clean += c;
  }
  return clean;
}

std::vector<std::string> SplitAddressList(std::string_view list) {
  std::vector<std::string> items;
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string_view::npos) comma = list.size();
    std::string item = vcl::Trim(list.substr(start, comma - start));
    if (!item.empty()) items.push_back(std::move(item));
    start = comma + 1;
  }
  return items;
}
