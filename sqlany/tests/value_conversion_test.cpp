// Packed decimals, the date-time structure and numbers as text, in both
// directions: what a fetch writes into host variables of these types for
// integer, real and text values, and what such host variables give as
// input.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sqlany/tests/sqlany_client.h"

namespace sqlany_test {
namespace {

using ValueConversionTest = ConnectedTest;

// A packed decimal as text: "+" or "-", then every digit nibble.
std::string Unpack(const void* data, int precision) {
  const auto* in = static_cast<const unsigned char*>(data);
  int bytes = precision / 2 + 1;
  std::string digits;
  for (int i = 0; i < bytes * 2 - 1; ++i)
    digits.push_back(static_cast<char>('0' + ((i % 2 == 0) ? in[i / 2] >> 4 : in[i / 2] & 15)));
  return ((in[bytes - 1] & 15) == 13 ? "-" : "+") + digits;
}

// Fetches "select <expr>" into one host variable of type and length.
class OneValue {
 public:
  OneValue(Client& c, const std::string& expr, int16_t type, int16_t length) : c_(c) {
    number_ = c.Prepare("select " + expr);
    da_ = FilledDescriptor(1, static_cast<int16_t>(type | 1), length);
    dbpp_select(&c.ca, nullptr, nullptr, &number_, nullptr, da_);
    code = c.ca.sqlcode;
  }
  ~OneValue() {
    free_filled_sqlda(da_);
    c_.Drop(number_);
  }
  const SQLVAR& var() const { return da_->sqlvar[0]; }

  int code = 0;

