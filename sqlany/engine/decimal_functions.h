// What a connection needs for DECIMAL / NUMERIC columns, which hold their
// values as exact decimal text (see decimal_columns.h):
//
//   collation sa_decimal  orders decimal texts by value ("9.5" < "10",
//                         "12.5" = "12.50"), other texts after them, by
//                         their bytes. The columns declare it, so
//                         comparisons, ORDER BY, GROUP BY, DISTINCT,
//                         MIN/MAX and indexes use it.
//   sum(x), avg(x)        as SQLite's, except that decimal texts are added
//                         exactly: sum gives an integer when every value
//                         is a whole number without fraction digits and
//                         the sum fits, else the exact text with the
//                         largest scale met ("12.50" + "0.125" =
//                         "12.625"); avg gives that sum divided with six
//                         more fraction digits, rounded half away from
//                         zero, trailing zeros dropped down to the scale
//                         met. A double among the values makes the result
//                         a double, as in SQLite.
//
// Arithmetic (+ - * /) stays SQLite's: it reads decimal text as a double.
//
// A session registers these on its connection. A program that opens a
// database file with SQLite directly must register the collation before
// it compares or sorts such a column (or inserts into one that is
// indexed); without it SQLite refuses those statements.
#pragma once

struct sqlite3;

namespace sqlany {

inline constexpr char kDecimalCollation[] = "sa_decimal";

// Returns SQLite's result code of the first registration that failed.
int RegisterDecimalFunctions(sqlite3* db);

}  // namespace sqlany
