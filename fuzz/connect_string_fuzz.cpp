// Connection strings: any text parses or fails with -95, and a failure's
// text is one of the fixed texts with at most an item number in it, so no
// byte of a value can ever show in it. Any value, quoted for an item,
// reads back as itself and adds no item.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "sqlany/engine/connect_string.h"
#include "vcl/Quoting.h"

namespace {

bool IsFixedText(std::string text) {
  std::string shape;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) shape.push_back(c);
  }
  for (const char* fixed : {"Parse error: no keyword in item ",
                            "Parse error: unknown keyword in item ",
                            "Parse error: unterminated quoted value in item ",
                            "Parse error: text after the quoted value in item ",
                            "Parse error: connection string longer than  characters"}) {
    if (shape == fixed) return true;
  }
  return false;
}

// The text as a value quoted into a connection string.
void CheckQuoting(std::string_view value) {
  if (value.size() > sqlany::kMaxConnectStringLength / 2 - 16) return;
  std::vector<sqlany::ConnectItem> items;
  const std::string text = "pwd=" + vcl::QuoteConnectValue(value) + ";uid=u";
  if (!sqlany::SplitConnectString(text, &items).ok() || items.size() != 2 || items[0].value != value) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckQuoting(text);
  sqlany::ConnectParams params;
  sqlany::Status s = sqlany::ParseConnectString(text, &params);
  if (s.ok()) return 0;
  if (s.code != sqlany::sqlcode::kParseError || !IsFixedText(s.text)) std::abort();
  return 0;
}
