// VARIANT: ownership, conversions, CURRENCY text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "platform/com/com_currency.h"
#include "platform/com/com_interfaces.h"
#include "platform/com/com_variant.h"
#include "vcl/FormatSettings.h"

namespace {

using plat::ComVariant;
using plat::CURRENCY;
using plat::HRESULT;
using plat::VARIANT;
using plat::VARTYPE;

// An object that only counts its references.
class Counted : public plat::IUnknown {
 public:
  // Answers for IUnknown alone, and clears the result before it refuses anything else. A
  // conversion that needs another interface from this object therefore fails. A successful answer
  // counts as a reference that the caller must release.
  plat::HRESULT QueryInterface(const plat::IID& iid, void** object) override {
    *object = nullptr;
    if (!(iid == plat::IID_IUnknown)) return plat::E_NOINTERFACE;
    *object = this;
    AddRef();
    return plat::S_OK;
  }
  plat::ULONG AddRef() override { return ++references; }
  // Reaching zero deletes nothing, since the test keeps the object on its stack and reads the
  // count after the variants are gone.
  plat::ULONG Release() override { return --references; }
  // Starts at 1 for the test's own hold, so a count of 1 means that no variant refers to the
  // object.
  plat::ULONG references = 1;
};

// A variant of kind `vt` whose 8 value bytes are those of `value`.
template <class T>
ComVariant Of(VARTYPE vt, T value) {
  // Builds the variant by hand, for kinds such as VT_NULL, VT_ERROR and VT_DATE, and then hands it
  // to a ComVariant as its owner.
  VARIANT v;
  plat::VariantInit(&v);
  v.vt = vt;
  // The bytes are copied without conversion, so the type of the value must fit the kind: a double
  // for VT_DATE, an int64_t for VT_I8. T may not be larger than the eight bytes of llVal.
  std::memcpy(&v.llVal, &value, sizeof value);
  return ComVariant::Attach(v);
}
ComVariant Text(const char* text) { return ComVariant(text); }
// Currency is a whole number of ten-thousandths, so 123456 means 12.3456 and -5000 means -0.5.
ComVariant Money(int64_t ten_thousandths) { return ComVariant(CURRENCY{ten_thousandths}); }

// The converted value as "<vt>:<text>", the text by the conversion to
// VT_BSTR (whose own rows are the ones with target VT_BSTR).
std::string Shown(const VARIANT& v) {
  // A string is shown as it stands, with 8 for VT_BSTR, so this case does not depend on the
  // conversion under test.
  if (v.vt == plat::VT_BSTR) return "8:" + plat::Utf8FromBstr(v.bstrVal);
  ComVariant text;
  // VARIANT_ALPHABOOL makes a boolean come out as True or False, as in "11:True", where the plain
  // conversion would give -1 or 0.
  const HRESULT hr = plat::VariantChangeType(text.Out(), &v, plat::VARIANT_ALPHABOOL, plat::VT_BSTR);
  // No row expects this word, so a result that cannot be turned into text fails its comparison.
  if (hr != plat::S_OK) return "unshowable";
  return std::to_string(v.vt) + ":" + plat::Utf8FromBstr(text.Get().bstrVal);
}

// One row of the conversion table. The flags come last and default to 0, so only a row that needs
// other flags has to give them.
struct Conversion {
  const char* what;
  ComVariant source;
  VARTYPE target;
  HRESULT hr;
  std::string shown;  // when hr is S_OK
  uint16_t flags = 0;
};

TEST(ComVariantTest, ChangeTypeConvertsAndRounds) {
  // Halves go to the even neighbour: 12.5 gives 12 and 13.5 gives 14. For currency the last kept
  // digit is the fourth decimal, so 12.34565 stays at 12.3456, while 12.345651 is above the half
  // and gives 12.3457. Dates count days from 1899-12-30, so 45000.5 is noon on 2023-03-15, and 3e6
  // lies beyond the year 9999. Text that is no number is a type mismatch, whereas a number that
  // does not fit the target is an overflow.
  const Conversion cases[] = {
      {"integer to text", ComVariant(42), plat::VT_BSTR, plat::S_OK, "8:42"},
      {"double to text", ComVariant(12.5), plat::VT_BSTR, plat::S_OK, "8:12.5"},
      {"currency to text", Money(123456), plat::VT_BSTR, plat::S_OK, "8:12.3456"},
      {"negative currency to text", Money(-5000), plat::VT_BSTR, plat::S_OK, "8:-0.5"},
      {"whole currency to text", Money(400000), plat::VT_BSTR, plat::S_OK, "8:40"},
      {"boolean to text", ComVariant(true), plat::VT_BSTR, plat::S_OK, "8:-1"},
      {"boolean to words", ComVariant(false), plat::VT_BSTR, plat::S_OK, "8:False", plat::VARIANT_ALPHABOOL},
      {"date to text", Of(plat::VT_DATE, 45000.5), plat::VT_BSTR, plat::S_OK, "8:2023-03-15 12:00:00"},
      {"empty to text", ComVariant(), plat::VT_BSTR, plat::S_OK, "8:"},
      {"empty to integer", ComVariant(), plat::VT_I4, plat::S_OK, "3:0"},
      {"null to integer", Of(plat::VT_NULL, 0), plat::VT_I4, plat::DISP_E_TYPEMISMATCH, ""},
      {"null to text", Of(plat::VT_NULL, 0), plat::VT_BSTR, plat::DISP_E_TYPEMISMATCH, ""},
      {"error to integer", Of(plat::VT_ERROR, 5), plat::VT_I4, plat::DISP_E_TYPEMISMATCH, ""},
      {"text with blanks", Text(" 12 "), plat::VT_I4, plat::S_OK, "3:12"},
      {"text half to even down", Text("12.5"), plat::VT_I4, plat::S_OK, "3:12"},
      {"text half to even up", Text("13.5"), plat::VT_I4, plat::S_OK, "3:14"},
      {"letters to integer", Text("12a"), plat::VT_I4, plat::DISP_E_TYPEMISMATCH, ""},
      {"text beyond 32 bits", Text("3000000000"), plat::VT_I4, plat::DISP_E_OVERFLOW, ""},
      {"text to currency, half even", Text("12.34565"), plat::VT_CY, plat::S_OK, "6:12.3456"},
      {"text to currency, above half", Text("12.345651"), plat::VT_CY, plat::S_OK, "6:12.3457"},
      {"text to currency, exponent", Text("1.5e3"), plat::VT_CY, plat::S_OK, "6:1500"},
      {"text beyond currency", Text("922337203685477.5808"), plat::VT_CY, plat::DISP_E_OVERFLOW, ""},
      {"double half to even", ComVariant(2.5), plat::VT_I4, plat::S_OK, "3:2"},
      {"double half to even, negative", ComVariant(-3.5), plat::VT_I4, plat::S_OK, "3:-4"},
      {"double beyond 32 bits", ComVariant(1e10), plat::VT_I4, plat::DISP_E_OVERFLOW, ""},
      {"NaN to integer", ComVariant(std::nan("")), plat::VT_I4, plat::DISP_E_OVERFLOW, ""},
      {"currency half to even", Money(25000), plat::VT_I2, plat::S_OK, "2:2"},
      {"currency half to even, up", Money(-35000), plat::VT_I2, plat::S_OK, "2:-4"},
      {"integer beyond 16 bits", ComVariant(70000), plat::VT_I2, plat::DISP_E_OVERFLOW, ""},
      {"negative to byte", ComVariant(-1), plat::VT_UI1, plat::DISP_E_OVERFLOW, ""},
      {"largest byte", ComVariant(255), plat::VT_UI1, plat::S_OK, "17:255"},
      {"double to currency", ComVariant(0.1), plat::VT_CY, plat::S_OK, "6:0.1"},
      {"integer to currency", ComVariant(-7), plat::VT_CY, plat::S_OK, "6:-7"},
      {"currency to double", Money(123456), plat::VT_R8, plat::S_OK, "5:12.3456"},
      {"words to boolean", Text(" TRUE "), plat::VT_BOOL, plat::S_OK, "11:True"},
      {"number text to boolean", Text("0"), plat::VT_BOOL, plat::S_OK, "11:False"},
      {"other text to boolean", Text("yes"), plat::VT_BOOL, plat::DISP_E_TYPEMISMATCH, ""},
      {"integer to boolean", ComVariant(2), plat::VT_BOOL, plat::S_OK, "11:True"},
      {"boolean to integer", ComVariant(true), plat::VT_I4, plat::S_OK, "3:-1"},
      {"text never a date", Text("2023-03-15"), plat::VT_DATE, plat::DISP_E_TYPEMISMATCH, ""},
      {"double beyond the calendar", ComVariant(3e6), plat::VT_DATE, plat::DISP_E_OVERFLOW, ""},
      {"64-bit to double", Of(plat::VT_I8, int64_t{1} << 40), plat::VT_R8, plat::S_OK, "5:1099511627776"},
      {"64-bit to text", Of(plat::VT_I8, INT64_MIN), plat::VT_BSTR, plat::S_OK, "8:-9223372036854775808"},
      {"to variant copies", ComVariant(5), plat::VT_VARIANT, plat::S_OK, "3:5"},
      {"to an array kind", ComVariant(5), 0x2003, plat::DISP_E_BADVARTYPE, ""},
  };
  for (const Conversion& c : cases) {
    // A new variant for each row, so that no value from an earlier row can be taken for this row's
    // result.
    ComVariant result;
    const HRESULT hr = plat::VariantChangeType(result.Out(), &c.source.Get(), c.flags, c.target);
    EXPECT_EQ(hr, c.hr) << c.what;
    if (hr == plat::S_OK) {
      // The text begins with the kind number, so this checks the type of the result together with
      // its value: "3:12" is a VT_I4 of 12.
      EXPECT_EQ(Shown(result.Get()), c.shown) << c.what;
    } else {
      // After a failure the destination must be empty, without a half-converted value that a
      // caller might use or free.
      EXPECT_EQ(result.Type(), plat::VT_EMPTY) << c.what;
    }
  }
}

TEST(ComVariantTest, TextConversionsUseTheRunTimeDecimalSeparator) {
  // The separator is a setting shared by the whole process. It is put back before the values are
  // compared, and the calls in between use EXPECT, because a failing ASSERT would leave the test
  // with the comma still set.
  vcl::FormatSettings().DecimalSeparator = ',';
  ComVariant text, money;
  // The temporary source lives until the end of the whole statement, so the pointer to its variant
  // stays valid during the call.
  EXPECT_EQ(plat::VariantChangeType(text.Out(), &Money(12345).Get(), 0, plat::VT_BSTR), plat::S_OK);
  EXPECT_EQ(plat::VariantChangeType(money.Out(), &Text("2,5").Get(), 0, plat::VT_CY), plat::S_OK);
  vcl::FormatSettings().DecimalSeparator = '.';
  EXPECT_EQ(plat::Utf8FromBstr(text.Get().bstrVal), "1,2345");
  // With the comma as separator "2,5" is two and a half, which is 25000 ten-thousandths. Under the
  // point the comma would not be part of a number.
  EXPECT_EQ(money.Get().cyVal.int64, 25000);
}

TEST(ComVariantTest, ByReferenceValuesAreReadThrough) {
  int32_t number = 7;
  VARIANT by_ref;
  plat::VariantInit(&by_ref);
  // With VT_BYREF the variant holds only the address of the number, so a conversion must follow
  // the pointer to find the 7.
  by_ref.vt = plat::VT_I4 | plat::VT_BYREF;
  by_ref.plVal = &number;
  ComVariant text;
  ASSERT_EQ(plat::VariantChangeType(text.Out(), &by_ref, 0, plat::VT_BSTR), plat::S_OK);
  EXPECT_EQ(plat::Utf8FromBstr(text.Get().bstrVal), "7");

  ComVariant inner("in a variant");
  VARIANT variant_ref;
  plat::VariantInit(&variant_ref);
  variant_ref.vt = plat::VT_VARIANT | plat::VT_BYREF;
  // The field takes a non-const pointer, hence the cast. The inner variant is only read through
  // it.
  variant_ref.pvarVal = const_cast<VARIANT*>(&inner.Get());
  ComVariant copy;
  // The copy takes the kind and the value of the inner variant, not another reference to it, so it
  // comes out as a plain VT_BSTR.
  ASSERT_EQ(plat::VariantCopyInd(copy.Out(), &variant_ref), plat::S_OK);
  EXPECT_EQ(copy.Type(), plat::VT_BSTR);
  // The two strings must differ, because each variant frees its own.
  EXPECT_NE(copy.Get().bstrVal, inner.Get().bstrVal);
  // Clearing a by-reference variant lets go of the address only. The number it points to belongs
  // to the test and must still be 7.
  EXPECT_EQ(plat::VariantClear(&by_ref), plat::S_OK);  // owns nothing
  EXPECT_EQ(number, 7);
}

TEST(ComVariantTest, CopiesAndClearsCountInterfaceReferences) {
  Counted object;
  {
    ComVariant held(static_cast<plat::IUnknown*>(&object));
    // One reference is the test's own and one belongs to the variant. The copy below adds a third,
    // so that each variant can release its own.
    EXPECT_EQ(object.references, 2u);
    ComVariant copy = held;
    EXPECT_EQ(object.references, 3u);
    ComVariant as_dispatch;
    // Counted offers no interface but IUnknown, so it cannot become a VT_DISPATCH. The count must
    // stay at 3 afterwards, or the failed attempt has kept or dropped a reference.
    EXPECT_EQ(plat::VariantChangeType(as_dispatch.Out(), &held.Get(), 0, plat::VT_DISPATCH),
              plat::DISP_E_TYPEMISMATCH);
    EXPECT_EQ(object.references, 3u);
  }
  // The two variants that held the object have released it once each, 3 - 2 = 1. The variant of
  // the failed conversion had nothing to release.
  EXPECT_EQ(object.references, 1u);
}

// The source's BSTR is freed only after the new value is made from it.
TEST(ComVariantTest, ChangeTypeInPlace) {
  ComVariant value("12");
  // Serves as both source and destination below. The cast is allowed because the ComVariant itself
  // is not const; only Get() returns a const reference.
  VARIANT* v = const_cast<VARIANT*>(&value.Get());
  ASSERT_EQ(plat::VariantChangeType(v, v, 0, plat::VT_I4), plat::S_OK);
  EXPECT_EQ(value.Type(), plat::VT_I4);
  EXPECT_EQ(value.Get().lVal, 12);
  ASSERT_EQ(plat::VariantChangeType(v, v, 0, plat::VT_BSTR), plat::S_OK);
  EXPECT_EQ(plat::Utf8FromBstr(value.Get().bstrVal), "12");
  // Text is not converted to a date, so this call fails while source and destination are the same
  // variant. The old string must survive, unlike with a separate destination, which ends up empty.
  EXPECT_EQ(plat::VariantChangeType(v, v, 0, plat::VT_DATE), plat::DISP_E_TYPEMISMATCH);
  EXPECT_EQ(value.Type(), plat::VT_BSTR);  // unchanged on failure
}

TEST(ComVariantTest, CurrencyTextIsExact) {
  // The value is in ten-thousandths and counts only for S_OK. Rounding looks at all digits, not
  // just the fifth decimal: 0.00025 is exactly 2.5 units and goes to the even 2, while 0.000250001
  // is a little more and gives 3. The huge exponents must end in 0 or an overflow, and both ends
  // of the 64-bit range must still be accepted.
  struct Case {
    const char* text;
    HRESULT hr;
    int64_t value;
  } cases[] = {
      {"12.3456", plat::S_OK, 123456},
      {"+1.5", plat::S_OK, 15000},
      {".5", plat::S_OK, 5000},
      {"5.", plat::S_OK, 50000},
      {"-0.00005", plat::S_OK, 0},         // half to even: 0
      {"0.00015", plat::S_OK, 2},          // half to even: up to 2
      {"0.00025", plat::S_OK, 2},          // half to even: down to 2
      {"0.000250001", plat::S_OK, 3},
      {"1e-100000", plat::S_OK, 0},
      {"922337203685477.5807", plat::S_OK, INT64_MAX},
      {"-922337203685477.5808", plat::S_OK, INT64_MIN},
      {"1e100000000", plat::DISP_E_OVERFLOW, 0},
      {"", plat::DISP_E_TYPEMISMATCH, 0},
      {" ", plat::DISP_E_TYPEMISMATCH, 0},
      {".", plat::DISP_E_TYPEMISMATCH, 0},
      {"1.2.3", plat::DISP_E_TYPEMISMATCH, 0},
      {"1e", plat::DISP_E_TYPEMISMATCH, 0},
      {"1,5", plat::DISP_E_TYPEMISMATCH, 0},
      {"--1", plat::DISP_E_TYPEMISMATCH, 0},
  };
  for (const auto& c : cases) {
    // No row has -1 as its result, so it shows two things: a success has stored its value, and a
    // failure has left the variable alone.
    CURRENCY value{-1};
    EXPECT_EQ(plat::CurrencyFromText(c.text, '.', &value), c.hr) << c.text;
    EXPECT_EQ(value.int64, c.hr == plat::S_OK ? c.value : -1) << c.text;
  }
  // Writing and reading back must lose nothing, even at the limits. INT64_MIN matters most, since
  // its magnitude does not fit a positive int64_t and simply negating it would overflow.
  for (int64_t v : {int64_t{0}, int64_t{1}, int64_t{-9999}, int64_t{123456}, INT64_MIN, INT64_MAX}) {
    CURRENCY back{};
    const std::string text = plat::CurrencyToText(CURRENCY{v}, '.');
    ASSERT_EQ(plat::CurrencyFromText(text, '.', &back), plat::S_OK) << text;
    EXPECT_EQ(back.int64, v) << text;
  }
  // The sign must be written even though the whole part is 0, and the zeros after the separator
  // must be kept: -1 is one ten-thousandth below zero.
  EXPECT_EQ(plat::CurrencyToText(CURRENCY{-1}, ','), "-0,0001");
}

}  // namespace
