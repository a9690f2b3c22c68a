// TSaOrder: the parsed ORDER BY list of a table-mode dataset, with its key
// columns, in the order the dataset sorts by.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TSaNullSubs;

struct TSaOrderItem {
  static constexpr uint8_t kKey = 1;         // Flags bit 0: a key column
  static constexpr uint8_t kDescending = 2;  // Flags bit 1

  uint8_t Flags = 0;
  std::string Name;       // upper case
  std::string NullSubst;  // substitute for null values; "" for none
  int32_t ColumnIndex = -1;  // the column's index in the open dataset, set by the dataset
};

class TSaOrder {
 public:
  // Adds the items of `text` ("name [DESC] [substitute], ..."), upper-cased.
  // An item already listed is not added again; with `as_keys` every item
  // read, new or listed, is marked as a key column.
  void Parse(std::string_view text, bool as_keys);
  void Clear() { fItems.clear(); }
  int Count() const { return static_cast<int>(fItems.size()); }
  // nullptr when the index is out of range.
  TSaOrderItem* Items(int index);
  const TSaOrderItem* Items(int index) const;
  // Names compare without regard to case; -1 when not listed.
  int IndexOf(std::string_view name) const;
  // False when the name is not listed.
  bool SetColumnIndex(std::string_view name, int32_t index);
  // 0 not listed, 1 ascending, 2 descending.
  int Direction(std::string_view name) const;
  // The item's substitute; when it has none, the one `null_subs` (may be
  // null) gives for its name. "" for an index out of range.
  std::string ExprAt(int index, const TSaNullSubs* null_subs) const;
  std::string ExprOf(std::string_view name, const TSaNullSubs* null_subs) const;

 private:
  void AddItem(std::string_view item, bool as_keys);

  std::vector<TSaOrderItem> fItems;
};
