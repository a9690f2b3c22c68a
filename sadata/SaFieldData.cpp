/*
 * Converts field values between cells and the passed form. SaCellToNative reads a cell and
 * SaNativeToCell writes one, and both use SaNativeSize to test whether a type is supported. Dates
 * and times go through a time stamp of whole days and milliseconds, which ToTimeStamp makes and
 * FromTimeStamp turns back; the same conversions decide whether a newly stored date or time
 * differs from the held one. The store helpers compare before they overwrite and clear only the
 * null bit, so the other flags of a cell survive them.
 */
#include "sadata/SaFieldData.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sadata/SaColumn.h"
#include "sadata/SaException.h"
#include "vcl/Bcd.h"
#include "vcl/DateTime.h"

namespace {

constexpr int32_t kDateDelta = 693594;  // the time stamp day of 1899-12-30
constexpr double kMSecsPerDay = 86400000.0;
constexpr int32_t kMaxShortLength = 255;
constexpr int32_t kLastStampDay = 3652059;  // the time stamp day of 9999-12-31

// Cells and passed values are not aligned: values move by memcpy.
template <typename T>
void Store(void* to, T value) { std::memcpy(to, &value, sizeof value); }

template <typename T>
T Load(const void* from) {
  T value;
  std::memcpy(&value, from, sizeof value);
  return value;
}

struct TTimeStamp {
  int32_t Time = 0;  // milliseconds of the day
  int32_t Date = 0;  // days from 0001-01-01 (day 1)
};

// Splits as the run-time does: the date from the whole days, the time from
// the fraction's size, rounded to the millisecond (times of days before
// 1899-12-30 count forward from their midnight too).
TTimeStamp ToTimeStamp(vcl::TDateTime value) {
  TTimeStamp stamp;
  double whole = std::trunc(value);
  // For -1.25 the whole part is -1 and the fraction 0.25, which gives day 693593 and 21600000 ms,
  // 06:00.
  double ms = std::round(std::fabs(value - whole) * kMSecsPerDay);
  if (ms >= kMSecsPerDay) {  // rounds up to the next midnight
    // Left at 86400000, the time would be one past the last millisecond of a day. 0.9999999999
    // becomes day 693595, time 0.
    ms -= kMSecsPerDay;
    whole += value < 0 ? -1 : 1;
  }
  stamp.Date = kDateDelta + static_cast<int32_t>(whole);
  stamp.Time = static_cast<int32_t>(ms);
  return stamp;
}

vcl::TDateTime FromTimeStamp(const TTimeStamp& stamp) {
  const double days = stamp.Date - kDateDelta;
  const double fraction = stamp.Time / kMSecsPerDay;
  // Day 693593 with 21600000 ms gives -1.25. Adding the fraction would give -0.75, which splits
  // into day 693594 at 18:00.
  return days < 0 ? days - fraction : days + fraction;
}

// Both null, or both not null with the same value bytes.
bool SameBytes(const uint8_t* cell, const void* value, size_t n) {
  return std::memcmp(cell + 1, value, n) == 0;
}

// Stores `n` value bytes; true when they or the nullness changed.
bool StoreBytes(uint8_t* cell, const void* value, size_t n) {
  const bool was_null = (cell[0] & kSaCellNull) != 0;
  // Must come before the copy. Bytes left under a null flag do not count, so null to any value is
  // a change.
  const bool changed = was_null || !SameBytes(cell, value, n);
  cell[0] = static_cast<uint8_t>(cell[0] & ~kSaCellNull);
  std::memcpy(cell + 1, value, n);
  return changed;
}

bool StoreCounted(uint8_t* cell, const char* bytes, int32_t length) {
  const bool was_null = (cell[0] & kSaCellNull) != 0;
  // The lengths are compared first, so that memcmp sees only texts of equal length. Callers limit
  // the length to 255, which fits the length byte.
  const bool changed = was_null || cell[1] != length ||
                       std::memcmp(cell + 2, bytes, static_cast<size_t>(length)) != 0;
  cell[0] = static_cast<uint8_t>(cell[0] & ~kSaCellNull);
  cell[1] = static_cast<uint8_t>(length);
  std::memcpy(cell + 2, bytes, static_cast<size_t>(length));
  return changed;
}

bool StoreDateTime(uint8_t* cell, vcl::TDateTime value, bool (*same)(vcl::TDateTime, vcl::TDateTime)) {
  const bool was_null = (cell[0] & kSaCellNull) != 0;
  // The comparison has the precision of the passed form, but the value is stored either way: a
  // date cell holding 1.25 and given day 693595 then holds 1.0 and reports no change.
  const bool changed = was_null || !same(Load<double>(cell + 1), value);
  cell[0] = static_cast<uint8_t>(cell[0] & ~kSaCellNull);
  Store<double>(cell + 1, value);
  return changed;
}

// A negative size gives 0, so nothing but the length byte is kept.
int32_t ShortLimit(int32_t size) { return std::clamp(size, 0, kMaxShortLength); }

}  // namespace