 private:
  Client& c_;
  short number_ = 0;
  SQLDA* da_ = nullptr;
};

TEST_F(ValueConversionTest, FetchIntoPackedDecimal) {
  struct Case {
    const char* expr;
    int precision, scale;
    int code;
    const char* packed;  // as Unpack shows it
  } cases[] = {
      {"123.456", 10, 2, 0, "+00000012346"},   // a real is rounded to the scale
      {"'123.456'", 10, 2, 0, "+00000012345"},  // a text is cut
      {"0.125", 5, 2, 0, "+00012"},            // exactly half: to even
      {"0.135", 5, 2, 0, "+00014"},
      {"-0.001", 5, 2, 0, "+00000"},           // a negative zero is zero
      {"42", 10, 2, 0, "+00000004200"},
      {"-7", 5, 0, 0, "-00007"},
      {"'  -12.5'", 6, 2, 0, "-0001250"},
      {"'+3'", 4, 1, 0, "+00030"},
      {"'.5'", 3, 2, 0, "+050"},
      {"'5.'", 3, 2, 0, "+500"},
      {"'000000000000000000001.5'", 3, 1, 0, "+015"},
      {"99999999.99", 10, 2, 0, "+09999999999"},
      // The largest decimals packed in one word, and the smallest beyond it.
      {"'-999999999999.999'", 15, 3, 0, "-999999999999999"},
      {"'-1234567890123.4'", 14, 1, 0, "-012345678901234"},
      {"'12.5'", 15, 15, -158, ""},
      {"'0.000000000000001'", 15, 15, 0, "+000000000000001"},
      {"'-1234567890123.456'", 16, 3, 0, "-01234567890123456"},
      {"1234.5", 5, 2, -158, ""},
      {"12345678901", 10, 2, -158, ""},
      {"1e20", 10, 2, -158, ""},
      {"'1.5e2'", 5, 2, 0, "+15000"},          // as SQLite writes large doubles
      {"'1.0e+20'", 10, 2, -158, ""},
      {"'abc'", 5, 2, -157, ""},
      {"'1e'", 5, 2, -157, ""},
      {"''", 5, 2, -157, ""},
      {"'1.2.3'", 5, 2, -157, ""},
      {"'-'", 5, 2, -157, ""},
      {"'12a'", 5, 2, -157, ""},
      {"'1.5 '", 5, 2, 0, "+00150"},
      {"'- 1'", 5, 2, -157, ""},
  };
  for (const Case& c : cases) {
    OneValue v(c_, c.expr, SQLTYPE_DECIMAL, static_cast<int16_t>(c.precision + 256 * c.scale));
    EXPECT_EQ(v.code, c.code) << c.expr << ": " << c_.Message();
    if (c.code == 0) {
      EXPECT_EQ(Unpack(v.var().sqldata, c.precision), c.packed) << c.expr;
    }
  }
}

// A decimal text without exponent is packed straight from its digits; the
// same value written with an exponent goes through the exact number. Both
// must give the same bytes and the same errors.
TEST_F(ValueConversionTest, DecimalTextPackedAsTheSameValueWithAnExponent) {
  const char* texts[] = {"0",      "-0",     "0.00",        "-0.001",     "123.45",
                         "123.456", "-123.459", "007.50",   ".5",         "-.05",
                         "5.",     "99999999.99", "100000000", "-99999.999", "+42",
                         "000",    "0.0000005",   "12345678901234567890.5",
                         "-999999999999.999", "999999999999999", "1000000000000000",
                         "-123456789012.3456789", "0000000000000000000000000000012.5",
                         "0.1234567890123456789012345678901234567890"};
  const std::pair<int, int> types[] = {{10, 2}, {5, 0},  {6, 4},  {3, 3},   {1, 0},
                                       {30, 10}, {15, 3}, {16, 3}, {15, 0}, {14, 14}};
  for (const char* text : texts) {
    // sign, whole digits, fraction digits -> sign whole fraction "0e-" (fraction digits + 1)
    std::string t = text, sign;
    if (t[0] == '-' || t[0] == '+') sign = t.substr(0, 1), t.erase(0, 1);
    const size_t point = t.find('.');
    const std::string fraction = point == std::string::npos ? "" : t.substr(point + 1);
    const std::string exponent_form = sign + t.substr(0, point) + fraction + "0e-" +
                                      std::to_string(fraction.size() + 1);
    for (const auto& [precision, scale] : types) {
      const auto length = static_cast<int16_t>(precision + 256 * scale);
      OneValue plain(c_, std::string("'") + text + "'", SQLTYPE_DECIMAL, length);
      OneValue exact(c_, "'" + exponent_form + "'", SQLTYPE_DECIMAL, length);
      const std::string what = std::string(text) + " as " + exponent_form + " into (" +
                               std::to_string(precision) + "," + std::to_string(scale) + ")";
      ASSERT_EQ(plain.code, exact.code) << what;
      if (plain.code == 0) {
        EXPECT_EQ(Unpack(plain.var().sqldata, precision), Unpack(exact.var().sqldata, precision))
            << what;
      }
    }
  }
}

TEST_F(ValueConversionTest, FetchIntoDateTimeStructure) {
  struct Case {
    const char* expr;
    int code;
    int year, month, day, hour, minute, second, micro, week_day, year_day;
  } cases[] = {
      {"'2024-02-29 13:14:15'", 0, 2024, 1, 29, 13, 14, 15, 0, 4, 60},
      {"'2024-02-29T13:14:15.123456789'", 0, 2024, 1, 29, 13, 14, 15, 123456, 4, 60},
      {"'2024-12-31 23:59:59.5'", 0, 2024, 11, 31, 23, 59, 59, 500000, 2, 366},
      {"'2023-02-30'", 0, 2023, 1, 30, 0, 0, 0, 0, 4, 61},  // day of week and year of Mar 2
      {"'1899-12-29 06:00'", 0, 1899, 11, 29, 6, 0, 0, 0, 5, 363},
      {"'0000-01-01'", 0, 0, 0, 1, 0, 0, 0, 0, 6, 1},
      {"'12:34:56'", 0, 1900, 0, 1, 12, 34, 56, 0, 1, 1},
      {"' 2024-1-5 7:8:9'", 0, 2024, 0, 5, 7, 8, 9, 0, 5, 5},
      {"'2024-01-01 10:00:00xyz'", 0, 2024, 0, 1, 10, 0, 0, 0, 1, 1},
      {"'2024-13-01'", -157, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {"'2024-01-01 24:00'", -157, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {"'2024-01-01garbage'", -157, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {"20240101", -157, 0, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    OneValue v(c_, c.expr, SQLTYPE_DATETIME_STRUCT, 14);
    EXPECT_EQ(v.code, c.code) << c.expr << ": " << c_.Message();
    if (c.code != 0) continue;
    SQLANY_DATETIME dt;
    std::memcpy(&dt, v.var().sqldata, sizeof dt);
    EXPECT_EQ(dt.year, c.year) << c.expr;
    EXPECT_EQ(dt.month, c.month) << c.expr;
    EXPECT_EQ(dt.day, c.day) << c.expr;
    EXPECT_EQ(dt.hour, c.hour) << c.expr;
    EXPECT_EQ(dt.minute, c.minute) << c.expr;
    EXPECT_EQ(dt.second, c.second) << c.expr;
    uint32_t micro = dt.microsecond;  // a packed field: no reference to it
    EXPECT_EQ(micro, static_cast<uint32_t>(c.micro)) << c.expr;
    EXPECT_EQ(dt.day_of_week, c.week_day) << c.expr;
    EXPECT_EQ(dt.day_of_year, c.year_day) << c.expr;
  }
}

// A time stamp in its stored form is read at fixed places; the same text
// after a blank takes the general reading. Both must fill every field
// alike, and refuse the same texts.
TEST_F(ValueConversionTest, StoredTimeStampReadAsTheSameTextAfterABlank) {
  const char* texts[] = {
      "2024-02-29 13:14:15",        "2024-02-29T13:14:15.123456789", "2000-02-29 00:00:00.0",
      "1900-03-01 23:59:59.999999", "2100-12-31 12:00:00.000",      "2023-04-31 06:07:08.5",
      "2023-02-31 01:02:03",        "0000-01-01 00:00:00",          "9999-12-31 23:59:60.000001",
      "2024-01-01 10:00:00.",       "1970-01-01 00:00:00.1234567",  "2024-00-10 10:00:00",
      "2024-13-10 10:00:00",        "2024-01-00 10:00:00",          "2024-01-32 10:00:00",
      "2024-01-01 24:00:00",        "2024-01-01 10:60:00",          "2024-01-01 10:00:61",
      "2024-0a-01 10:00:00",        "2024-01-01 10:00:00.12x",      "2024-01-01 10:00:0"};
  for (const char* text : texts) {
    OneValue stored(c_, std::string("'") + text + "'", SQLTYPE_DATETIME_STRUCT, 14);
    OneValue general(c_, std::string("' ") + text + "'", SQLTYPE_DATETIME_STRUCT, 14);
    ASSERT_EQ(stored.code, general.code) << text;
    if (stored.code == 0) {
      EXPECT_EQ(
          std::memcmp(stored.var().sqldata, general.var().sqldata, sizeof(SQLANY_DATETIME)), 0)
          << text;
    }
  }
}

TEST_F(ValueConversionTest, NumbersFetchedAsText) {
  const std::pair<const char*, const char*> cases[] = {
      {"12", "12"},          {"-9223372036854775807 - 1", "-9223372036854775808"},
      {"1.5", "1.5"},        {"0.1 + 0.2", "0.3"},
      {"1e100", "1e+100"},   {"x'414243'", "ABC"},
  };
  for (const auto& [expr, text] : cases) {
    OneValue varchar(c_, expr, SQLTYPE_VARCHAR, 43);
    ASSERT_EQ(varchar.code, 0) << expr << ": " << c_.Message();
    const auto* v = static_cast<const SQLANY_VARCHAR*>(varchar.var().sqldata);
    EXPECT_EQ(std::string(v->array, v->len), text) << expr;
    OneValue string(c_, expr, SQLTYPE_STRING, 43);
    EXPECT_STREQ(static_cast<const char*>(string.var().sqldata), text) << expr;
  }
}

// Host variables of these types as input, read back as text.
TEST_F(ValueConversionTest, PackedDecimalAndDateTimeInput) {
  short number = c_.Prepare("select ?");
  SQLDA* out = FilledDescriptor(1, SQLTYPE_STRING | 1, 100);
  SQLDA* in = alloc_sqlda(1);
  in->sqld = 1;
  auto read = [&]() -> std::string {
    *in->sqlvar[0].sqlind = 0;
    dbpp_select(&c_.ca, nullptr, nullptr, &number, in, out);
    if (c_.ca.sqlcode != 0) return "error " + std::to_string(c_.ca.sqlcode);
    return static_cast<const char*>(out->sqlvar[0].sqldata);
  };
  struct Decimal {
    int precision, scale;
    unsigned char packed[6];
    const char* text;
  } decimals[] = {
      {10, 2, {0x00, 0x00, 0x00, 0x12, 0x34, 0x5c}, "123.45"},
      {10, 2, {0x00, 0x00, 0x00, 0x12, 0x34, 0x5d}, "-123.45"},
      {5, 0, {0x00, 0x04, 0x2c}, "42"},
      {5, 2, {0x00, 0x00, 0x0c}, "0.00"},
      {3, 3, {0x12, 0x3c}, "0.123"},
      {3, 0, {0x1a, 0x3c}, "error -157"},  // a nibble that is no digit
  };
  for (const Decimal& d : decimals) {
    in->sqlvar[0].sqltype = SQLTYPE_DECIMAL;
    in->sqlvar[0].sqllen = static_cast<int16_t>(d.precision + 256 * d.scale);
    ASSERT_NE(fill_sqlda(in), nullptr);
    std::memcpy(in->sqlvar[0].sqldata, d.packed, static_cast<size_t>(d.precision / 2 + 1));
    EXPECT_EQ(read(), d.text);
  }
  in->sqlvar[0].sqltype = SQLTYPE_DATETIME_STRUCT;
  in->sqlvar[0].sqllen = 14;
  ASSERT_NE(fill_sqlda(in), nullptr);
  SQLANY_DATETIME dt{};
  dt.year = 2024;
  dt.month = 1;
  dt.day = 29;
  dt.hour = 13;
  dt.minute = 4;
  dt.second = 5;
  dt.microsecond = 123456;
  std::memcpy(in->sqlvar[0].sqldata, &dt, sizeof dt);
  EXPECT_EQ(read(), "2024-02-29 13:04:05.123");
  free_filled_sqlda(in);
  free_filled_sqlda(out);
  c_.Drop(number);
}

}  // namespace
}  // namespace sqlany_test
