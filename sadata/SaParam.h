// TSaParam: one parameter of a statement, bound by value or to a row
// buffer cell. Owned by the parameter list of its dataset.
#pragma once

#include <cstdint>
#include <string>

#include "vcl/Variant.h"

struct TSaColumn;

// ParamKind values, set when the statement is prepared.
inline constexpr uint8_t kSaParamIn = 0;
inline constexpr uint8_t kSaParamOut = 1;
inline constexpr uint8_t kSaParamInOut = 2;
inline constexpr uint8_t kSaParamNone = 3;

class TSaParam {
 public:
  // `name` without the colon; it is kept in upper case.
  TSaParam(const std::string& name, bool is_internal);

  // Binds by value: Column and Cell are cleared.
  void SetValue(const vcl::Variant& value);
  // Binds to a row buffer cell of `column`: Value is cleared to unassigned.
  void BindToRow(const TSaColumn* column, uint8_t* cell);

  std::string Name;
  vcl::Variant Value;
  bool IsInternal = false;  // the name began with "_"
  uint8_t ParamKind = kSaParamIn;
  const TSaColumn* Column = nullptr;
  uint8_t* Cell = nullptr;
};