int32_t SaDateToDayNumber(vcl::TDateTime value) { return ToTimeStamp(value).Date; }
int32_t SaTimeToMSecs(vcl::TDateTime value) { return ToTimeStamp(value).Time; }

double SaDateTimeToMSecs(vcl::TDateTime value) {
  const TTimeStamp stamp = ToTimeStamp(value);
  // The last valid day gives about 3.2e14, well below 2^53, so the double holds the sum exactly.
  return stamp.Date * kMSecsPerDay + stamp.Time;
}

vcl::TDateTime SaMSecsToDateTime(double msecs) {
  const double rounded = std::round(msecs);
  TTimeStamp stamp;
  // Rounding down rather than toward zero keeps the time from going negative: -1 gives day -1 and
  // 86399999 ms.
  stamp.Date = static_cast<int32_t>(std::floor(rounded / kMSecsPerDay));
  stamp.Time = static_cast<int32_t>(rounded - stamp.Date * kMSecsPerDay);
  return FromTimeStamp(stamp);
}

bool SaCellToDateTime(const uint8_t* cell, vcl::TDateTime& value) {
  const double held = Load<double>(cell + 1);
  // Every value of a fetched row takes this way: skipping the round trip
  // through the time stamp spares a division and two roundings per value.
  if ((cell[0] & kSaCellExactStamp) != 0) {
    value = held;
    return true;
  }
  // A loose bound first, so that the whole days fit the time stamp's
  // integer; the exact range is checked on the time stamp's day.
  if (!std::isfinite(held) || std::fabs(held) > kLastStampDay) return false;
  // A held value of 3000000 passes the loose bound but gives day 3693594 and fails the exact one.
  // On failure the output is left untouched.
  const TTimeStamp stamp = ToTimeStamp(held);
  if (stamp.Date < 1 || stamp.Date > kLastStampDay) return false;
  value = FromTimeStamp(stamp);
  return true;
}

vcl::TDateTime SaFetchedDateTime(int year, int month, int day, int hour, int minute, int second) {
  const vcl::TDateTime date = vcl::EncodeDate(year, month, day);
  const vcl::TDateTime time = vcl::EncodeTime(hour, minute, second, 0);
  // 06:00 on 1899-12-29 is -1 - 0.25 = -1.25.
  return date < 0 ? date - time : date + time;
}

// Only texts and bytes depend on the size, and even with size 0 they give more than 0, so callers
// can pass 0 just to ask whether a type is supported.
int32_t SaNativeSize(vcl::TFieldType type, int32_t size) {
  switch (type) {
    case vcl::ftString: return ShortLimit(size) + 1;
    case vcl::ftVarBytes: return ShortLimit(size) + 2;
    case vcl::ftSmallint:
    case vcl::ftWord:
    case vcl::ftBoolean: return 2;
    case vcl::ftInteger:
    case vcl::ftAutoInc:
    case vcl::ftDate:
    case vcl::ftTime: return 4;
    case vcl::ftFloat:
    case vcl::ftDateTime:
    case vcl::ftLargeint: return 8;
    case vcl::ftBCD:
    case vcl::ftFMTBcd: return static_cast<int32_t>(sizeof(vcl::TBcd));
    default: return 0;
  }
}

