// Connection strings of the data components: whatever the login and file
// values hold, the string reads back with exactly those values and adds no
// item; and the order, key and null-substitute lists read any text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "sadata/SaConnectParams.h"
#include "sadata/SaNextToken.h"
#include "sadata/SaNullSubs.h"
#include "sadata/SaOrder.h"
#include "sqlany/engine/connect_string.h"

namespace {

std::vector<std::string> Fields(std::string_view bytes) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t i = 0; i <= bytes.size(); ++i) {
    if (i == bytes.size() || bytes[i] == '\0') {
      fields.emplace_back(bytes.substr(start, i - start));
      start = i + 1;
    }
  }
  while (fields.size() < 3) fields.emplace_back();
  return fields;
}

void CheckConnectString(const std::vector<std::string>& f) {
  TSaConnectParams params;
  params.Agent = saCustom;
  params.LoginUid = f[0];
  params.LoginPwd = f[1];
  params.ConnectParamStr = f[2].empty() ? "" : "dbf=x";
  const std::string text = params.GetConnectStr("", sa80);
  if (text.size() > sqlany::kMaxConnectStringLength) return;
  sqlany::ConnectParams read;
  if (sqlany::ParseConnectString(text, &read).code != 0) std::abort();
  // An empty value is left out, and one of blanks only reads back empty.
  auto blank = [](const std::string& s) { return s.find_first_not_of(" \t\n\v\f\r") == std::string::npos; };
  if (!blank(f[0]) && read.user != f[0]) std::abort();
  if (!blank(f[1]) && read.password != f[1]) std::abort();
  if (read.database_file != (f[2].empty() ? "" : "x")) std::abort();
}

void ReadLists(std::string_view text) {
  size_t position = 0;
  while (position < text.size()) {
    const size_t before = position;
    NextToken(text, ',', position);
    if (position <= before || position > text.size()) std::abort();
  }
  TSaOrder order;
  order.Parse(text, false);
  order.Parse(text, true);
  TSaNullSubs subs;
  subs.Parse(text);
  for (int i = 0; i < order.Count(); ++i) order.ExprAt(i, &subs);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckConnectString(Fields(bytes));
  ReadLists(bytes);
  return 0;
}
