/*
 * Turns a tree of filter items into WHERE text and later supplies the values for it. Adding a
 * condition decides at once whether it gets a parameter name; a null or empty value gets none, and
 * the missing name later switches the text to a null form. GetText walks the tree and asks
 * TSaOrder for directions and null substitutes. BindParams walks the same tree and finds
 * parameters by name, so the list must already hold the names used in the text.
 */
#include "sadata/SaFlt.h"

#include <algorithm>
#include <atomic>

#include "sadata/SaColumn.h"
#include "sadata/SaOrder.h"
#include "sadata/SaParams.h"
#include "vcl/StrConv.h"

namespace {

// Numbers of the generated parameters, for the life of the process.
std::atomic<uint32_t> gParamCounter{0};

// The counter is shared by all filters, so the texts of two filters can stand in one statement
// without their names clashing. Number 7 gives "_7", written ":_7" in the text.
std::string NextParamName() {
  // After an overflow the numbers start again at 0.
  const uint32_t number = gParamCounter.fetch_add(1) & 0x7FFFFFFFu;
  return "_" + std::to_string(number);
}

constexpr size_t kLikeMax = 126;

// An empty string counts as null here, so a condition on "" is rendered without a parameter.
bool IsNullOrEmpty(const vcl::Variant& value) {
  return value.IsClear() || (value.VarType() == vcl::varString && value.AsString().empty());
}

}  // namespace

std::string TSaFltNode::GetText(const TSaOrder& order, const TSaNullSubs* null_subs,
                                bool reversed) const {
  const char* op = Kind() == kSaFltOr ? "or" : "and";
  std::string text;
  int parts = 0;
  for (const auto& child : fChildren) {
    const std::string part = child->GetText(order, null_subs, reversed);
    // A node without usable children yields "", and skipping it keeps a stray operator out of the
    // text.
    if (part.empty()) continue;
    ++parts;
    if (parts == 1) {
      text = part;
      continue;
    }
    // The first part gets its parentheses only once a second one turns up. A alone stays "A"; A, B
    // and C added in that order give "(C) and (B) and (A)", as the newest child comes first.
    if (parts == 2) text = "(" + text + ")";
    text += std::string(" ") + op + " (" + part + ")";
  }
  return text;
}

std::string TSaFltCond::GetText(const TSaOrder& order, const TSaNullSubs* null_subs,
                                bool reversed) const {
  const std::string substitute = order.ExprOf(fColumnName, null_subs);
  // With a substitute the column is compared as if its nulls held that value: for column A and
  // substitute 0 this is "isnull( A, 0 ) ".
  const std::string column =
      substitute.empty() ? fColumnName : "isnull( " + fColumnName + ", " + substitute + " ) ";
  const bool has_param = !fParamName.empty();
  switch (Kind()) {
    case kSaFltAtOrAfter:
    case kSaFltAfter:
    case kSaFltKeyEqual: {
      // Ascending when the column's direction and the reading direction agree.
      const bool descending = order.Direction(fColumnName) == 2;
      // A descending column read forwards gives false, so "after" becomes "<"; read in reverse it
      // gives true and ">". A column missing from the order list counts as ascending.
      const bool ascending = descending == reversed;
      const char* op = Kind() == kSaFltKeyEqual ? "="
                       : Kind() == kSaFltAtOrAfter ? (ascending ? ">=" : "<=")
                                                   : (ascending ? ">" : "<");
      if (has_param) return column + op + ":" + fParamName;
      // A null value is represented by the substitute too, matching the left side: "isnull( A, 0 )
      // >0".
      if (!substitute.empty()) return column + op + substitute;
      if (Kind() == kSaFltAtOrAfter) return "11=11";
      return fColumnName + " " + (Kind() == kSaFltAfter ? " is not null" : " is null");
    }
    case kSaFltLike:
      if (has_param) return column + " LIKE " + ":" + fParamName;
      return column + " " + " is null";
    default:
      if (has_param) return column + "=:" + fParamName;
      return column + " " + " is null";
  }
}

