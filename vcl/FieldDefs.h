// TFieldDefs: the description of a dataset's columns (name, type, size,
// precision, required), from which its fields are made.
//
// Failures (EDatabaseError, prefixed by the dataset's name when it has
// one): "Field name missing" for an empty name, "Duplicate name '%s' in
// TFieldDefs" for a name already listed (names compare without regard to
// case), "List index out of bounds (%d)" for a bad index.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vcl/FieldTypes.h"

namespace vcl {

struct TFieldDef {
  std::string Name;
  TFieldType DataType = ftUnknown;
  int Size = 0;       // text length, bytes, or the scale of a BCD
  int Precision = 0;  // digits of a BCD
  bool Required = false;
  int FieldNo = 0;    // position from 1, set by Add
};

class TFieldDefs {
 public:
  // `owner_name` names the dataset in error messages.
  explicit TFieldDefs(const std::string& owner_name) : owner_name_(owner_name) {}

  void Clear() { defs_.clear(); }
  // Appends a definition numbered Count() + 1 and returns it.
  TFieldDef& Add(std::string_view name, TFieldType type, int size = 0, bool required = false);
  int Count() const { return static_cast<int>(defs_.size()); }
  const TFieldDef& operator[](int index) const;
  TFieldDef& operator[](int index);
  // The index of the definition named `name` (any case), or -1.
  int IndexOf(std::string_view name) const;

 private:
  const std::string& owner_name_;
  std::vector<TFieldDef> defs_;
};

}  // namespace vcl
