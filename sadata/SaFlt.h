// TSaFlt: a filter tree that a table-mode dataset turns into the text of a
// WHERE condition. Nodes join their children with "and" or "or"; conditions
// compare one column with a value (a variant, or a cell of a row), which
// travels as a generated parameter ":_<n>", never inside the text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vcl/Variant.h"

class TSaOrder;
class TSaNullSubs;
class TSaParamList;
struct TSaColumn;

// Item kinds.
inline constexpr uint8_t kSaFltAnd = 0;
inline constexpr uint8_t kSaFltOr = 1;
inline constexpr uint8_t kSaFltEqual = 2;
inline constexpr uint8_t kSaFltAtOrAfter = 3;  // in the order of the order list
inline constexpr uint8_t kSaFltAfter = 4;      // in the order of the order list
inline constexpr uint8_t kSaFltKeyEqual = 5;
inline constexpr uint8_t kSaFltLike = 12;

class TSaFltItem {
 public:
  virtual ~TSaFltItem() = default;
  uint8_t Kind() const { return fKind; }
  TSaFltItem* Parent() const { return fParent; }
  bool IsNode() const { return fKind == kSaFltAnd || fKind == kSaFltOr; }
  // The text of the item (see TSaFlt::GetText); "" for nothing.
  virtual std::string GetText(const TSaOrder& order, const TSaNullSubs* null_subs,
                              bool reversed) const = 0;
  // Gives the conditions' values to the parameters of their names.
  virtual void Bind(TSaParamList& params) const = 0;

 protected:
  TSaFltItem(uint8_t kind, TSaFltItem* parent) : fKind(kind), fParent(parent) {}

 private:
  friend class TSaFlt;
  uint8_t fKind;
  TSaFltItem* fParent;
};

class TSaFltNode : public TSaFltItem {
 public:
  TSaFltNode(uint8_t kind, TSaFltItem* parent) : TSaFltItem(kind, parent) {}
  // The children joined with the node's operator, the last added first.
  std::string GetText(const TSaOrder& order, const TSaNullSubs* null_subs,
                      bool reversed) const override;
  void Bind(TSaParamList& params) const override;
  // Newest first.
  std::vector<std::unique_ptr<TSaFltItem>>& Children() { return fChildren; }
  const std::vector<std::unique_ptr<TSaFltItem>>& Children() const { return fChildren; }

 private:
  std::vector<std::unique_ptr<TSaFltItem>> fChildren;
};

class TSaFltCond : public TSaFltItem {
 public:
  TSaFltCond(uint8_t kind, TSaFltItem* parent, std::string column)
      : TSaFltItem(kind, parent), fColumnName(std::move(column)) {}
  std::string GetText(const TSaOrder& order, const TSaNullSubs* null_subs,
                      bool reversed) const override;
  void Bind(TSaParamList& params) const override;
  const std::string& ColumnName() const { return fColumnName; }
  // The generated parameter's name ("_" and a number); "" when the value
  // is null or empty.
  const std::string& ParamName() const { return fParamName; }

 private:
  friend class TSaFlt;
  std::string fColumnName;
  vcl::Variant fValue;
  const TSaColumn* fColumn = nullptr;  // with fCell: the value is that cell
  uint8_t* fCell = nullptr;
  std::string fParamName;
};

class TSaFlt {
 public:
  TSaFlt() = default;
  TSaFlt(const TSaFlt&) = delete;
  TSaFlt& operator=(const TSaFlt&) = delete;

  // Adds an item first among the children of `parent` (nullptr: the top
  // level). A condition takes `value`; nullptr for a blank column name of
  // a condition or a parent that is a condition.
  TSaFltItem* AddItem(TSaFltItem* parent, uint8_t kind, const vcl::Variant& value,
                      const std::string& column);
  // A condition whose value is the cell `cell` of `column` in a row that
  // outlives the filter's use.
  TSaFltItem* AddCellItem(TSaFltItem* parent, uint8_t kind, const TSaColumn* column,
                          uint8_t* cell);
  // Unlinks and frees the item with its subtree; nullptr removes all.
  void RemoveItem(TSaFltItem* item);
  void Clear() { RemoveItem(nullptr); }
  bool Empty() const { return fTop.Children().empty(); }

  // The top-level items joined with "and".
  std::string GetText(const TSaOrder& order, const TSaNullSubs* null_subs, bool reversed) const;
  // Gives every condition with a parameter to the parameter of the same
  // name in `params` (a cell through BindToRow, a value through SetValue).
  void BindParams(TSaParamList& params) const;

 private:
  TSaFltItem* Attach(TSaFltItem* parent, std::unique_ptr<TSaFltItem> item);
  TSaFltNode fTop{kSaFltAnd, nullptr};
};
