/*
 * Fits the parameter list to the placeholders of a new text in place, so that values already bound
 * survive. Parse walks the names in order and AddParam settles one position at a time; Parse then
 * drops what is left behind the last name and rebuilds the index of user parameters.
 */
#include "sadata/SaParams.h"

#include <utility>

#include "sadata/SaException.h"
#include "sadata/SaParamText.h"

void TSaParamList::AddParam(const std::string& name, size_t position) {
  for (size_t i = 0; i < fItems.size(); ++i) {
    if (fItems[i].Name != name) continue;
    // Positions below this one were settled earlier in the same parse, so a match there means a
    // repeated name.
    if (i < position) RaiseSaError(kSaUsageError, SDuplicateParamName);
    // With A, B listed and a text naming B then A, B is swapped to 0 and A is then found in place
    // at 1.
    if (i > position) std::swap(fItems[i], fItems[position]);
    return;
  }
  fItems.insert(fItems.begin() + static_cast<std::ptrdiff_t>(position),
                TSaParam(name, !name.empty() && name[0] == '_'));
}

bool TSaParamList::Unchanged(std::string_view text) const {
  // Items() gives callers a changeable list, so matching text alone does not prove the parameters
  // are still the same.
  if (!fParsed || text != fLastText || fItems.size() != fLastNames.size()) return false;
  for (size_t i = 0; i < fItems.size(); ++i) {
    if (fItems[i].Name != fLastNames[i]) return false;
  }
  return true;
}

std::string TSaParamList::Parse(std::string_view text) {
  // A statement run again and again is read once.
  if (Unchanged(text)) return fLastSql;
  // Cleared before AddParam can raise; otherwise a later Parse could take the shortcut over a
  // half-arranged list.
  fParsed = false;
  TSaParamText parsed = SaScanParams(text);
  for (size_t position = 0; position < parsed.Names.size(); ++position) {
    AddParam(parsed.Names[position], position);
  }
  fItems.erase(fItems.begin() + static_cast<std::ptrdiff_t>(parsed.Names.size()), fItems.end());
  fUserIndexes.clear();
  for (size_t i = 0; i < fItems.size(); ++i) {
    if (!fItems[i].IsInternal) fUserIndexes.push_back(i);
  }
  fLastText.assign(text);
  fLastSql = parsed.Sql;
  fLastNames = std::move(parsed.Names);
  fParsed = true;
  return fLastSql;
}

void TSaParamList::Reset() {
  Parse("");
  fParsed = false;
}

TSaParam* TSaParamList::UserParam(int index) {
  if (index < 0 || index >= UserCount()) return nullptr;
  return &fItems[fUserIndexes[static_cast<size_t>(index)]];
}
