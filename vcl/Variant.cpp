/*
 * Converts one held value to whichever simple kind a caller asks for, and compares two values of
 * mixed kinds. The kind code picks which field holds the value, and the As methods branch on that
 * code, so the two must change together. Integers, booleans and currency share one integer field;
 * floating kinds and dates share a double. Kinds without a rule end in RaiseCast, and decimal
 * overflows in the integer, currency and decimal conversions are turned into the Variant overflow
 * error. VarCompareValue builds on these conversions, so its tests run in an order that keeps null
 * and arrays away from them.
 */
#include "vcl/Variant.h"

#include <cmath>

#include "vcl/FloatText.h"
#include "vcl/FormatSettings.h"
#include "vcl/StrConv.h"

namespace vcl {
namespace {

// 2 to the 63rd is exact as a double, whereas INT64_MAX is not and would round up to this same
// number.
constexpr double kTwoPow63 = 9223372036854775808.0;

[[noreturn]] void RaiseOverflow() { throw EVariantOverflowError("Variant overflow"); }

// Rounds half to even; false for NaN, infinities and values beyond int64.
bool RoundDouble(double v, int64_t& out) {
  if (!std::isfinite(v)) return false;
  double rounded = std::nearbyint(v);  // the default rounding: half to even
  // The bounds differ on purpose: -2^63 fits an int64 but +2^63 does not. Casting a double outside
  // the range would be undefined behaviour.
  if (rounded >= kTwoPow63 || rounded < -kTwoPow63) return false;
  out = static_cast<int64_t>(rounded);
  return true;
}

// Leaves `out` untouched on failure. The words are tried first, then a number, so "0" gives false
// and "2" gives true.
bool ParseBoolText(std::string_view text, bool& out) {
  if (SameText(text, "True")) {
    out = true;
  } else if (SameText(text, "False")) {
    out = false;
  } else {
    double number = 0;
    if (!TryStrToFloat(text, number)) return false;
    out = number != 0;
  }
  return true;
}

// NaN is neither less nor greater than anything and would come out as 0, so callers must sort it
// out first.
template <typename T>
int Sign(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

TVariantRelationship FromSign(int sign) {
  return sign < 0 ? vrLessThan : (sign > 0 ? vrGreaterThan : vrEqual);
}

}  // namespace

Variant Variant::Null() {
  Variant v;
  v.type_ = varNull;
  return v;
}

// The constructor stores the value as a double; only the kind code then changes.
Variant Variant::FromDate(TDateTime value) {
  Variant v(value);
  v.type_ = varDate;
  return v;
}

Variant Variant::FromCurrency(int64_t ten_thousandths) {
  Variant v;
  v.type_ = varCurrency;
  v.int_ = ten_thousandths;
  return v;
}

// Copies of the result share one element list. It is const, so no copy can change what another
// sees.
Variant VarArrayOf(std::vector<Variant> items) {
  Variant v;
  v.type_ = varArray | varVariant;
  v.items_ = std::make_shared<const std::vector<Variant>>(std::move(items));
  return v;
}

void Variant::RaiseCast(TVarType to) const {
  throw EVariantTypeCastError("Could not convert variant of type (" + VarTypeAsText(type_) +
                              ") into type (" + VarTypeAsText(to) + ")");
}

bool Variant::IsFloatKind() const {
  return type_ == varSingle || type_ == varDouble || type_ == varDate;
}

// Booleans and currency also live in int_ but are left out: they need a sign change or a scale
// before they read as integers.
bool Variant::IsIntegerKind() const {
  switch (type_) {
    case varShortInt: case varByte: case varSmallint: case varWord:
    case varInteger: case varLongWord: case varInt64:
      return true;
    default:
      return false;
  }
}

std::string Variant::AsString() const {
  if (IsIntegerKind()) return IntToStr(int_);
  switch (type_) {
    case varEmpty: return "";
    case varString: return text_;
    case varBoolean: return int_ ? "True" : "False";
    case varDouble: return FloatToStr(float_);
    // A single shows the digits it holds, not those of its double.
    case varSingle: return floattext::General(float_, 7, FormatSettings().DecimalSeparator, 0);
    // Going through a decimal keeps every digit: 12346 ten-thousandths shows as 1.2346 with a
    // point as separator.
    case varCurrency: return BcdToStr(CurrToBcd(int_));
    case varDate: return FormatDateTime("c", float_);
    case varFMTBcd: return BcdToStr(bcd_);
    default: RaiseCast(varString);
  }
}

int64_t Variant::AsInt64() const {
  if (IsIntegerKind()) return int_;
  int64_t value = 0;
  switch (type_) {
    case varEmpty: return 0;
    case varBoolean: return int_ ? -1 : 0;
    // The count is scaled down before rounding, so 25000 is 2.5 and gives 2. An int64 divided by
    // 10,000 fits, hence no overflow handling here.
    case varCurrency: return BcdToInt64(CurrToBcd(int_));
    case varSingle: case varDouble: case varDate:
      if (!std::isfinite(float_)) RaiseCast(varInt64);
      if (!RoundDouble(float_, value)) RaiseOverflow();
      return value;
    case varFMTBcd:
      try {
        return BcdToInt64(bcd_);
      } catch (const EBcdOverflowException&) {
        RaiseOverflow();
      }
    case varString: {
      // Whole numbers are read directly because a double cannot hold every integer above 2^53.
      // Text such as "2.5" falls through and is rounded.
      if (TryStrToInt64(text_, value)) return value;
      double number = 0;
      if (!TryStrToFloat(text_, number)) RaiseCast(varInt64);
      if (!RoundDouble(number, value)) RaiseOverflow();
      return value;
    }
    default: RaiseCast(varInt64);
  }
}

int32_t Variant::AsInteger() const {
  // Checked here so that the error names Integer; AsInt64 would name Int64.
  if (type_ == varNull || IsArray()) RaiseCast(varInteger);
  int64_t value = AsInt64();
  if (value < INT32_MIN || value > INT32_MAX) RaiseOverflow();
  return static_cast<int32_t>(value);
}

double Variant::AsFloat() const {
  if (IsIntegerKind()) return static_cast<double>(int_);
  switch (type_) {
    case varEmpty: return 0.0;
    case varBoolean: return int_ ? -1.0 : 0.0;
    case varSingle: case varDouble: case varDate: return float_;
    case varCurrency: return static_cast<double>(int_) / 10000.0;
    case varFMTBcd: return BcdToDouble(bcd_);
    case varString: {
      double number = 0;
      if (!TryStrToFloat(text_, number)) RaiseCast(varDouble);
      return number;
    }
    default: RaiseCast(varDouble);
  }
}

bool Variant::AsBoolean() const {
  if (IsIntegerKind() || type_ == varBoolean || type_ == varCurrency) return int_ != 0;
  switch (type_) {
    case varEmpty: return false;
    case varSingle: case varDouble: case varDate: return float_ != 0.0;
    case varFMTBcd: return !BcdIsZero(bcd_);
    case varString: {
      bool value = false;
      if (!ParseBoolText(text_, value)) RaiseCast(varBoolean);
      return value;
    }
    default: RaiseCast(varBoolean);
  }
}

TDateTime Variant::AsDateTime() const {
  // Text must be read as a date before AsFloat is reached, since that would read it as a number.
  if (type_ == varString) {
    TDateTime value = 0;
    if (!TryStrToDateTime(text_, value)) RaiseCast(varDate);
    return value;
  }
  if (type_ == varNull || IsArray()) RaiseCast(varDate);
  return AsFloat();
}

int64_t Variant::AsCurrency() const {
  if (IsIntegerKind() || type_ == varBoolean) {
    int64_t value = AsInt64();
    // Both quotients truncate toward zero, so a value that passes can be multiplied without
    // overflow: 922337203685477 passes, 922337203685478 raises.
    if (value > INT64_MAX / 10000 || value < INT64_MIN / 10000) RaiseOverflow();
    return value * 10000;
  }
  int64_t value = 0;
  switch (type_) {
    case varEmpty: return 0;
    case varCurrency: return int_;
    case varSingle: case varDouble: case varDate:
      if (!std::isfinite(float_)) RaiseCast(varCurrency);
      // A product that grows to infinity is refused by RoundDouble too, and so ends as an
      // overflow.
      if (!RoundDouble(float_ * 10000.0, value)) RaiseOverflow();
      return value;
    case varFMTBcd: case varString:
      try {
        // Text takes the decimal route, not the double one, so ties are judged on the written
        // digits.
        return BcdToCurr(AsBcd());
      } catch (const EBcdOverflowException&) {
        RaiseOverflow();
      }
    default: RaiseCast(varCurrency);
  }
}

TBcd Variant::AsBcd() const {
  if (IsIntegerKind() || type_ == varBoolean || type_ == varEmpty) return IntegerToBcd(AsInt64());
  switch (type_) {
    case varFMTBcd: return bcd_;
    case varCurrency: return CurrToBcd(int_);
    case varSingle: case varDouble: case varDate:
      if (!std::isfinite(float_)) RaiseCast(varFMTBcd);
      try {
        return DoubleToBcd(float_);
      } catch (const EBcdOverflowException&) {
        RaiseOverflow();
      }
    case varString: {
      TBcd value;
      // Tried before the double so that long decimals keep digits a double would lose.
      if (TryStrToBcd(text_, value)) return value;
      double number = 0;
      if (!TryStrToFloat(text_, number)) RaiseCast(varFMTBcd);
      return Variant(number).AsBcd();  // "1E5" and the like
    }
    default: RaiseCast(varFMTBcd);
  }
}

int Variant::ArrayCount() const {
  if (!IsArray()) throw EVariantError("Variant is not an array");
  return static_cast<int>(items_->size());
}

const Variant& Variant::operator[](int index) const {
  // A negative index is refused before the kind is looked at; otherwise ArrayCount raises for a
  // value that is no array.
  if (index < 0 || index >= ArrayCount())
    throw EVariantError("Variant or safe array index out of bounds");
  return (*items_)[static_cast<size_t>(index)];
}

std::string VarToStr(const Variant& v) { return v.IsClear() ? std::string() : v.AsString(); }

std::string VarTypeAsText(TVarType type) {
  // Strips the array bit and names the element kind, so 0x200C gives "Array Variant".
  if ((type & varArray) != 0) return "Array " + VarTypeAsText(type & ~varArray);
  switch (type) {
    case varEmpty: return "Empty";
    case varNull: return "Null";
    case varSmallint: return "Smallint";
    case varInteger: return "Integer";
    case varSingle: return "Single";
    case varDouble: return "Double";
    case varCurrency: return "Currency";
    case varDate: return "Date";
    case varBoolean: return "Boolean";
    case varVariant: return "Variant";
    case varShortInt: return "ShortInt";
    case varByte: return "Byte";
    case varWord: return "Word";
    case varLongWord: return "LongWord";
    case varInt64: return "Int64";
    case varString: return "String";
    case varFMTBcd: return "FMTBcd";
    default: return "$" + IntToHex(type, 4);
  }
}

TVariantRelationship VarCompareValue(const Variant& a, const Variant& b) {
  if (a.IsNull() || b.IsNull()) return a.IsNull() && b.IsNull() ? vrEqual : vrNotEqual;
  if (a.IsArray() || b.IsArray()) return vrNotEqual;
  auto is_text = [](const Variant& v) { return v.VarType() == varString || v.IsEmpty(); };
  // Two texts are never read as numbers here, so "10" sorts before "9". Unassigned takes part as
  // "".
  if (is_text(a) && is_text(b)) return FromSign(a.AsString().compare(b.AsString()));
  auto is_bool = [](const Variant& v) { return v.VarType() == varBoolean; };
  // With a text or another boolean, both sides are read as booleans: True equals "5", and True is
  // less than False because -1 is below 0. Against a number, a boolean goes on to the numeric
  // comparison.
  if ((is_bool(a) || is_bool(b)) && (is_text(a) || is_text(b) || (is_bool(a) && is_bool(b))))
    return FromSign(Sign(a.AsBoolean() ? -1 : 0, b.AsBoolean() ? -1 : 0));
  // Exact unless a floating value, or a text that only reads as one, takes
  // part.
  auto is_exact = [](const Variant& v) {
    TBcd unused;
    TVarType t = v.VarType();
    if (t == varString) return TryStrToBcd(VarToStr(v), unused);
    return t != varSingle && t != varDouble && t != varDate;
  };
  // Decimals tell 9007199254740993 from 9007199254740992, which are equal once turned into
  // doubles.
  if (is_exact(a) && is_exact(b)) return FromSign(BcdCompare(a.AsBcd(), b.AsBcd()));
  double x = a.AsFloat(), y = b.AsFloat();
  // Without this test Sign would report NaN as equal to everything.
  if (std::isnan(x) || std::isnan(y)) return vrNotEqual;
  return FromSign(Sign(x, y));
}

// Can throw: comparing "abc" with 1 raises the cast error. A NaN is not equal even to itself.
bool operator==(const Variant& a, const Variant& b) { return VarCompareValue(a, b) == vrEqual; }

}  // namespace vcl
