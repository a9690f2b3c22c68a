/*
 * Converts variants to text and sorts field types into comparison classes; the two functions do
 * not depend on each other.
 */
#include "sadata/SaVariantText.h"

#include "vcl/FieldTypes.h"
#include "vcl/Variant.h"

std::string VariantToText(const vcl::Variant& value) {
  if (value.IsClear()) return {};
  // Decimals branch off here because the general conversion below is not used for them.
  if (value.VarType() == vcl::varFMTBcd) return vcl::BcdToStr(value.AsBcd());
  return vcl::VarToStr(value);
}

TSaFieldClass FieldTypeClass(uint8_t field_type) {
  switch (field_type) {
    case vcl::ftString:
    case vcl::ftMemo:
      return fcText;
    case vcl::ftVarBytes:
    case vcl::ftBlob:
      return fcBinary;
    case vcl::ftSmallint:
    case vcl::ftInteger:
    case vcl::ftWord:
    case vcl::ftLargeint:
      return fcInteger;
    case vcl::ftFloat:
      return fcFloat;
    case vcl::ftBCD:
    case vcl::ftFMTBcd:
      return fcDecimal;
    case vcl::ftBoolean:
      return fcBoolean;
    case vcl::ftDate:
    case vcl::ftTime:
    case vcl::ftDateTime:
      return fcDateTime;
    // A field type not listed above lands here, so a newly supported one needs its own case to get
    // a comparison class.
    default:
      return fcUnsupported;
  }
}
