// TSaLocate: column conditions tested against a row held in a row buffer
// (cells laid out as SaColumn.h says).
#pragma once

#include <cstdint>
#include <vector>

#include "vcl/Variant.h"

// Matches option bits.
inline constexpr uint8_t kSaLocatePrefix = 1;      // bit 0: the cell's text is cut to the condition's length
inline constexpr uint8_t kSaLocateContains = 2;    // bit 1: the condition's text occurs within the cell's
inline constexpr uint8_t kSaLocateNullIsEmpty = 16;  // bit 4: a null text cell equals an empty text

class TSaLocate {
 public:
  struct Condition {
    int32_t Offset = 0;     // of the column's cell in a row buffer
    uint8_t FieldType = 0;  // vcl::TFieldType
    vcl::Variant Value;
  };

  void Add(int32_t offset, uint8_t field_type, const vcl::Variant& value);
  int Count() const { return static_cast<int>(fConditions.size()); }
  // True when every condition holds for `row`; the first failing one ends
  // the test. An unassigned or null condition value matches only a null
  // cell. SaException kind 2 for a field type the comparison does not know.
  bool Matches(const uint8_t* row, bool case_sensitive, uint8_t options) const;

  // The value of a cell as a variant: unassigned for a null cell; text
  // and binary values cut to max_length when it is not negative.
  // SaException kind 2 ("Unsupported field type: %s") for other types.
  static vcl::Variant RowValueToVariant(const uint8_t* cell, uint8_t field_type, int32_t max_length);

 private:
  bool Holds(const Condition& condition, const uint8_t* cell, bool case_sensitive, uint8_t options) const;

  std::vector<Condition> fConditions;
};