bool SaCellToNative(vcl::TFieldType type, const uint8_t* cell, void* dest) {
  const int32_t native_size = SaNativeSize(type, 0);
  if (native_size == 0) {
    // Raised before the null test, so an unsupported type fails even when its cell is null.
    RaiseSaError(kSaValueError, SUnsupportedFieldType, {vcl::FieldTypeName(type)});
  }
  if ((cell[0] & kSaCellNull) != 0) return false;
  // Without a destination the call only tells whether the cell holds a value.
  if (dest == nullptr) return true;
  const uint8_t* value = cell + 1;
  auto* out = static_cast<uint8_t*>(dest);
  switch (type) {
    case vcl::ftString:
      // The length byte alone decides how much is written, so the destination needs room for that
      // many characters and the NUL.
      std::memcpy(out, value + 1, value[0]);
      out[value[0]] = 0;
      break;
    case vcl::ftVarBytes:
      Store<uint16_t>(out, value[0]);
      std::memcpy(out + 2, value + 1, value[0]);
      break;
    case vcl::ftBoolean: Store<int16_t>(out, value[0] != 0 ? -1 : 0); break;
    case vcl::ftDate: Store<int32_t>(out, SaDateToDayNumber(Load<double>(value))); break;
    case vcl::ftTime: Store<int32_t>(out, SaTimeToMSecs(Load<double>(value))); break;
    case vcl::ftDateTime: Store<double>(out, SaDateTimeToMSecs(Load<double>(value))); break;
    // These cells already hold the passed form, and their size does not depend on the field's
    // size, so the 0 given above does no harm.
    default: std::memcpy(out, value, static_cast<size_t>(native_size)); break;
  }
  return true;
}

bool SaNativeToCell(vcl::TFieldType type, int32_t size, uint8_t* cell, const void* value) {
  if (SaNativeSize(type, 0) == 0) return false;
  // Done before the null branch, so a cell later given a value cannot keep the mark and skip the
  // range check in SaCellToDateTime.
  cell[0] = static_cast<uint8_t>(cell[0] & ~kSaCellExactStamp);  // the value is no longer as fetched
  if (value == nullptr) {
    const bool changed = (cell[0] & kSaCellNull) == 0;
    // The old value bytes stay in the cell; the flag alone makes it null.
    cell[0] = static_cast<uint8_t>(cell[0] | kSaCellNull);
    return changed;
  }
  const auto* in = static_cast<const uint8_t*>(value);
  switch (type) {
    case vcl::ftString: {
      const auto* text = reinterpret_cast<const char*>(in);
      // Stops at the limit, so a text longer than the field is cut and no NUL is needed within the
      // limit.
      const auto length = static_cast<int32_t>(
          strnlen(text, static_cast<size_t>(ShortLimit(size))));
      return StoreCounted(cell, text, length);
    }
    case vcl::ftVarBytes: {
      // A passed length of 300 for a field of size 10 stores the first 10 bytes.
      const int32_t length = std::min<int32_t>(Load<uint16_t>(in), ShortLimit(size));
      return StoreCounted(cell, reinterpret_cast<const char*>(in + 2), length);
    }
    case vcl::ftBoolean: {
      // Any nonzero value becomes 1, so the byte comparison treats -1 and 1 as the same true.
      const uint8_t flag = Load<int16_t>(in) != 0 ? 1 : 0;
      return StoreBytes(cell, &flag, 1);
    }
    case vcl::ftDate:
      // Day 693595 is stored as 1.0, midnight of that day.
      return StoreDateTime(cell, Load<int32_t>(in) - kDateDelta, [](double a, double b) {
        return SaDateToDayNumber(a) == SaDateToDayNumber(b);
      });
    case vcl::ftTime:
      // 21600000 ms is stored as 0.25. The comparison looks at the time alone, so a day part in
      // the held value makes no difference.
      return StoreDateTime(cell, Load<int32_t>(in) / kMSecsPerDay, [](double a, double b) {
        return SaTimeToMSecs(a) == SaTimeToMSecs(b);
      });
    case vcl::ftDateTime:
      return StoreDateTime(cell, SaMSecsToDateTime(Load<double>(in)), [](double a, double b) {
        return SaDateTimeToMSecs(a) == SaDateTimeToMSecs(b);
      });
    case vcl::ftBCD:
    case vcl::ftFMTBcd: {
      const bool was_null = (cell[0] & kSaCellNull) != 0;
      const auto stored = Load<vcl::TBcd>(cell + 1);
      const auto given = Load<vcl::TBcd>(in);
      // Equal numbers can differ in bytes, as 1.5 and 1.50 can, so the values are compared; the
      // given form is stored in either case.
      const bool changed = was_null || vcl::BcdCompare(stored, given) != 0;
      cell[0] = static_cast<uint8_t>(cell[0] & ~kSaCellNull);
      Store(cell + 1, given);
      return changed;
    }
    // The remaining types have a fixed size of 2, 4 or 8 bytes and are compared and copied as raw
    // bytes.
    default: return StoreBytes(cell, in, static_cast<size_t>(SaNativeSize(type, 0)));
  }
}
