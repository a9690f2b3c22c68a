/*
 * Checks how typed dataset fields convert, limit and store values. The fixture opens a
 * MemoryDataSet and starts one record, so a test sets a field by one type and reads it back as
 * another, as a Variant or as raw bytes from GetData. Nothing is posted: values live in the record
 * being inserted, and later steps of a test overwrite earlier ones.
 */
#include "vcl/Field.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "vcl/DatabaseError.h"
#include "vcl/FloatFields.h"
#include "testing/MemoryDataSet.h"

namespace vcl {
namespace {

// One record in insert state with a column of every kind.
class FieldTest : public ::testing::Test {
 protected:
  // Append is needed because fields refuse changes outside edit or insert mode. It also leaves
  // each field null, which the first test relies on.
  FieldTest()
      : ds_({{"S", ftString, 5},   {"SI", ftSmallint}, {"W", ftWord},     {"I", ftInteger},
             {"L", ftLargeint},    {"F", ftFloat},     {"B", ftBoolean},  {"BCD", ftBCD, 4},
             {"FMT", ftFMTBcd},    {"D", ftDate},      {"T", ftTime},     {"DT", ftDateTime},
             {"VB", ftVarBytes, 4}, {"M", ftMemo}}) {
    ds_.Open();
    ds_.Append();
  }
  TField& F(const char* name) { return ds_.FieldByName(name); }
  // Returns "no error" instead of failing, so the comparison in the test shows what was missing.
  // Only database errors are caught; conversion errors pass through and are tested with
  // EXPECT_THROW.
  std::string Error(const std::function<void()>& action) {
    try {
      action();
    } catch (const EDatabaseError& e) {
      return e.what();
    }
    return "no error";
  }

