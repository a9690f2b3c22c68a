/*
 * Implements copying, clearing and converting of VARIANT values, and the owner class on top of
 * them. A conversion first reads through any reference into a borrowed view, then Convert builds a
 * separate result that owns its own string or interface reference, and only after success is the
 * destination cleared and overwritten. Numbers pass through the intermediate Number, so each
 * source kind needs one reader and each target kind one writer. Borrowed views must never be
 * cleared, since the source still owns what they point at.
 */
#include "platform/com/com_variant.h"

#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "platform/com/com_currency.h"
#include "platform/com/com_interfaces.h"
#include "platform/internal/decimal_text.h"
#include "vcl/DateTime.h"
#include "vcl/Exception.h"
#include "vcl/FormatSettings.h"
#include "vcl/StrConv.h"

namespace plat {

namespace {

// The kinds a variant holds by value (see the header).
bool IsValueKind(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY: case VT_NULL: case VT_I1: case VT_I2: case VT_I4: case VT_I8: case VT_INT:
    case VT_UI1: case VT_UI2: case VT_UI4: case VT_UI8: case VT_UINT: case VT_R4: case VT_R8:
    case VT_CY: case VT_DATE: case VT_BOOL: case VT_ERROR: case VT_BSTR: case VT_DISPATCH:
    case VT_UNKNOWN:
      return true;
    default:
      return false;
  }
}

bool IsHeld(VARTYPE vt) {
  if ((vt & VT_BYREF) == 0) return IsValueKind(vt);
  const VARTYPE base = vt & ~VT_BYREF;
  // VT_EMPTY and VT_NULL have no payload to point at, so their VT_BYREF forms are refused.
  // VT_VARIANT is the reverse: accepted only by reference.
  return base == VT_VARIANT || (IsValueKind(base) && base != VT_EMPTY && base != VT_NULL);
}

// Bytes of a value of `vt` (a value kind with a value).
size_t ValueSize(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_UI1: return 1;
    case VT_I2: case VT_UI2: case VT_BOOL: return 2;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_R4: case VT_ERROR: return 4;
    case VT_BSTR: case VT_DISPATCH: case VT_UNKNOWN: return sizeof(void*);
    // The 8-byte kinds: VT_I8, VT_UI8, VT_R8, VT_CY and VT_DATE. A narrower kind missing from the
    // cases above would make ReadThrough read past the end of the value pointed at.
    default: return 8;
  }
}

// `v` by value, sharing what it points at (nothing is copied or counted).
HRESULT ReadThrough(const VARIANT& v, VARIANT* out, int depth = 0) {
  // Checked before anything is dereferenced, so the cases below deal only with known kinds.
  if (!IsHeld(v.vt)) return DISP_E_BADVARTYPE;
  if ((v.vt & VT_BYREF) == 0) {
    *out = v;
    return S_OK;
  }
  if (v.byref == nullptr) return E_INVALIDARG;
  const VARTYPE base = v.vt & ~VT_BYREF;
  // The inner variant may itself refer to a plain value, such as VT_BYREF | VT_I4, and that is
  // followed too. A second VT_VARIANT | VT_BYREF is refused, which bounds the recursion even if a
  // variant points at itself.
  if (base == VT_VARIANT) return depth == 0 ? ReadThrough(*v.pvarVal, out, 1) : DISP_E_BADVARTYPE;
  VariantInit(out);
  out->vt = base;
  // All union members start at the same address, so copying the right number of bytes there sets
  // the matching member. The bytes beyond it stay zero from VariantInit.
  std::memcpy(&out->llVal, v.byref, ValueSize(base));
  return S_OK;
}

// A deep copy of a by-value `v` into *out (which owns nothing yet).
HRESULT CopyValue(const VARIANT& v, VARIANT* out) {
  // The plain copy is complete for numbers and for VT_BYREF variants, whose `vt` equals none of
  // the owning kinds below. Those kinds need a new string or one more reference, or two variants
  // would free the same thing.
  VARIANT copy = v;
  if (v.vt == VT_BSTR && v.bstrVal != nullptr) {
    // The explicit length keeps NUL characters inside the string, where a copy up to the first NUL
    // would cut it short.
    copy.bstrVal = SysAllocStringLen(v.bstrVal, SysStringLen(v.bstrVal));
    if (copy.bstrVal == nullptr) return E_OUTOFMEMORY;
  } else if (v.vt == VT_DISPATCH && v.pdispVal != nullptr) {
    v.pdispVal->AddRef();
  } else if (v.vt == VT_UNKNOWN && v.punkVal != nullptr) {
    v.punkVal->AddRef();
  }
  *out = copy;
  return S_OK;
}

