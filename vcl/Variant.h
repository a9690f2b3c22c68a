// Variant: one value of any of the run-time's simple kinds, with its kind
// code (VarType) and the conversions between kinds.
//
// Kinds held: unassigned (varEmpty, what a new Variant is), null, the
// integers (8, 16, 32 and 64 bits signed; 8, 16 and 32 bits unsigned),
// single, double, currency (a 64-bit count of ten-thousandths), date
// (TDateTime), boolean, string (bytes) and decimal (TBcd); and arrays of
// Variants (VarArrayOf, for lists of values such as several key values).
//
// Conversions (AsString, AsInteger, ...) follow the run-time's rules:
// unassigned reads as 0, "" or False; a boolean as -1 or 0 and from any
// non-zero number as True; a floating number to an integer rounds half to
// even; a string is read as a number with the settings' decimal separator
// as a boolean from "True" or "False" in any case or a number, and as a
// date by StrToDateTime.
//
// Failures, all EVariantError (a vcl::Exception):
//   EVariantTypeCastError  "Could not convert variant of type (%s) into
//                          type (%s)": null to anything but itself, an
//                          array to a single value, a string that is no
//                          number or date, a non-finite double
//                          to an integer, currency or decimal
//   EVariantOverflowError  "Variant overflow": a value beyond the range of
//                          the integer or currency asked for
//   EVariantError          "Variant is not an array" / "Variant or safe
//                          array index out of bounds" for element access
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vcl/Bcd.h"
#include "vcl/DateTime.h"
#include "vcl/Exception.h"

namespace vcl {

VCL_DECLARE_EXCEPTION(EVariantError, Exception);
VCL_DECLARE_EXCEPTION(EVariantTypeCastError, EVariantError);
VCL_DECLARE_EXCEPTION(EVariantOverflowError, EVariantError);

using TVarType = uint16_t;
constexpr TVarType varEmpty = 0x0000;
constexpr TVarType varNull = 0x0001;
constexpr TVarType varSmallint = 0x0002;
constexpr TVarType varInteger = 0x0003;
constexpr TVarType varSingle = 0x0004;
constexpr TVarType varDouble = 0x0005;
constexpr TVarType varCurrency = 0x0006;
constexpr TVarType varDate = 0x0007;
constexpr TVarType varBoolean = 0x000B;
constexpr TVarType varVariant = 0x000C;
constexpr TVarType varShortInt = 0x0010;
constexpr TVarType varByte = 0x0011;
constexpr TVarType varWord = 0x0012;
constexpr TVarType varLongWord = 0x0013;
constexpr TVarType varInt64 = 0x0014;
constexpr TVarType varString = 0x0100;
// The decimal kind: the first code above the built-in ones.
constexpr TVarType varFMTBcd = 0x010F;
// Added to the element kind for an array: VarArrayOf gives 0x200C.
constexpr TVarType varArray = 0x2000;

class Variant {
 public:
  Variant() = default;  // unassigned
  Variant(bool v) : type_(varBoolean), int_(v ? 1 : 0) {}
  Variant(int8_t v) : type_(varShortInt), int_(v) {}
  Variant(uint8_t v) : type_(varByte), int_(v) {}
  Variant(int16_t v) : type_(varSmallint), int_(v) {}
  Variant(uint16_t v) : type_(varWord), int_(v) {}
  Variant(int32_t v) : type_(varInteger), int_(v) {}
  Variant(uint32_t v) : type_(varLongWord), int_(v) {}
  Variant(long v) : type_(varInt64), int_(v) {}
  Variant(long long v) : type_(varInt64), int_(v) {}
  Variant(float v) : type_(varSingle), float_(v) {}
  Variant(double v) : type_(varDouble), float_(v) {}
  Variant(const char* v) : type_(varString), text_(v ? v : "") {}
  Variant(std::string v) : type_(varString), text_(std::move(v)) {}
  Variant(std::string_view v) : type_(varString), text_(v) {}
  Variant(const TBcd& v) : type_(varFMTBcd), bcd_(v) {}

  static Variant Null();
  static Variant FromDate(TDateTime v);
  // `ten_thousandths` is the amount times 10,000.
  static Variant FromCurrency(int64_t ten_thousandths);

  TVarType VarType() const { return type_; }
  bool IsEmpty() const { return type_ == varEmpty; }
  bool IsNull() const { return type_ == varNull; }
  // Unassigned or null: holds no value.
  bool IsClear() const { return IsEmpty() || IsNull(); }
  bool IsArray() const { return (type_ & varArray) != 0; }

  std::string AsString() const;
  int32_t AsInteger() const;
  int64_t AsInt64() const;
  double AsFloat() const;
  bool AsBoolean() const;
  TDateTime AsDateTime() const;
  int64_t AsCurrency() const;  // ten-thousandths
  TBcd AsBcd() const;

  // Elements of an array.
  int ArrayCount() const;
  const Variant& operator[](int index) const;

 private:
  friend Variant VarArrayOf(std::vector<Variant> items);
  [[noreturn]] void RaiseCast(TVarType to) const;
  bool IsFloatKind() const;
  bool IsIntegerKind() const;

  TVarType type_ = varEmpty;
  int64_t int_ = 0;     // the integer kinds, boolean (1 or 0), currency
  double float_ = 0.0;  // single, double, date
  std::string text_;
  TBcd bcd_;
  std::shared_ptr<const std::vector<Variant>> items_;
};

Variant VarArrayOf(std::vector<Variant> items);

// The value as text; "" for unassigned and null (which AsString refuses).
std::string VarToStr(const Variant& v);

// The kind's name in conversion errors: "Empty", "Null", "Integer",
// "String", "FMTBcd", ...
std::string VarTypeAsText(TVarType type);

enum TVariantRelationship { vrEqual, vrLessThan, vrGreaterThan, vrNotEqual };

// Compares as the run-time does: null equals only null (vrNotEqual against
// anything else); strings compare by bytes; a string against a number or
// a boolean is read as one first (EVariantTypeCastError when it is not);
// integers, currency and decimals compare exactly, anything with a
// floating or date value as doubles; a boolean counts as -1 or 0;
// unassigned counts as 0, "" or False. Arrays compare vrNotEqual.
TVariantRelationship VarCompareValue(const Variant& a, const Variant& b);

// VarCompareValue(a, b) == vrEqual.
bool operator==(const Variant& a, const Variant& b);

}  // namespace vcl
