/*
 * Parses sort and key lists into one ordered set of columns and answers questions about direction
 * and null substitutes. Parse adds to what is already there, so a sort list can be followed by a
 * key list. Lookups go through IndexOf and the range check in Items, which turns its -1 into a
 * null pointer.
 */
#include "sadata/SaOrder.h"

#include "sadata/SaNextToken.h"
#include "sadata/SaNullSubs.h"
#include "vcl/StrConv.h"

void TSaOrder::Parse(std::string_view text, bool as_keys) {
  const std::string list = vcl::Trim(vcl::UpperCase(text));
  size_t position = 0;
  while (position < list.size()) {
    const std::string item = NextToken(list, ',', position);
    // An empty item ends the reading: "a,,b" lists only A.
    if (item.empty()) break;
    AddItem(item, as_keys);
  }
}

// "NAME", "NAME SUBST", "NAME DESC" or "NAME DESC SUBST"; the name and the
// substitute may hold blanks inside quotes or parentheses.
void TSaOrder::AddItem(std::string_view item, bool as_keys) {
  size_t position = 0;
  const std::string name = NextToken(item, ' ', position);
  const std::string rest = vcl::Trim(item.substr(position));
  size_t after = 0;
  std::string substitute = NextToken(rest, ' ', after);
  const bool descending = vcl::SameText(substitute, "DESC");
  // After DESC the whole remainder is the substitute; without DESC it is just the first token.
  if (descending) substitute = vcl::Trim(std::string_view(rest).substr(after));

  // The first mention fixes position, direction and substitute. Reading "name desc" and then "id,
  // name" as keys gives NAME descending, then ID, both marked as keys.
  int index = IndexOf(name);
  if (index < 0) {
    TSaOrderItem added;
    added.Name = name;
    added.NullSubst = substitute;
    if (descending) added.Flags |= TSaOrderItem::kDescending;
    fItems.push_back(std::move(added));
    index = Count() - 1;
  }
  if (as_keys) fItems[index].Flags |= TSaOrderItem::kKey;
}

// The pointer is good only until the list is cleared or grows, as the items live in a vector.
TSaOrderItem* TSaOrder::Items(int index) {
  return index >= 0 && index < Count() ? &fItems[index] : nullptr;
}

const TSaOrderItem* TSaOrder::Items(int index) const {
  return index >= 0 && index < Count() ? &fItems[index] : nullptr;
}

int TSaOrder::IndexOf(std::string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    if (vcl::SameText(fItems[i].Name, name)) return i;
  }
  return -1;
}

bool TSaOrder::SetColumnIndex(std::string_view name, int32_t index) {
  TSaOrderItem* item = Items(IndexOf(name));
  if (item == nullptr) return false;
  item->ColumnIndex = index;
  return true;
}

int TSaOrder::Direction(std::string_view name) const {
  const TSaOrderItem* item = Items(IndexOf(name));
  if (item == nullptr) return 0;
  return (item->Flags & TSaOrderItem::kDescending) != 0 ? 2 : 1;
}

// The item's own substitute takes precedence over the one in null_subs. A column that is not
// listed gets "" even if null_subs knows it.
std::string TSaOrder::ExprAt(int index, const TSaNullSubs* null_subs) const {
  const TSaOrderItem* item = Items(index);
  if (item == nullptr) return {};
  if (item->NullSubst.empty() && null_subs != nullptr) return null_subs->Lookup(item->Name);
  return item->NullSubst;
}

std::string TSaOrder::ExprOf(std::string_view name, const TSaNullSubs* null_subs) const {
  return ExprAt(IndexOf(name), null_subs);
}
