#include "lib/MailAddress.h"

#include "net/SmtpText.h"
#include "vcl/StrConv.h"

bool IsSafeHeaderAddress(std::string_view address) {
  // The envelope's characters are exactly those a list item must not hold;
  // only the null sender is no header address.
  return !address.empty() && net::IsSafeEnvelopeAddress(address);
}

std::string HeaderValue(std::string_view value) { return net::StripLineBreaks(value); }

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
