/*
 * Tests a row buffer against column conditions, reading each cell in place. Matches finds a cell
 * by its offset and leaves the comparison to Holds, which picks it by field class. Text and binary
 * cells are compared as bytes, decimals as BCD or double, and the remaining classes through
 * RowValueToVariant. The flag byte at the start of a cell tells whether it is null and whether its
 * bytes are held in the row or apart.
 */
#include "sadata/SaLocate.h"

#include <cstring>
#include <string>

#include "sadata/SaColumn.h"
#include "sadata/SaConsts.h"
#include "sadata/SaException.h"
#include "sadata/SaLongValue.h"
#include "sadata/SaVariantText.h"
#include "vcl/FieldTypes.h"
#include "vcl/StrConv.h"

namespace {

[[noreturn]] void RaiseUnsupported(uint8_t field_type) {
  RaiseSaError(kSaValueError, SUnsupportedFieldType, {vcl::FieldTypeName(field_type)});
}

// Values follow a one-byte flag and may be unaligned, so they are copied out instead of being read
// through a cast pointer.
template <typename T>
T Load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// A short cell holds a length byte and then its bytes, so at most 255; a long cell holds a
// TSaLongValue pointing to them. The caller must have ruled out a null cell. A negative max_length
// means no cut.
std::string CellBytes(const uint8_t* cell, int32_t max_length) {
  const uint8_t* value = cell + 1;
  std::string bytes;
  if ((cell[0] & kSaCellLong) != 0) {
    const TSaLongValue stored = ReadLongCell(value);
    if (stored.Data != nullptr && stored.Length > 0) {
      bytes.assign(reinterpret_cast<const char*>(stored.Data), static_cast<size_t>(stored.Length));
    }
  } else {
    bytes.assign(reinterpret_cast<const char*>(value + 1), value[0]);
  }
  if (max_length >= 0 && bytes.size() > static_cast<size_t>(max_length)) bytes.resize(max_length);
  return bytes;
}

// "Contains" wins when both option bits are set. With the prefix bit and no case sensitivity,
// "Miller" against "mil" becomes "MILLER", is cut to "MIL" and matches. A cell shorter than the
// wanted text is not cut and fails. An empty wanted text matches any cell under either option.
bool TextHolds(std::string cell, std::string wanted, bool case_sensitive, uint8_t options) {
  if (!case_sensitive) {
    cell = vcl::UpperCase(cell);
    wanted = vcl::UpperCase(wanted);
  }
  if ((options & kSaLocateContains) != 0) return cell.find(wanted) != std::string::npos;
  if ((options & kSaLocatePrefix) != 0 && cell.size() > wanted.size()) cell.resize(wanted.size());
  return cell == wanted;
}

}  // namespace

void TSaLocate::Add(int32_t offset, uint8_t field_type, const vcl::Variant& value) {
  fConditions.push_back({offset, field_type, value});
}

// Without conditions every row matches.
bool TSaLocate::Matches(const uint8_t* row, bool case_sensitive, uint8_t options) const {
  for (const Condition& condition : fConditions) {
    if (!Holds(condition, row + condition.Offset, case_sensitive, options)) return false;
  }
  return true;
}

bool TSaLocate::Holds(const Condition& condition, const uint8_t* cell, bool case_sensitive,
                      uint8_t options) const {
  const TSaFieldClass field_class = FieldTypeClass(condition.FieldType);
  // Nulls are settled before the type is looked at, so an unsupported field type raises only when
  // both the cell and the condition have a value.
  if ((cell[0] & kSaCellNull) != 0) {
    if (field_class == fcText && (options & kSaLocateNullIsEmpty) != 0) {
      return VariantToText(condition.Value).empty();
    }
    return condition.Value.IsClear();
  }
  if (condition.Value.IsClear()) return false;
  switch (field_class) {
    case fcUnsupported:
      RaiseUnsupported(condition.FieldType);
    case fcText:
      return TextHolds(CellBytes(cell, -1), VariantToText(condition.Value), case_sensitive, options);
    case fcBinary:
      // Binary values must be equal byte for byte; case sensitivity and the options play no part.
      return CellBytes(cell, -1) == VariantToText(condition.Value);
    case fcDecimal: {
      const vcl::TBcd stored = Load<vcl::TBcd>(cell + 1);
      // A BCD condition is compared digit by digit as a decimal; for other value types both sides
      // meet as double, with the rounding that brings.
      if (condition.Value.VarType() == vcl::varFMTBcd) {
        return vcl::BcdCompare(stored, condition.Value.AsBcd()) == 0;
      }
      return vcl::BcdToDouble(stored) == condition.Value.AsFloat();
    }
    default:
      // The length -1 asks for the uncut value. A type that the conversion does not know raises
      // there.
      return RowValueToVariant(cell, condition.FieldType, -1) == condition.Value;
  }
}

vcl::Variant TSaLocate::RowValueToVariant(const uint8_t* cell, uint8_t field_type, int32_t max_length) {
  // This comes before the switch, so a null cell gives an unassigned variant even for a type that
  // would raise below.
  if ((cell[0] & kSaCellNull) != 0) return vcl::Variant();
  const uint8_t* value = cell + 1;
  switch (field_type) {
    case vcl::ftString:
    case vcl::ftMemo:
    case vcl::ftVarBytes:
    case vcl::ftBlob:
      return vcl::Variant(CellBytes(cell, max_length));
    case vcl::ftSmallint:
      return vcl::Variant(Load<int16_t>(value));
    case vcl::ftInteger:
      return vcl::Variant(Load<int32_t>(value));
    case vcl::ftWord:
      return vcl::Variant(Load<uint16_t>(value));
    case vcl::ftLargeint:
      return vcl::Variant(static_cast<long long>(Load<int64_t>(value)));
    case vcl::ftBoolean:
      return vcl::Variant(value[0] != 0);
    case vcl::ftFloat:
      return vcl::Variant(Load<double>(value));
    case vcl::ftBCD:
    case vcl::ftFMTBcd:
      return vcl::Variant(Load<vcl::TBcd>(value));
    case vcl::ftDate:
    case vcl::ftTime:
    case vcl::ftDateTime:
      return vcl::Variant::FromDate(Load<double>(value));
    default:
      RaiseUnsupported(field_type);
  }
}