// A number on its way between kinds: an exact integer, a currency amount
// or a floating value.
struct Number {
  enum Kind { kInteger, kCurrency, kReal } kind = kInteger;
  // Wide enough for the whole range of both VT_I8 and VT_UI8, and for either multiplied by 10000,
  // so range checks can come after the arithmetic.
  __int128 integer = 0;
  int64_t currency = 0;
  double real = 0;
};

// Fills the field that belongs to the kind and returns false for kinds that are not numbers. The
// integer cases leave `kind` alone and so rely on *n being freshly constructed.
bool ToNumber(const VARIANT& v, Number* n) {
  switch (v.vt) {
    case VT_EMPTY: n->integer = 0; return true;
    case VT_I1: n->integer = v.cVal; return true;
    case VT_UI1: n->integer = v.bVal; return true;
    case VT_I2: n->integer = v.iVal; return true;
    case VT_UI2: n->integer = v.uiVal; return true;
    case VT_I4: n->integer = v.lVal; return true;
    case VT_INT: n->integer = v.intVal; return true;
    case VT_UI4: n->integer = v.ulVal; return true;
    case VT_UINT: n->integer = v.uintVal; return true;
    case VT_I8: n->integer = v.llVal; return true;
    case VT_UI8: n->integer = v.ullVal; return true;
    case VT_BOOL: n->integer = v.boolVal != VARIANT_FALSE ? -1 : 0; return true;
    case VT_CY: n->kind = Number::kCurrency, n->currency = v.cyVal.int64; return true;
    case VT_R4: n->kind = Number::kReal, n->real = v.fltVal; return true;
    case VT_R8: n->kind = Number::kReal, n->real = v.dblVal; return true;
    case VT_DATE: n->kind = Number::kReal, n->real = v.date; return true;
    default: return false;
  }
}

bool IsIntegerKind(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_UI1: case VT_I2: case VT_UI2: case VT_I4: case VT_INT: case VT_UI4:
    case VT_UINT: case VT_I8: case VT_UI8:
      return true;
    default:
      return false;
  }
}

// The number as a whole integer, rounded half to even.
HRESULT ToInteger(const Number& n, __int128* out) {
  if (n.kind == Number::kInteger) {
    *out = n.integer;
  } else if (n.kind == Number::kCurrency) {
    // Division truncates toward zero, so the remainder has the sign of the amount and the
    // correction moves away from zero. An exact half moves only from an odd quotient: 1.5 (15000)
    // goes from 1 to 2, while 2.5 (25000) stays at 2.
    __int128 q = n.currency / 10000;
    const int64_t r = n.currency % 10000;
    const int64_t half = r < 0 ? -r : r;
    if (half > 5000 || (half == 5000 && q % 2 != 0)) q += n.currency < 0 ? -1 : 1;
    *out = q;
  } else {
    const double r = std::nearbyint(n.real);  // the default mode rounds half to even
    // A coarse bound just beyond the VT_UI8 maximum of about 1.845e19, which keeps the cast to
    // __int128 defined; StoreInteger makes the exact check. Written as a negated condition so that
    // a NaN, for which both comparisons are false, is refused as well.
    if (!(r > -1.9e19 && r < 1.9e19)) return DISP_E_OVERFLOW;
    *out = static_cast<__int128>(r);
  }
  return S_OK;
}

