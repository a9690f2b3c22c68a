/*
 * Maps the engine's column type codes to dataset field kinds and writes values in the byte form a
 * field of that kind reads. DefineField fixes a column's kind and size through KindOf; ToNative
 * later picks a converter by that kind. A stored value need not match its column's declared type,
 * so the converters check it and return false when it does not fit. With a null buffer the checks
 * still run and nothing is written.
 */
#include "ado/internal/field_values.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

#include "sqlany/datetime_text.h"
#include "vcl/Bcd.h"
#include "vcl/DateTime.h"
#include "vcl/FormatSettings.h"

namespace ado::internal {

namespace {

// Column type codes of the engine (sqlany/engine/column_types.h).
enum : int {
  kDate = 384, kTime = 388, kTimestamp = 392, kVarchar = 448, kChar = 452, kLongVarchar = 456,
  kDouble = 480, kFloat = 482, kDecimal = 484, kInteger = 496, kSmallint = 500, kBinary = 524,
  kLongBinary = 528, kTinyint = 604, kBigint = 608, kUnsignedInt = 612, kUnsignedSmallint = 616,
  kUnsignedBigint = 620, kBit = 624,
};

vcl::TFieldType KindOf(int code) {
  switch (code) {
    case kInteger: case kSmallint: case kTinyint: case kUnsignedSmallint: return vcl::ftInteger;
    // Unsigned int needs the 64-bit kind because its values above 2147483647 do not fit a 32-bit
    // field; an unsigned smallint, at most 65535, does.
    case kBigint: case kUnsignedInt: case kUnsignedBigint: return vcl::ftLargeint;
    case kDouble: case kFloat: return vcl::ftFloat;
    case kDecimal: return vcl::ftFMTBcd;
    case kBit: return vcl::ftBoolean;
    case kDate: return vcl::ftDate;
    case kTime: return vcl::ftTime;
    case kTimestamp: return vcl::ftDateTime;
    case kLongVarchar: return vcl::ftMemo;
    case kBinary: case kLongBinary: return vcl::ftBlob;
    default: return vcl::ftString;
  }
}

template <typename T>
bool Whole(const sqlany::ValueView& value, void* buffer) {
  T whole{};
  if (sqlany::FitWhole(value, &whole) != sqlany::WholeFit::kFits) return false;
  if (buffer != nullptr) std::memcpy(buffer, &whole, sizeof whole);
  return true;
}

bool Real(const sqlany::ValueView& value, void* buffer) {
  double real = 0;
  if (value.kind == sqlany::Value::Kind::kInteger) {
    real = static_cast<double>(value.integer);
  } else if (value.kind == sqlany::Value::Kind::kReal) {
    real = value.real;
  } else {
    const char* end = value.bytes.data() + value.bytes.size();
    const auto [at, ec] = std::from_chars(value.bytes.data(), end, real);
    // The whole text must be a number: "12abc" stops before the end and fails, and so does an
    // empty text.
    if (ec != std::errc() || at != end) return false;
  }
  if (buffer != nullptr) std::memcpy(buffer, &real, sizeof real);
  return true;
}

bool Decimal(const sqlany::ValueView& value, void* buffer) {
  char digits[40];
  std::string text(sqlany::TextOf(value, digits));
  // The engine writes "."; the run-time reads the process's separator.
  const char separator = vcl::FormatSettings().DecimalSeparator;
  // Where the separator is a comma, "12.50" becomes "12,50" before it is parsed.
  for (char& c : text)
    if (c == '.') c = separator;
  vcl::TBcd bcd{};
  if (value.kind == sqlany::Value::Kind::kBlob || !vcl::TryStrToBcd(text, bcd)) return false;
  if (buffer != nullptr) std::memcpy(buffer, &bcd, sizeof bcd);
  return true;
}

bool Moment(vcl::TFieldType type, const sqlany::ValueView& value, void* buffer) {
  SQLANY_DATETIME parts{};
  if (value.kind != sqlany::Value::Kind::kText || !sqlany::client::ParseDateTime(value.bytes, &parts))
    return false;
  vcl::TDateTime moment = 0;
  try {
    // Parsed months count from 0 and EncodeDate's from 1, so a 2 here is March. Microseconds are
    // cut to milliseconds, not rounded: 123999 gives 123.
    moment = vcl::EncodeDate(parts.year, parts.month + 1, parts.day) +
             vcl::EncodeTime(parts.hour, parts.minute, parts.second, static_cast<int>(parts.microsecond / 1000));
  } catch (const vcl::EConvertError&) {
    return false;  // a day the month does not have
  }
  const vcl::TTimeStamp stamp = vcl::DateTimeToTimeStamp(moment);
  if (buffer == nullptr) return true;
  // A date field takes the day number, a time field the milliseconds since midnight, and a
  // date-time field both combined as milliseconds in a double.
  if (type == vcl::ftDate) {
    std::memcpy(buffer, &stamp.Date, sizeof stamp.Date);
  } else if (type == vcl::ftTime) {
    std::memcpy(buffer, &stamp.Time, sizeof stamp.Time);
  } else {
    const double msecs = vcl::TimeStampToMSecs(stamp);
    std::memcpy(buffer, &msecs, sizeof msecs);
  }
  return true;
}

bool Text(int size, const sqlany::ValueView& value, void* buffer) {
  char digits[40];
  const std::string_view text = sqlany::TextOf(value, digits);
  // A text of exactly `size` bytes is accepted and its terminating zero follows it, so the buffer
  // must hold size + 1 bytes.
  if (text.size() > static_cast<size_t>(size)) return false;
  if (buffer != nullptr) {
    std::memcpy(buffer, text.data(), text.size());
    static_cast<char*>(buffer)[text.size()] = '\0';
  }
  return true;
}

}  // namespace

void DefineField(vcl::TFieldDefs& defs, const sqlany::Column& column, size_t longest) {
  const vcl::TFieldType type = KindOf(column.type.code);
  int size = 0;
  if (type == vcl::ftString) {
    // The engine's length exceeds the declared one by 1 for char and by 3 for the other text
    // codes: a varchar of length 23 was declared with 20.
    const int declared = column.type.code == kChar ? column.type.length - 1 : column.type.length - 3;
    // A value longer than the declaration widens the field, since Text refuses what exceeds the
    // size: declared 20 with a longest value of 25 gives 25. The next line keeps the size at 1 or
    // more.
    size = std::max(declared, static_cast<int>(longest));
    size = std::max(size, 1);
  } else if (type == vcl::ftFMTBcd) {
    // The length packs scale and precision together: with 10 digits, 2 of them after the point, it
    // is 2 * 256 + 10 = 522, so 522 / 256 gives 2 and 522 % 256 gives 10.
    size = column.type.length / 256;  // the scale
  }
  vcl::TFieldDef& def = defs.Add(column.name, type, size);
  if (type == vcl::ftFMTBcd) def.Precision = column.type.length % 256;
}

bool HasNativeForm(vcl::TFieldType type) { return type != vcl::ftMemo && type != vcl::ftBlob; }

bool ToNative(vcl::TFieldType type, int size, const sqlany::ValueView& value, void* buffer) {
  switch (type) {
    case vcl::ftInteger: return Whole<int32_t>(value, buffer);
    case vcl::ftLargeint: return Whole<int64_t>(value, buffer);
    case vcl::ftBoolean: {
      int64_t whole = 0;
      if (sqlany::FitWhole(value, &whole) != sqlany::WholeFit::kFits) return false;
      // A Boolean field keeps a 16-bit flag whose true is -1, all bits set; any non-zero integer
      // counts as true.
      const int16_t flag = whole != 0 ? -1 : 0;
      if (buffer != nullptr) std::memcpy(buffer, &flag, sizeof flag);
      return true;
    }
    case vcl::ftFloat: return Real(value, buffer);
    case vcl::ftFMTBcd: return Decimal(value, buffer);
    case vcl::ftDate:
    case vcl::ftTime:
    case vcl::ftDateTime: return Moment(type, value, buffer);
    default: return Text(size, value, buffer);
  }
}

}  // namespace ado::internal
