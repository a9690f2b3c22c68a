#include "websyncsvc/StringParams.h"

#include <vector>

#include "kivlib/kivLogs.h"
#include "net/Base64.h"
#include "vcl/Quoting.h"

namespace {

bool IsPlainName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!plain) return false;
  }
  return true;
}

}  // namespace

void TStringParams::SetValue(std::string_view name, std::string_view value) {
  std::string encoded = net::Base64EncodeLines(value.empty() ? std::string_view(kEmptyMarker) : value);
  int index = fList.IndexOfName(name);
  if (index < 0)
    fList.Add(std::string(name) + "=" + encoded);
  else
    fList.Set(index, fList.Name(index) + "=" + encoded);
}

std::string TStringParams::ValueAt(int index) const {
  std::string value = net::Base64Decode(fList.ValueFromIndex(index));
  return value == kEmptyMarker ? std::string() : value;
}

std::string TStringParams::GetValue(std::string_view name) const {
  int index = fList.IndexOfName(name);
  return index < 0 ? std::string() : ValueAt(index);
}

std::string TStringParams::Substitute(std::string_view templ, char quote, std::string* log_text) const {
  struct Var {
    std::string name;
    std::string replacement;
    std::string marked;  // the replacement as outside data, for log_text
  };
  std::vector<Var> vars;
  for (int i = 0; i < fList.Count(); ++i) {
    std::string name = fList.Name(i);
    if (name.empty()) continue;
    std::string value = ValueAt(i);
    std::string replacement = value.empty() ? "null" : vcl::AnsiQuotedStr(value, quote);
    std::string marked = log_text ? OutsideData(replacement) : std::string();
    vars.push_back({std::move(name), std::move(replacement), std::move(marked)});
  }

  std::string out;
  size_t pos = 0;
  while (pos < templ.size()) {
    const Var* hit = nullptr;
    for (const Var& var : vars) {
      if (templ.compare(pos, var.name.size(), var.name) == 0) {
        hit = &var;
        break;
      }
    }
    if (hit == nullptr) {
      if (log_text) *log_text += templ[pos];
      out += templ[pos++];
    } else {
      out += hit->replacement;
      if (log_text) *log_text += hit->marked;
      pos += hit->name.size();
    }
  }
  return out;
}

bool SetDelimitedVar(TStringParams& vars, std::string_view name, std::string_view value) {
  if (!IsPlainName(name)) {
    LogFmt("Variable name \"%s\" skipped: only letters, digits and _ are allowed", {OutsideData(name)});
    return false;
  }
  vars.SetValue("#" + std::string(name) + "#", value);
  return true;
}