// Expects an integer kind: both switches treat whatever is left over as VT_UI8.
HRESULT StoreInteger(__int128 i, VARTYPE vt, VARIANT* out) {
  struct Range {
    __int128 low, high;
  };
  Range range{};
  switch (vt) {
    case VT_I1: range = {INT8_MIN, INT8_MAX}; break;
    case VT_UI1: range = {0, UINT8_MAX}; break;
    case VT_I2: range = {INT16_MIN, INT16_MAX}; break;
    case VT_UI2: range = {0, UINT16_MAX}; break;
    case VT_I4: case VT_INT: range = {INT32_MIN, INT32_MAX}; break;
    case VT_UI4: case VT_UINT: range = {0, UINT32_MAX}; break;
    case VT_I8: range = {INT64_MIN, INT64_MAX}; break;
    default: range = {0, UINT64_MAX}; break;
  }
  // Tested before *out is touched and before narrowing, which would otherwise wrap: 300 for VT_UI1
  // is refused and does not become 44.
  if (i < range.low || i > range.high) return DISP_E_OVERFLOW;
  out->vt = vt;
  switch (vt) {
    case VT_I1: out->cVal = static_cast<int8_t>(i); break;
    case VT_UI1: out->bVal = static_cast<uint8_t>(i); break;
    case VT_I2: out->iVal = static_cast<int16_t>(i); break;
    case VT_UI2: out->uiVal = static_cast<uint16_t>(i); break;
    // VT_INT shares the storage and width of VT_I4, so writing lVal also sets intVal; VT_UINT and
    // ulVal work alike.
    case VT_I4: case VT_INT: out->lVal = static_cast<int32_t>(i); break;
    case VT_UI4: case VT_UINT: out->ulVal = static_cast<uint32_t>(i); break;
    case VT_I8: out->llVal = static_cast<int64_t>(i); break;
    default: out->ullVal = static_cast<uint64_t>(i); break;
  }
  return S_OK;
}

double ToReal(const Number& n) {
  if (n.kind == Number::kInteger) return static_cast<double>(n.integer);
  if (n.kind == Number::kCurrency) return CurrencyToDouble(CURRENCY{n.currency});
  return n.real;
}

// The days of 0100-01-01 and of the day after 9999-12-31.
constexpr double kFirstDate = -657434.0;
// Exclusive, so that any time of day on 9999-12-31 is still accepted.
constexpr double kAfterLastDate = 2958466.0;

