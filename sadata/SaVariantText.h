// How the data components show values and group field types.
#pragma once

#include <cstdint>
#include <string>

namespace vcl {
class Variant;
}

// "" for an unassigned or null value; a string as it is; a decimal as its
// decimal text; anything else as the run-time converts it to text.
std::string VariantToText(const vcl::Variant& value);

// The class by which values of a field type are compared.
enum TSaFieldClass : uint8_t {
  fcUnsupported = 0,
  fcText = 1,      // string, memo
  fcBinary = 2,    // var-bytes, blob
  fcInteger = 3,   // smallint, integer, word, largeint
  fcFloat = 4,     // float
  fcDecimal = 5,   // BCD, FMT-BCD
  fcBoolean = 6,   // boolean
  fcDateTime = 7,  // date, time, date-time
};
TSaFieldClass FieldTypeClass(uint8_t field_type);
