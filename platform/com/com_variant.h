// VARIANT, the self-describing value of COM, with CURRENCY, DATE and
// VARIANT_BOOL, and ComVariant, its owner.
//
// A VARIANT holds one value whose kind its `vt` names. A VT_BSTR variant
// owns its BSTR, a VT_DISPATCH or VT_UNKNOWN one holds a reference on its
// interface (or a null pointer); VariantClear frees or releases them. With
// VT_BYREF added, the variant points at a value of the kind named by the
// rest of `vt` and owns nothing.
//
// Kinds held: VT_EMPTY, VT_NULL, VT_I1, VT_I2, VT_I4, VT_I8, VT_INT,
// VT_UI1, VT_UI2, VT_UI4, VT_UI8, VT_UINT, VT_R4, VT_R8, VT_CY, VT_DATE,
// VT_BOOL, VT_ERROR, VT_BSTR, VT_DISPATCH, VT_UNKNOWN, and any of them
// VT_BYREF, as well as VT_VARIANT | VT_BYREF. Arrays and records are not
// held here: their kinds give DISP_E_BADVARTYPE.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/com/com_bstr.h"
#include "platform/com/com_types.h"

namespace plat {

struct IUnknown;
struct IDispatch;

using VARTYPE = uint16_t;
enum : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_VOID = 24,  // only in type descriptions: no value
  VT_BYREF = 0x4000,
};

// A boolean: VARIANT_TRUE (all bits set) or VARIANT_FALSE. Its own type,
// so that a member table tells it from a 16-bit integer.
enum VARIANT_BOOL : int16_t { VARIANT_FALSE = 0, VARIANT_TRUE = -1 };

// A currency amount: a signed 64-bit count of ten-thousandths.
struct CURRENCY {
  int64_t int64;
  friend constexpr bool operator==(CURRENCY a, CURRENCY b) { return a.int64 == b.int64; }
};
using CY = CURRENCY;

// A date and time: days since 1899-12-30 00:00, the fraction the time of
// day (the run-time's TDateTime). A plain double, so member tables bind it
// as VT_R8.
using DATE = double;

using SCODE = int32_t;

struct VARIANT {
  VARTYPE vt;
  uint16_t wReserved1;
  uint16_t wReserved2;
  uint16_t wReserved3;
  union {
    int8_t cVal;
    uint8_t bVal;
    int16_t iVal;
    uint16_t uiVal;
    int32_t lVal;
    uint32_t ulVal;
    int64_t llVal;
    uint64_t ullVal;
    int32_t intVal;
    uint32_t uintVal;
    float fltVal;
    double dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    CURRENCY cyVal;
    DATE date;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    // VT_BYREF: the value lives elsewhere.
    int32_t* plVal;
    BSTR* pbstrVal;
    IUnknown** ppunkVal;
    IDispatch** ppdispVal;
    VARIANT* pvarVal;
    void* byref;
  };
};
using VARIANTARG = VARIANT;

// Sets `v` to VT_EMPTY without looking at what it held.
void VariantInit(VARIANT* v);

// Frees what `v` owns (its BSTR, its interface reference) and sets it to
// VT_EMPTY. DISP_E_BADVARTYPE, leaving it as it is, for a kind not held
// here; E_INVALIDARG for a null `v`.
HRESULT VariantClear(VARIANT* v);

// Clears `dest` and makes it a copy of `source`: a new BSTR, one more
// reference on an interface; a VT_BYREF variant is copied as the same
// reference. `dest` may be `source`. DISP_E_BADVARTYPE for a kind not held
// here, E_OUTOFMEMORY (dest left empty) when the copy of a BSTR fails.
HRESULT VariantCopy(VARIANT* dest, const VARIANT* source);

// As VariantCopy, but a VT_BYREF `source` is copied as the value it points
// at (one level; VT_VARIANT | VT_BYREF as the variant it points at).
HRESULT VariantCopyInd(VARIANT* dest, const VARIANT* source);

// Flags of VariantChangeType.
enum : uint16_t {
  VARIANT_ALPHABOOL = 0x0002,  // VT_BOOL to text gives "True" / "False"
};

// Makes `dest` (cleared first; it may be `source`) the value of `source`
// converted to the kind `vt` (no VT_BYREF); a VT_BYREF `source` is read
// through. Conversions:
//   - between the numbers (integers, VT_R4, VT_R8, VT_CY, VT_DATE,
//     VT_BOOL): the value, rounded half to even where the target has fewer
//     decimals; a value the target cannot hold gives DISP_E_OVERFLOW.
//     VT_BOOL is -1 for true, and any non-zero number is true. A VT_DATE
//     must lie from year 100 to 9999.
//   - numbers to VT_BSTR: integers in decimal; VT_R8 as the run-time's
//     FloatToStr writes it, VT_R4 in its shortest exact form, VT_CY with
//     up to four decimals ("12.3456", "40"), all with the run-time's
//     decimal separator (vcl::FormatSettings); VT_DATE as the run-time's
//     FormatDateTime "c" form; VT_BOOL as "-1" / "0", or "True" / "False"
//     with VARIANT_ALPHABOOL.
//   - VT_BSTR to numbers: optional blanks around, an optional sign, digits
//     with an optional decimal separator (the run-time's) and an optional
//     exponent; integers and VT_CY are read exactly and rounded half to
//     even (a VT_UI8 only up to the largest VT_I8). VT_BOOL also reads "True" / "False" in any case. Other text
//     gives DISP_E_TYPEMISMATCH. Text never becomes a VT_DATE
//     (DISP_E_TYPEMISMATCH).
//   - VT_EMPTY becomes 0, false or "" ; VT_NULL converts to nothing but
//     itself (DISP_E_TYPEMISMATCH).
//   - VT_DISPATCH and VT_UNKNOWN convert to each other by QueryInterface
//     (E_NOINTERFACE becomes DISP_E_TYPEMISMATCH); they never become
//     numbers or text, and no value becomes an interface.
//   - VT_ERROR converts to nothing but itself.
// A target VT_VARIANT copies the value (read through VT_BYREF).
// DISP_E_BADVARTYPE for a kind not held here. On failure `dest` is left as
// it was.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* source, uint16_t flags, VARTYPE vt);

// Owns one VARIANT and clears it; copies are VariantCopy copies. Copy and
// construction failures raise std::bad_alloc.
class ComVariant {
 public:
  ComVariant() { VariantInit(&value_); }
  explicit ComVariant(int32_t v);
  explicit ComVariant(double v);
  explicit ComVariant(CURRENCY v);
  explicit ComVariant(bool v);
  explicit ComVariant(std::string_view utf8);
  explicit ComVariant(const char* utf8) : ComVariant(std::string_view(utf8)) {}
  // One more reference on `object` (may be null).
  explicit ComVariant(IDispatch* object);
  explicit ComVariant(IUnknown* object);
  ComVariant(const ComVariant& other);
  ComVariant(ComVariant&& other) noexcept;
  ComVariant& operator=(ComVariant other) noexcept;
  ~ComVariant() { VariantClear(&value_); }

  // Takes over `v`, which this object clears from now on.
  static ComVariant Attach(const VARIANT& v);

  const VARIANT& Get() const { return value_; }
  VARTYPE Type() const { return value_.vt; }
  // Clears the value and gives the place for an out parameter.
  VARIANT* Out();
  // Hands the value over to the caller; this object is VT_EMPTY afterwards.
  VARIANT Detach();

 private:
  VARIANT value_;
};

}  // namespace plat
