/*
 * Keeps a parameter in one of two states, bound by value or to a row cell; entering either clears
 * the other.
 */
#include "sadata/SaParam.h"

#include "vcl/StrConv.h"

TSaParam::TSaParam(const std::string& name, bool is_internal)
    : Name(vcl::UpperCase(name)), IsInternal(is_internal) {}

void TSaParam::SetValue(const vcl::Variant& value) {
  Value = value;
  Column = nullptr;
  Cell = nullptr;
}

void TSaParam::BindToRow(const TSaColumn* column, uint8_t* cell) {
  Value = vcl::Variant();
  Column = column;
  Cell = cell;
}
