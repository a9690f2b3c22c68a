// Values that do not fit their host variable fail the call with -158; they
// are never wrapped or cast out of range.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#include "sqlany/tests/sqlany_client.h"

namespace sqlany_test {
namespace {

using HostVariableRangeTest = ConnectedTest;

// The value as its host type holds it, as text ("" unless the fetch worked).
std::string Stored(const SQLVAR& var) {
  const void* d = var.sqldata;
  switch (SQLTYPE_CODE(var.sqltype)) {
    case SQLTYPE_INT:
      return std::to_string(*static_cast<const int32_t*>(d));
    case SQLTYPE_SMALLINT:
      return std::to_string(*static_cast<const int16_t*>(d));
    // The signed 8-bit type is why -128 fits and 128 does not in the cases below. to_string widens
    // the value to int, so it comes out as digits and not as a character.
    case SQLTYPE_TINYINT:
      return std::to_string(*static_cast<const int8_t*>(d));
    case SQLTYPE_BIGINT:
      return std::to_string(*static_cast<const int64_t*>(d));
    case SQLTYPE_UNSINT:
      return std::to_string(*static_cast<const uint32_t*>(d));
    case SQLTYPE_UNSSMALLINT:
      return std::to_string(*static_cast<const uint16_t*>(d));
    case SQLTYPE_UNSBIGINT:
      return std::to_string(*static_cast<const uint64_t*>(d));
    case SQLTYPE_FLOAT:
      // to_string writes six decimals, so a stored 0.5 is compared as "0.500000".
      return std::to_string(*static_cast<const float*>(d));
  }
  // A type without a case above gives a text that matches no expected value, so the comparison
  // fails visibly.
  return "?";
}

// Each expression is prepared as a one-column select and fetched into the same descriptor, whose
// type is set anew for each case. The cases sit on both sides of the limits: 2147483647 fits an
// int and 2147483648 does not, while fractions are cut toward zero, so -12.9 gives -12.
TEST_F(HostVariableRangeTest, FetchedValuesMustFitTheirHostType) {
  struct Case {
    const char* value;  // an SQL expression
    int16_t type;
    // 0 when the value fits, -158 when it is out of range, -157 when the text is no number at all,
    // as with 'abc'.
    int code;
    // Compared only when code is 0, so it stays empty for the failing cases.
    const char* stored;
  } cases[] = {
      {"5000000000", SQLTYPE_INT, -158, ""},
      {"-1e30", SQLTYPE_INT, -158, ""},
      {"2147483648", SQLTYPE_INT, -158, ""},
      {"2147483647", SQLTYPE_INT, 0, "2147483647"},
      {"-2147483648", SQLTYPE_INT, 0, "-2147483648"},
      {"12.9", SQLTYPE_INT, 0, "12"},
      {"-12.9", SQLTYPE_INT, 0, "-12"},
      {"'42'", SQLTYPE_INT, 0, "42"},
      {"'5000000000'", SQLTYPE_INT, -158, ""},
      {"'abc'", SQLTYPE_INT, -157, ""},
      {"1e999", SQLTYPE_INT, -158, ""},  // an infinity
      {"32768", SQLTYPE_SMALLINT, -158, ""},
      {"-32768", SQLTYPE_SMALLINT, 0, "-32768"},
      {"128", SQLTYPE_TINYINT, -158, ""},
      {"-128", SQLTYPE_TINYINT, 0, "-128"},
      {"9.3e18", SQLTYPE_BIGINT, -158, ""},
      {"-9223372036854775808", SQLTYPE_BIGINT, 0, "-9223372036854775808"},
      {"-1", SQLTYPE_UNSINT, -158, ""},
      {"4294967295", SQLTYPE_UNSINT, 0, "4294967295"},
      {"65536", SQLTYPE_UNSSMALLINT, -158, ""},
      {"-1", SQLTYPE_UNSBIGINT, -158, ""},
      {"'18446744073709551615'", SQLTYPE_UNSBIGINT, 0, "18446744073709551615"},
      {"'18446744073709551616'", SQLTYPE_UNSBIGINT, -158, ""},
      {"1e39", SQLTYPE_FLOAT, -158, ""},
      {"-1e39", SQLTYPE_FLOAT, -158, ""},
      {"0.5", SQLTYPE_FLOAT, 0, "0.500000"},
  };
  SQLDA* da = alloc_sqlda(1);
  da->sqld = 1;
  for (const Case& c : cases) {
    short number = c_.Prepare(std::string("select ") + c.value);
    ASSERT_EQ(c_.ca.sqlcode, 0) << c.value << ": " << c_.Message();
    da->sqlvar[0].sqltype = c.type;
    // Eight bytes hold the widest type in the table, the 64-bit integers.
    da->sqlvar[0].sqllen = 8;
    ASSERT_NE(fill_sqlda(da), nullptr);
    dbpp_select(&c_.ca, nullptr, nullptr, &number, nullptr, da);
    EXPECT_EQ(c_.ca.sqlcode, c.code) << c.value << " into " << c.type << ": " << c_.Message();
    if (c.code == -158) {
      // The message must end with this phrase, which is 29 characters long. "Value 5000000000 out
      // of range for destination" has 45, so the phrase is found at 16, which is 45 - 29.
      EXPECT_EQ(c_.Message().find(" out of range for destination"), c_.Message().size() - 29)
          << c_.Message();
    }
    if (c.code == 0) {
      EXPECT_EQ(Stored(da->sqlvar[0]), c.stored) << c.value;
    }
    c_.Drop(number);
  }
  free_filled_sqlda(da);
}

// The same range check reached through a cursor, with a row in which neither column fits its
// 32-bit variable.
TEST_F(HostVariableRangeTest, TwoIntegersThatDoNotFitFailTheFetch) {
  ASSERT_EQ(c_.Exec("create table big (a bigint, b double); insert into big values "
                    "(5000000000, -1e30)"),
            0);
  short number = c_.Prepare("select a, b from big");
  SQLDA* da = alloc_sqlda(2);
  da->sqld = 2;
  for (int i = 0; i < 2; ++i) {
    da->sqlvar[i].sqltype = SQLTYPE_INT;
    da->sqlvar[i].sqllen = 4;
  }
  fill_sqlda(da);
  char cursor[] = "big_cursor";
  dbpp_open(&c_.ca, cursor, nullptr, nullptr, &number, nullptr, 0, 0, 0);
  // The cursor has just been opened, so one step forward lands on the only row.
  dbpp_fetch(&c_.ca, cursor, SQLANY_FETCH_RELATIVE, 1, da, 0, 0);
  EXPECT_EQ(c_.ca.sqlcode, -158);
  // The error names the first column's value, although -1e30 in the second does not fit either.
  EXPECT_EQ(c_.Message(), "Value 5000000000 out of range for destination");
  dbpp_close(&c_.ca, cursor);
  free_filled_sqlda(da);
  c_.Drop(number);
}

// The other direction: a double host variable set into an integer
// connection variable.
TEST_F(HostVariableRangeTest, InputDoublesMustFitAnIntegerVariable) {
  ASSERT_EQ(c_.Exec("create variable v int"), 0);
  short number = c_.Prepare("set v = ?");
  SQLDA* in = alloc_sqlda(1);
  in->sqld = 1;
  in->sqlvar[0].sqltype = SQLTYPE_DOUBLE;
  in->sqlvar[0].sqllen = 8;
  fill_sqlda(in);
  *in->sqlvar[0].sqlind = 0;
  // The first two lie outside even 64 bits, whose lowest value is about -9.22e18. The value that
  // fits comes last because the select after the loop expects its whole part, 12.
  const std::pair<double, int> cases[] = {{1e30, -158}, {-9.3e18, -158}, {12.7, 0}};
  for (const auto& [value, code] : cases) {
    std::memcpy(in->sqlvar[0].sqldata, &value, sizeof value);
    dbpp_execute_into(&c_.ca, nullptr, nullptr, &number, in, nullptr);
    EXPECT_EQ(c_.ca.sqlcode, code) << value << ": " << c_.Message();
  }
  EXPECT_EQ(c_.Scalar("select v"), "12");
  free_filled_sqlda(in);
  c_.Drop(number);
}

// A length word of a varchar host variable that claims more than the
// variable holds reads only what it holds.
TEST_F(HostVariableRangeTest, InputLengthWordStaysInsideItsVariable) {
  short number = c_.Prepare("select ?");
  SQLDA* in = alloc_sqlda(1);
  in->sqld = 1;
  in->sqlvar[0].sqltype = SQLTYPE_VARCHAR;
  SQLDA* out = alloc_sqlda(1);
  out->sqld = 1;
  out->sqlvar[0].sqltype = SQLTYPE_STRING;
  out->sqlvar[0].sqllen = 100;
  fill_sqlda(out);
  // sqllen counts the two-byte length word too: 5 leaves room for three characters, 2 for none,
  // and 0 and -7 not even for the word itself, which must read as an empty string.
  const std::pair<int16_t, const char*> cases[] = {{5, "abc"}, {2, ""}, {0, ""}, {-7, ""}};
  for (const auto& [sqllen, read] : cases) {
    in->sqlvar[0].sqllen = sqllen;
    ASSERT_NE(fill_sqlda(in), nullptr);
    auto* text = static_cast<SQLANY_VARCHAR*>(in->sqlvar[0].sqldata);
    // Larger than the room in every case, so the result can only come from sqllen.
    text->len = 1000;
    // Copies just what fits. Without the max, -7 would give -9, which turns into a huge size when
    // passed to memcpy.
    std::memcpy(text->array, "abc", std::max(sqllen - 2, 0));
    *in->sqlvar[0].sqlind = 0;
    dbpp_select(&c_.ca, nullptr, nullptr, &number, in, out);
    EXPECT_EQ(c_.ca.sqlcode, 0) << c_.Message();
    EXPECT_STREQ(static_cast<char*>(out->sqlvar[0].sqldata), read) << sqllen;
  }
  free_filled_sqlda(in);
  free_filled_sqlda(out);
  c_.Drop(number);
}

// Long input values (456/528) carry their length in the structure, so they
// are not held to a 16-bit length; the stored length never reads past the
// array.
TEST_F(HostVariableRangeTest, LongInputValuesTakeTheirLengthFromTheStructure) {
  // Both markers are bound to the same buffer, so one row shows the kind and the length SQLite
  // received.
  short number = c_.Prepare("select typeof(?) || ' ' || length(?)");
  SQLDA* out = alloc_sqlda(1);
  out->sqld = 1;
  out->sqlvar[0].sqltype = SQLTYPE_STRING;
  out->sqlvar[0].sqllen = 100;
  fill_sqlda(out);
  const size_t offset = offsetof(SQLANY_LONGVARCHAR, array);
  struct Case {
    int16_t type;
    // array_len is the room and stored_len the length claimed; the smaller one counts. 70000 of
    // 100000 reads 70000, and 100000 claimed in an array of 10 reads 10.
    uint32_t array_len, stored_len;
    const char* read;
  } cases[] = {{SQLTYPE_LONGBINARY, 100000, 100000, "blob 100000"},
               {SQLTYPE_LONGVARCHAR, 100000, 70000, "text 70000"},
               {SQLTYPE_LONGBINARY, 10, 100000, "blob 10"},
               {SQLTYPE_LONGVARCHAR, 0, 0, "text 0"}};
  for (const Case& c : cases) {
    // Header and array share one block filled with 'x'; the three length fields then overwrite the
    // header part.
    std::string buffer(offset + c.array_len, 'x');
    auto* value = reinterpret_cast<SQLANY_LONGVARCHAR*>(buffer.data());
    value->array_len = c.array_len;
    value->stored_len = c.stored_len;
    value->untrunc_len = 0;
    SQLDA* in = alloc_sqlda(2);
    in->sqld = 2;
    for (int i = 0; i < 2; ++i) {
      // sqllen is left unset on purpose here, since the length comes from the structure.
      in->sqlvar[i].sqltype = c.type;
      in->sqlvar[i].sqldata = buffer.data();
    }
    dbpp_select(&c_.ca, nullptr, nullptr, &number, in, out);
    EXPECT_EQ(c_.ca.sqlcode, 0) << c_.Message();
    EXPECT_STREQ(static_cast<char*>(out->sqlvar[0].sqldata), c.read);
    // Frees the descriptor alone: sqldata points into the string, which owns that memory, so
    // free_filled_sqlda would be wrong here.
    free_sqlda(in);
  }
  free_filled_sqlda(out);
  c_.Drop(number);
}

}  // namespace
}  // namespace sqlany_test