HRESULT FromNumber(const Number& n, VARTYPE vt, VARIANT* out) {
  if (IsIntegerKind(vt)) {
    __int128 i = 0;
    const HRESULT hr = ToInteger(n, &i);
    return FAILED(hr) ? hr : StoreInteger(i, vt, out);
  }
  switch (vt) {
    case VT_CY: {
      CURRENCY cy{};
      // A currency amount is passed on as its exact count. Going through double would lose digits
      // in large amounts.
      if (n.kind == Number::kCurrency) {
        cy.int64 = n.currency;
      } else if (n.kind == Number::kInteger) {
        // Scales to ten-thousandths: 40 becomes 400000. The product is taken in 128 bits and
        // compared afterwards, as it can exceed 64 bits.
        const __int128 scaled = n.integer * 10000;
        if (scaled < INT64_MIN || scaled > INT64_MAX) return DISP_E_OVERFLOW;
        cy.int64 = static_cast<int64_t>(scaled);
      } else if (const HRESULT hr = CurrencyFromDouble(n.real, &cy); FAILED(hr)) {
        return hr;
      }
      out->vt = VT_CY, out->cyVal = cy;
      return S_OK;
    }
    case VT_R8:
      out->vt = VT_R8, out->dblVal = ToReal(n);
      return S_OK;
    case VT_R4: {
      const double d = ToReal(n);
      // Only finite values can overflow here; infinities and NaN exist in float too and pass
      // through.
      if (std::isfinite(d) && std::fabs(d) > FLT_MAX) return DISP_E_OVERFLOW;
      out->vt = VT_R4, out->fltVal = static_cast<float>(d);
      return S_OK;
    }
    case VT_DATE: {
      const double d = ToReal(n);
      // The negated form refuses a NaN along with dates out of range.
      if (!(d >= kFirstDate && d < kAfterLastDate)) return DISP_E_OVERFLOW;
      out->vt = VT_DATE, out->date = d;
      return S_OK;
    }
    case VT_BOOL: {
      // Tests the value in its own representation, without rounding: 0.4 is true, though as an
      // integer it would be 0.
      const bool truth = n.kind == Number::kInteger    ? n.integer != 0
                         : n.kind == Number::kCurrency ? n.currency != 0
                                                       : n.real != 0;
      out->vt = VT_BOOL, out->boolVal = truth ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    }
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

std::string IntegerText(__int128 i) {
  // std::to_string has no __int128 overload. Choosing by sign covers both 64-bit ranges, so the
  // largest VT_UI8 is not printed as -1.
  return i < 0 ? std::to_string(static_cast<int64_t>(i)) : std::to_string(static_cast<uint64_t>(i));
}

std::string FloatText(float f, char separator) {
  char buffer[64];
  // std::to_chars ignores the locale and writes the shortest digits that read back as the same
  // float, with "." as the point. Only that point then needs replacing: 0.5 becomes "0,5" with a
  // comma separator.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, f);
  std::string text(buffer, result.ptr);
  const size_t point = text.find('.');
  if (point != std::string::npos) text[point] = separator;
  return text;
}

// The value of a by-value `v` as text.
HRESULT ToText(const VARIANT& v, uint16_t flags, std::string* text) {
  const char separator = vcl::FormatSettings().DecimalSeparator;
  Number n;
  switch (v.vt) {
    case VT_EMPTY: text->clear(); return S_OK;
    case VT_BOOL:
      if ((flags & VARIANT_ALPHABOOL) != 0) {
        *text = v.boolVal != VARIANT_FALSE ? "True" : "False";
      } else {
        *text = v.boolVal != VARIANT_FALSE ? "-1" : "0";
      }
      return S_OK;
    case VT_CY: *text = CurrencyToText(v.cyVal, separator); return S_OK;
    case VT_R8: *text = vcl::FloatToStr(v.dblVal); return S_OK;
    case VT_R4: *text = FloatText(v.fltVal, separator); return S_OK;
    case VT_DATE:
      try {
        *text = vcl::FormatDateTime("", v.date);
      } catch (const vcl::EConvertError&) {
        // Turns the exception into a result code, since callers of VariantChangeType expect an
        // HRESULT.
        return DISP_E_OVERFLOW;
      }
      return S_OK;
    default:
      // The currency and floating kinds have returned above, so a number that gets here has its
      // value in `integer`.
      if (!ToNumber(v, &n)) return DISP_E_TYPEMISMATCH;
      *text = IntegerText(n.integer);
      return S_OK;
  }
}

bool SameAscii(std::string_view a, std::string_view b) { return vcl::SameText(a, b); }

// The text `utf8` read as a value of `vt`.
HRESULT FromText(const std::string& utf8, VARTYPE vt, VARIANT* out) {
  const char separator = vcl::FormatSettings().DecimalSeparator;
  Number n;
  if (IsIntegerKind(vt)) {
    int64_t value = 0;
    // Parsing straight to a 64-bit integer keeps digits that a double would lose beyond 2^53.
    // StoreInteger then applies the range of the target: "300" fits int64_t but gives
    // DISP_E_OVERFLOW for VT_UI1.
    switch (internal::ParseScaledDecimal(utf8, separator, 0, &value)) {
      case internal::DecimalResult::kOverflow: return DISP_E_OVERFLOW;
      case internal::DecimalResult::kBadText: return DISP_E_TYPEMISMATCH;
      case internal::DecimalResult::kOk: return StoreInteger(value, vt, out);
    }
  }
  switch (vt) {
    case VT_CY: {
      CURRENCY cy{};
      const HRESULT hr = CurrencyFromText(utf8, separator, &cy);
      if (FAILED(hr)) return hr;
      out->vt = VT_CY, out->cyVal = cy;
      return S_OK;
    }
    case VT_BOOL:
    case VT_R8:
    case VT_R4: {
      const std::string word = vcl::Trim(utf8);
      // The words are tried before the number, which would reject them. Other text for VT_BOOL
      // falls through and is judged as a number, so "2" is true.
      if (vt == VT_BOOL && (SameAscii(word, "True") || SameAscii(word, "False"))) {
        out->vt = VT_BOOL, out->boolVal = SameAscii(word, "True") ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
      }
      n.kind = Number::kReal;
      if (!vcl::TryStrToFloat(utf8, n.real)) return DISP_E_TYPEMISMATCH;
      return FromNumber(n, vt, out);
    }
    default:
      return DISP_E_TYPEMISMATCH;
  }
}

// `v` (by value) converted to `vt` into *out, which owns nothing yet.
HRESULT Convert(const VARIANT& v, uint16_t flags, VARTYPE vt, VARIANT* out) {
  VariantInit(out);
  // Comes before the refusals below so that VT_NULL and VT_ERROR can still be copied to their own
  // kind.
  if (vt == VT_VARIANT || vt == v.vt) return CopyValue(v, out);
  if (vt == VT_EMPTY) return S_OK;
  if (v.vt == VT_NULL || vt == VT_NULL || v.vt == VT_ERROR || vt == VT_ERROR) return DISP_E_TYPEMISMATCH;
  const bool from_object = v.vt == VT_DISPATCH || v.vt == VT_UNKNOWN;
  if (vt == VT_DISPATCH || vt == VT_UNKNOWN) {
    if (!from_object) return DISP_E_TYPEMISMATCH;
    // The two pointers are separate union members with different types, so the one named by `vt`
    // must be read and then cast to the common base.
    IUnknown* object = v.vt == VT_DISPATCH ? static_cast<IUnknown*>(v.pdispVal) : v.punkVal;
    out->vt = vt;
    // A null interface converts to a null interface of the other kind, as there is no object to
    // ask.
    if (object == nullptr) return S_OK;
    // A successful QueryInterface adds a reference, which *out then owns, so no AddRef follows.
    // `byref` shares its storage with pdispVal and punkVal and receives either one.
    const HRESULT hr = object->QueryInterface(vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, &out->byref);
    if (SUCCEEDED(hr)) return S_OK;
    // Drops the kind set above, so a failed conversion does not leave *out claiming an interface.
    VariantInit(out);
    return hr == E_NOINTERFACE ? DISP_E_TYPEMISMATCH : hr;
  }
  if (from_object) return DISP_E_TYPEMISMATCH;
  if (vt == VT_BSTR) {
    std::string text;
    const HRESULT hr = ToText(v, flags, &text);
    if (FAILED(hr)) return hr;
    out->bstrVal = SysAllocStringUtf8(text);
    if (out->bstrVal == nullptr) return E_OUTOFMEMORY;
    // Set only once the string exists, so *out stays VT_EMPTY when the allocation fails.
    out->vt = VT_BSTR;
    return S_OK;
  }
  if (v.vt == VT_BSTR) return FromText(Utf8FromBstr(v.bstrVal), vt, out);
  Number n;
  if (!ToNumber(v, &n)) return DISP_E_TYPEMISMATCH;
  return FromNumber(n, vt, out);
}

}  // namespace

void VariantInit(VARIANT* v) { std::memset(v, 0, sizeof *v); }

HRESULT VariantClear(VARIANT* v) {
  if (v == nullptr) return E_INVALIDARG;
  // Without this check, an unsupported kind would be reset below as if its contents had been
  // freed.
  if (!IsHeld(v->vt)) return DISP_E_BADVARTYPE;
  // Compares the whole `vt`, so a VT_BYREF | VT_BSTR variant matches no branch and is only reset;
  // the string it points at belongs to someone else.
  if (v->vt == VT_BSTR) {
    SysFreeString(v->bstrVal);
  } else if (v->vt == VT_DISPATCH && v->pdispVal != nullptr) {
    v->pdispVal->Release();
  } else if (v->vt == VT_UNKNOWN && v->punkVal != nullptr) {
    v->punkVal->Release();
  }
  VariantInit(v);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* source) {
  if (dest == nullptr || source == nullptr) return E_INVALIDARG;
  // Clearing the destination below would otherwise leave the shared variant holding a different
  // string for no gain.
  if (dest == source) return S_OK;
  if (!IsHeld(source->vt)) return DISP_E_BADVARTYPE;
  VARIANT copy;
  // Copied before `dest` is cleared, because `dest` may hold the last reference that keeps the
  // source's interface alive.
  const HRESULT hr = CopyValue(*source, &copy);
  const HRESULT cleared = VariantClear(dest);
  if (FAILED(hr) || FAILED(cleared)) {
    // The copy already owns a string or a reference; without this it would leak when `dest` cannot
    // be cleared.
    if (SUCCEEDED(hr)) VariantClear(&copy);
    return FAILED(cleared) ? cleared : hr;
  }
  *dest = copy;
  return S_OK;
}

HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* source) {
  if (dest == nullptr || source == nullptr) return E_INVALIDARG;
  VARIANT value;
  // `value` only borrows from the source, so the early returns below have nothing to release.
  const HRESULT hr = ReadThrough(*source, &value);
  if (FAILED(hr)) return hr;
  VARIANT copy;
  const HRESULT copied = CopyValue(value, &copy);
  if (FAILED(copied)) return copied;
  // By now `copy` stands on its own, so this is harmless even when `dest` is the source or owns
  // what the source refers to. Failures have returned earlier, with `dest` unchanged.
  VariantClear(dest);
  *dest = copy;
  return S_OK;
}

