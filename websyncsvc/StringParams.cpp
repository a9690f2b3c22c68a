/*
 * Keeps named values in a vector and puts them into templates. Lookups go through IndexOf, a
 * linear search that ignores case, while Substitute compares names exactly. SetDelimitedVar is the
 * way in for names from outside data: it checks the name and stores it between "#" signs.
 */
#include "websyncsvc/StringParams.h"

#include <array>

#include "kivlib/kivLogs.h"
#include "vcl/Exception.h"
#include "vcl/Quoting.h"
#include "vcl/StrConv.h"

namespace {

// Compares against ASCII ranges, so the result does not depend on the locale. "#" is refused, so a
// name cannot contain its own delimiter.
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

// Looking the name up first keeps names unique apart from case, so IndexOf has one possible match.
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

void TStringParams::SetValueAt(int index, std::string_view value) {
  Name(index);  // raises for an index out of bounds
  fParams[index].Value.assign(value);
}

// log_text is appended to and not cleared, so what it already holds stays in front.
std::string TStringParams::Substitute(std::string_view templ, char quote, std::string* log_text) const {
  // A section task substitutes once per record: the text between the
  // places where a name may begin is copied in one piece, and only at
  // those places are the names compared.
  std::array<bool, 256> may_begin{};
  // The cast matters: a plain char may be negative for bytes above 127 and would index outside the
  // table.
  for (const TParam& param : fParams)
    if (!param.Name.empty()) may_begin[static_cast<unsigned char>(param.Name[0])] = true;
  std::string out;
  out.reserve(templ.size());
  size_t pos = 0;
  while (pos < templ.size()) {
    size_t plain_end = pos;
    while (plain_end < templ.size() && !may_begin[static_cast<unsigned char>(templ[plain_end])]) ++plain_end;
    const std::string_view plain = templ.substr(pos, plain_end - pos);
    out += plain;
    if (log_text) *log_text += plain;
    pos = plain_end;
    if (pos == templ.size()) break;
    const TParam* hit = nullptr;
    for (const TParam& param : fParams) {
      if (!param.Name.empty() && templ.compare(pos, param.Name.size(), param.Name) == 0) {
        hit = &param;
        break;
      }
    }
    // The character begins some name, but no whole name fits here. Copying this one character
    // moves the loop on.
    if (hit == nullptr) {
      if (log_text) *log_text += templ[pos];
      out += templ[pos++];
      continue;
    }
    // With a single quote, O'Brien goes in as 'O''Brien', while an empty value gives null without
    // quotes.
    const std::string replacement = hit->Value.empty() ? "null" : vcl::AnsiQuotedStr(hit->Value, quote);
    out += replacement;
    if (log_text) *log_text += OutsideData(replacement);
    // Steps over the name in the template; the inserted value is not part of templ and so is not
    // searched.
    pos += hit->Name.size();
  }
  return out;
}

bool SetDelimitedVar(TStringParams& vars, std::string_view name, std::string_view value) {
  if (!IsPlainName(name)) {
    LogFmt("Variable name \"%s\" skipped: only letters, digits and _ are allowed", {OutsideData(name)});
    return false;
  }
  // "city" is stored as "#city#", and that whole text is what a template must contain.
  vars.SetValue("#" + std::string(name) + "#", value);
  return true;
}
