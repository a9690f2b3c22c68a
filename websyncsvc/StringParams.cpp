#include "websyncsvc/StringParams.h"

#include "kivlib/kivLogs.h"
#include "vcl/Exception.h"
#include "vcl/Quoting.h"
#include "vcl/StrConv.h"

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

int TStringParams::IndexOf(std::string_view name) const {
  for (size_t i = 0; i < fParams.size(); ++i)
    if (vcl::SameText(fParams[i].Name, name)) return static_cast<int>(i);
  return -1;
}

void TStringParams::SetValue(std::string_view name, std::string_view value) {
  const int index = IndexOf(name);
  if (index < 0)
    fParams.push_back({std::string(name), std::string(value)});
  else
    fParams[index].Value.assign(value);
}

std::string TStringParams::GetValue(std::string_view name) const {
  const int index = IndexOf(name);
  return index < 0 ? std::string() : fParams[index].Value;
}

const std::string& TStringParams::Name(int index) const {
  if (index < 0 || index >= Count())
    throw vcl::EStringListError("List index out of bounds (" + std::to_string(index) + ")");
  return fParams[index].Name;
}

std::string TStringParams::Substitute(std::string_view templ, char quote, std::string* log_text) const {
  std::string out;
  out.reserve(templ.size());
  size_t pos = 0;
  while (pos < templ.size()) {
    const TParam* hit = nullptr;
    for (const TParam& param : fParams) {
      if (!param.Name.empty() && templ.compare(pos, param.Name.size(), param.Name) == 0) {
        hit = &param;
        break;
      }
    }
    if (hit == nullptr) {
      if (log_text) *log_text += templ[pos];
      out += templ[pos++];
      continue;
    }
    const std::string replacement = hit->Value.empty() ? "null" : vcl::AnsiQuotedStr(hit->Value, quote);
    out += replacement;
    if (log_text) *log_text += OutsideData(replacement);
    pos += hit->Name.size();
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