HRESULT VariantChangeType(VARIANT* dest, const VARIANT* source, uint16_t flags, VARTYPE vt) {
  if (dest == nullptr || source == nullptr) return E_INVALIDARG;
  // VT_VARIANT is let through although it is no value kind: Convert takes it as a request for a
  // plain copy. Any target with VT_BYREF is refused.
  if (vt != VT_VARIANT && !IsValueKind(vt)) return DISP_E_BADVARTYPE;
  VARIANT value;
  HRESULT hr = ReadThrough(*source, &value);
  if (FAILED(hr)) return hr;
  VARIANT converted;
  // Text conversions build std::string objects, which may throw; callers get the failure as a
  // result code.
  try {
    hr = Convert(value, flags, vt, &converted);
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  }
  if (FAILED(hr)) return hr;
  // `value` shares what `source` points at; `converted` owns its own, so
  // clearing `dest` (which may be `source`) cannot take it away.
  VariantClear(dest);
  *dest = converted;
  return S_OK;
}

ComVariant::ComVariant(int32_t v) : ComVariant() { value_.vt = VT_I4, value_.lVal = v; }
ComVariant::ComVariant(double v) : ComVariant() { value_.vt = VT_R8, value_.dblVal = v; }
ComVariant::ComVariant(CURRENCY v) : ComVariant() { value_.vt = VT_CY, value_.cyVal = v; }
ComVariant::ComVariant(bool v) : ComVariant() {
  value_.vt = VT_BOOL, value_.boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
}