TSaFltItem* TSaFlt::Attach(TSaFltItem* parent, std::unique_ptr<TSaFltItem> item) {
  auto* node = parent != nullptr ? static_cast<TSaFltNode*>(parent) : &fTop;
  // Top-level items keep a null parent rather than the address of fTop; RemoveItem relies on this
  // to find their list.
  item->fParent = parent;
  TSaFltItem* added = item.get();
  node->Children().insert(node->Children().begin(), std::move(item));
  return added;
}

TSaFltItem* TSaFlt::AddItem(TSaFltItem* parent, uint8_t kind, const vcl::Variant& value,
                            const std::string& column) {
  if (parent != nullptr && !parent->IsNode()) return nullptr;
  if (kind == kSaFltAnd || kind == kSaFltOr) {
    return Attach(parent, std::make_unique<TSaFltNode>(kind, parent));
  }
  if (vcl::Trim(column).empty()) return nullptr;
  auto cond = std::make_unique<TSaFltCond>(kind, parent, column);
  cond->fValue = value;
  if (kind == kSaFltLike && value.VarType() == vcl::varString &&
      value.AsString().size() > kLikeMax) {
    cond->fValue = vcl::Variant(value.AsString().substr(0, kLikeMax));
  }
  // The name depends on the value as passed in; cutting a long LIKE pattern to kLikeMax cannot
  // make it empty.
  if (!IsNullOrEmpty(value)) cond->fParamName = NextParamName();
  return Attach(parent, std::move(cond));
}

TSaFltItem* TSaFlt::AddCellItem(TSaFltItem* parent, uint8_t kind, const TSaColumn* column,
                                uint8_t* cell) {
  if (column == nullptr || cell == nullptr) return nullptr;
  // The kind must be that of a condition, because the result is cast to TSaFltCond. The unassigned
  // value keeps AddItem from drawing a parameter name; the cell decides that below.
  auto* item = static_cast<TSaFltCond*>(AddItem(parent, kind, vcl::Variant(), column->Name));
  if (item == nullptr) return nullptr;
  item->fColumn = column;
  item->fCell = cell;
  // The null flag is read once, here. If the cell turns null or gets a value later, the form of
  // the text stays as chosen now.
  if ((cell[0] & kSaCellNull) == 0) item->fParamName = NextParamName();
  return item;
}

void TSaFlt::RemoveItem(TSaFltItem* item) {
  if (item == nullptr) {
    fTop.Children().clear();
    return;
  }
  auto* node = item->Parent() != nullptr ? static_cast<TSaFltNode*>(item->Parent()) : &fTop;
  auto& children = node->Children();
  // Erasing the owning pointer frees the whole subtree, so pointers to the item or its descendants
  // must not be used afterwards.
  children.erase(std::remove_if(children.begin(), children.end(),
                                [item](const auto& child) { return child.get() == item; }),
                 children.end());
}

std::string TSaFlt::GetText(const TSaOrder& order, const TSaNullSubs* null_subs,
                            bool reversed) const {
  return fTop.GetText(order, null_subs, reversed);
}

void TSaFltCond::Bind(TSaParamList& params) const {
  if (fParamName.empty()) return;
  // The loop goes on after a hit, so a name listed several times is filled at each place; a name
  // not found is passed over.
  for (TSaParam& param : params.Items()) {
    if (!vcl::SameText(param.Name, fParamName)) continue;
    if (fCell != nullptr) {
      param.BindToRow(fColumn, fCell);
    } else {
      param.SetValue(fValue);
    }
  }
}

void TSaFltNode::Bind(TSaParamList& params) const {
  for (const auto& child : fChildren) child->Bind(params);
}

void TSaFlt::BindParams(TSaParamList& params) const { fTop.Bind(params); }