  MemoryDataSet ds_;
};

TEST_F(FieldTest, NullReadsAsEmptyValues) {
  for (int i = 0; i < ds_.FieldCount(); ++i) {
    TField& field = ds_.Fields(i);
    SCOPED_TRACE(field.FieldName());
    EXPECT_TRUE(field.IsNull());
    EXPECT_TRUE(field.Value().IsNull());
    // The memo is left out because reading it as text raises an error.
    if (field.DataType() != ftMemo) {
      EXPECT_EQ(field.AsString(), "");
      std::string text = "kept";
      // Appending a null field must leave the text already collected as it was.
      field.AppendAsString(text);
      EXPECT_EQ(text, "kept");
    }
  }
  EXPECT_EQ(F("I").AsInteger(), 0);
  EXPECT_EQ(F("F").AsFloat(), 0.0);
  EXPECT_FALSE(F("B").AsBoolean());
  EXPECT_EQ(F("DT").AsDateTime(), 0.0);
  EXPECT_EQ(F("BCD").AsCurrency(), 0);
}

TEST_F(FieldTest, TextIsCutToTheSize) {
  F("S").SetAsString("abcdefg");
  EXPECT_EQ(F("S").AsString(), "abcde");
  EXPECT_EQ(F("S").Value().VarType(), varString);
  F("S").SetAsString("12");
  EXPECT_EQ(F("S").AsInteger(), 12);
  // A text field stores true as the single letter T and reads it back as true.
  F("S").SetAsBoolean(true);
  EXPECT_EQ(F("S").AsString(), "T");
  EXPECT_TRUE(F("S").AsBoolean());
  // The explicit length keeps the zero byte inside the string. Bytes are cut by count, so four
  // remain: a, zero, b, c.
  F("VB").SetAsString(std::string("a\0bcdef", 7));
  EXPECT_EQ(F("VB").AsString(), std::string("a\0bc", 4));
  // Appended after what the buffer holds, for both the string field's own
  // way and the one every other kind takes.
  std::string text = "x";
  F("S").AppendAsString(text);
  F("VB").AppendAsString(text);
  EXPECT_EQ(text, std::string("xTa\0bc", 6));
  F("S").SetAsString("");
  EXPECT_FALSE(F("S").IsNull());  // an empty text is a value for a text field
}

TEST_F(FieldTest, IntegersCheckTheirRange) {
  // The value is checked before it is narrowed: 40000 does not fit 16 signed bits and would
  // otherwise turn into a different number.
  EXPECT_EQ(Error([&] { F("SI").SetAsInteger(40000); }),
            "40000 is not a valid value for field 'SI'. The allowed range is -32768 to 32767");
  EXPECT_EQ(Error([&] { F("W").SetAsInteger(-1); }),
            "-1 is not a valid value for field 'W'. The allowed range is 0 to 65535");
  EXPECT_EQ(Error([&] { F("I").SetAsString("x1"); }),
            "'x1' is not a valid integer value for field 'I'");
  F("SI").SetAsInteger(-32768);
  F("W").SetAsInteger(65535);
  F("I").SetAsFloat(2.5);
  EXPECT_EQ(F("SI").AsInteger(), -32768);
  EXPECT_EQ(F("W").AsString(), "65535");
  EXPECT_EQ(F("I").AsInteger(), 2);
  EXPECT_EQ(F("I").Value().VarType(), varInteger);
  // Empty text clears a number field, whereas a text field keeps it as a value.
  F("I").SetAsString("");
  EXPECT_TRUE(F("I").IsNull());

  // 2 to the power of 40 fits 64 bits but not 32, so AsInteger raises rather than dropping the
  // upper bits.
  F("L").SetAsLargeInt(int64_t{1} << 40);
  EXPECT_EQ(F("L").AsString(), "1099511627776");
  EXPECT_EQ(F("L").Value().VarType(), varInt64);
  EXPECT_THROW(F("L").AsInteger(), EDatabaseError);
  // The smallest 64-bit number has no positive counterpart, so reading the digits first and
  // negating afterwards would overflow.
  F("L").SetValue(Variant("-9223372036854775808"));
  EXPECT_EQ(F("L").AsLargeInt(), INT64_MIN);
}

TEST_F(FieldTest, FloatsAndDecimals) {
  F("F").SetAsString("2.5");
  EXPECT_EQ(F("F").AsString(), "2.5");
  EXPECT_EQ(F("F").AsInteger(), 2);
  // AsCurrency returns an integer in ten-thousandths: 2.5 is 25000.
  EXPECT_EQ(F("F").AsCurrency(), 25000);
  EXPECT_EQ(Error([&] { F("F").SetAsString("2,5"); }),
            "'2,5' is not a valid floating point value for field 'F'");

  // 1.23456 is 12345.6 ten-thousandths and rounds to 12346, so the text reads back as 1.2346.
  F("BCD").SetAsString("1.23456");  // currency: four decimals
  EXPECT_EQ(F("BCD").AsCurrency(), 12346);
  EXPECT_EQ(F("BCD").AsString(), "1.2346");
  EXPECT_EQ(F("BCD").Value().VarType(), varCurrency);
  F("BCD").SetAsFloat(-0.5);
  EXPECT_EQ(F("BCD").AsFloat(), -0.5);

  // These 31 digits exceed what a double can hold, so they survive only if the value stays decimal
  // all the way.
  const char* long_value = "123456789012345678901234567890.5";
  F("FMT").SetAsString(long_value);
  EXPECT_EQ(F("FMT").AsString(), long_value);
  EXPECT_EQ(F("FMT").Value().VarType(), varFMTBcd);
  EXPECT_EQ(BcdToStr(F("FMT").AsBCD()), long_value);
  F("FMT").SetValue(Variant(0.1));
  EXPECT_EQ(F("FMT").AsString(), "0.1");
  EXPECT_EQ(Error([&] { F("FMT").SetAsString("one"); }),
            "'one' is not a valid floating point value for field 'FMT'");
}

TEST_F(FieldTest, Booleans) {
  F("B").SetAsString("t");
  EXPECT_TRUE(F("B").AsBoolean());
  EXPECT_EQ(F("B").AsString(), "True");
  int16_t native = 0;
  // The raw form of a boolean is 16 bits wide with true as -1, so the buffer must be an int16_t.
  ASSERT_TRUE(F("B").GetData(&native));
  EXPECT_EQ(native, -1);
  // A beginning of the word is enough, in either case: "t" for true, "FA" for false.
  F("B").SetAsString("FA");
  EXPECT_EQ(F("B").Value().VarType(), varBoolean);
  EXPECT_FALSE(F("B").AsBoolean());
  EXPECT_EQ(Error([&] { F("B").SetAsString("maybe"); }),
            "'maybe' is not a valid boolean value for field 'B'");
  EXPECT_EQ(Error([&] { F("B").AsInteger(); }), "Cannot access field 'B' as type Integer");
}

TEST_F(FieldTest, DatesAndTimesUseTimeStamps) {
  TDateTime leap_noon = EncodeDate(2024, 2, 29) + 0.5;
  // A date field drops the time. Its raw form is a 32-bit day number as in a time stamp: 45351
  // plus DateDelta.
  F("D").SetAsDateTime(leap_noon);
  EXPECT_EQ(F("D").AsDateTime(), EncodeDate(2024, 2, 29));
  int32_t day = 0;
  ASSERT_TRUE(F("D").GetData(&day));
  EXPECT_EQ(day, DateDelta + static_cast<int32_t>(EncodeDate(2024, 2, 29)));
  EXPECT_EQ(F("D").AsString(), "2024-02-29");

  // A time field drops the day instead and stores milliseconds since midnight: 0.25 of a day is
  // 21,600,000.
  F("T").SetAsDateTime(1.25);
  EXPECT_EQ(F("T").AsDateTime(), 0.25);
  int32_t msecs = 0;
  ASSERT_TRUE(F("T").GetData(&msecs));
  EXPECT_EQ(msecs, 6 * 3600 * 1000);
  EXPECT_EQ(F("T").AsString(), "06:00:00");

  F("DT").SetAsDateTime(-1.25);  // 1899-12-29 06:00
  EXPECT_EQ(F("DT").AsDateTime(), -1.25);
  EXPECT_EQ(F("DT").AsString(), "1899-12-29 06:00:00");
  EXPECT_EQ(F("DT").Value().VarType(), varDate);
  F("DT").SetAsString("2024-01-02 03:04");
  EXPECT_EQ(F("DT").AsString(), "2024-01-02 03:04:00");
  EXPECT_THROW(F("DT").SetAsString("2024-02-30"), EConvertError);
}

TEST_F(FieldTest, VariantsSetAndClear) {
  F("I").SetValue(Variant("5"));
  EXPECT_EQ(F("I").AsInteger(), 5);
  F("I").SetValue(Variant::Null());
  EXPECT_TRUE(F("I").IsNull());
  F("S").SetValue(Variant(1.5));
  EXPECT_EQ(F("S").AsString(), "1.5");
  F("S").Clear();
  EXPECT_TRUE(F("S").IsNull());
  // The conversion fails in the Variant, so its own error comes out, not the field's message about
  // an invalid integer.
  EXPECT_THROW(F("I").SetValue(Variant("five")), EVariantTypeCastError);
}

TEST_F(FieldTest, BlobsNeedTheDataSetsStream) {
  EXPECT_EQ(Error([&] { F("M").AsString(); }), "Cannot access field 'M' as type Blob");
}

TEST_F(FieldTest, ChangesAreSignalled) {
  int changes = 0;
  F("I").OnChange = [&](TField& field) {
    ++changes;
    EXPECT_EQ(field.FieldName(), "I");
  };
  // Append alone does not count as a change; the first assignment does, and it calls OnChange
  // once.
  EXPECT_FALSE(ds_.Modified());
  F("I").SetAsInteger(1);
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(ds_.Modified());
}

}  // namespace
}  // namespace vcl