// The delegated constructor has finished by the time the body runs, so the destructor is called if
// the body throws. `vt` is still VT_EMPTY at that point, and nothing is freed.
ComVariant::ComVariant(std::string_view utf8) : ComVariant() {
  value_.bstrVal = SysAllocStringUtf8(utf8);
  if (value_.bstrVal == nullptr) throw std::bad_alloc();
  value_.vt = VT_BSTR;
}

ComVariant::ComVariant(IDispatch* object) : ComVariant() {
  value_.vt = VT_DISPATCH, value_.pdispVal = object;
  // The caller keeps its own reference; this one is balanced by the Release in VariantClear.
  if (object != nullptr) object->AddRef();
}

ComVariant::ComVariant(IUnknown* object) : ComVariant() {
  value_.vt = VT_UNKNOWN, value_.punkVal = object;
  if (object != nullptr) object->AddRef();
}

ComVariant::ComVariant(const ComVariant& other) : ComVariant() {
  if (FAILED(VariantCopy(&value_, &other.value_))) throw std::bad_alloc();
}

// Detach leaves `other` empty, so just one of the two destructors releases the value. Nothing is
// allocated, which allows noexcept.
ComVariant::ComVariant(ComVariant&& other) noexcept : value_(other.Detach()) {}

ComVariant& ComVariant::operator=(ComVariant other) noexcept {
  // `other` is already a copy or a moved value, so a failed copy throws before this object
  // changes. The swap hands it the old value, which its destructor clears; self-assignment works
  // too.
  std::swap(value_, other.value_);
  return *this;
}

ComVariant ComVariant::Attach(const VARIANT& v) {
  ComVariant owner;
  // A plain struct copy with no new reference or string, so the caller must not clear `v`
  // afterwards. `owner` was empty, so nothing is lost by overwriting it.
  owner.value_ = v;
  return owner;
}

VARIANT* ComVariant::Out() {
  // An out parameter is overwritten without being freed, so the old value has to go first or it
  // would leak.
  VariantClear(&value_);
  return &value_;
}

VARIANT ComVariant::Detach() {
  VARIANT v = value_;
  // Resets without clearing: VariantClear here would free what the returned variant now owns.
  VariantInit(&value_);
  return v;
}

}  // namespace plat
