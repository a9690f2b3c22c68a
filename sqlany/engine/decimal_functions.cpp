#include "sqlany/engine/decimal_functions.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "sqlany/engine/decimal_number.h"
#include "vcl/BoundaryGuard.h"

namespace sqlany {
namespace {

std::string_view TextOf(const void* data, int size) {
  return std::string_view(static_cast<const char*>(data), static_cast<size_t>(std::max(size, 0)));
}

// Decimal texts by value, before every other text; those by their bytes.
// SQLite needs a total order that never fails: nothing here allocates.
int CollateDecimal(void*, int size_a, const void* a, int size_b, const void* b) {
  DecimalParts x, y;
  const bool is_x = SplitDecimal(TextOf(a, size_a), &x);
  const bool is_y = SplitDecimal(TextOf(b, size_b), &y);
  if (is_x && is_y) return CompareDecimal(x, y);
  if (is_x != is_y) return is_x ? -1 : 1;
  const int c = std::memcmp(a, b, static_cast<size_t>(std::min(size_a, size_b)));
  if (c != 0) return c;
  return size_a < size_b ? -1 : size_a > size_b ? 1 : 0;
}

// The state of one sum() or avg(), in SQLite's zeroed aggregate memory
// (aligned for 8 bytes only: the 128-bit sum is copied in and out).
struct Sum {
  unsigned char integers[16];  // the integer values, a __int128
  double reals;           // doubles, and texts that are no decimal text
  DecimalNumber* exact;   // the decimal texts; nullptr until one comes
  int64_t count;          // values that are not NULL
  int scale;              // the largest scale of the decimal texts
  bool approximate;       // a double (or such a text) came
};

__int128 Integers(const Sum& sum) {
  __int128 value;
  std::memcpy(&value, sum.integers, sizeof value);
  return value;
}

void Integers(Sum& sum, __int128 value) { std::memcpy(sum.integers, &value, sizeof value); }

template <typename Body>
void Guarded(sqlite3_context* ctx, Body&& body) {
  vcl::CatchAll(body, [ctx](const char* what) { sqlite3_result_error(ctx, what, -1); });
}

// Adds (sign 1) or takes away (sign -1, a window's inverse) one value.
void Add(sqlite3_context* ctx, sqlite3_value* value, int sign) {
  Guarded(ctx, [&] {
    auto* sum = static_cast<Sum*>(sqlite3_aggregate_context(ctx, sizeof(Sum)));
    if (!sum) return sqlite3_result_error_nomem(ctx);
    const int type = sqlite3_value_type(value);
    if (type == SQLITE_NULL) return;
    sum->count += sign;
    if (type == SQLITE_INTEGER) {
      Integers(*sum, Integers(*sum) + static_cast<__int128>(sign) * sqlite3_value_int64(value));
      return;
    }
    DecimalNumber number;
    if (type == SQLITE_TEXT &&
        ParseDecimal(TextOf(sqlite3_value_text(value), sqlite3_value_bytes(value)), &number)) {
      if (!sum->exact) sum->exact = new DecimalNumber();
      *sum->exact = AddDecimal(*sum->exact, sign > 0 ? number : NegateDecimal(number));
      sum->scale = std::max(sum->scale, number.scale);
      return;
    }
    sum->reals += sign * sqlite3_value_double(value);
    sum->approximate = true;
  });
}

DecimalNumber FromInt128(__int128 value) {
  unsigned __int128 magnitude = value < 0 ? -static_cast<unsigned __int128>(value)
                                          : static_cast<unsigned __int128>(value);
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
    magnitude /= 10;
  } while (magnitude != 0);
  DecimalNumber n;
  ParseDecimal((value < 0 ? "-" : "") + digits, &n);
  return n;
}

bool FitsInteger(__int128 value) { return value >= INT64_MIN && value <= INT64_MAX; }

double AsDouble(const Sum& sum) {
  double total = sum.reals + static_cast<double>(Integers(sum));
  if (sum.exact) total += std::strtod(DecimalText(*sum.exact).c_str(), nullptr);
  return total;
}

void ResultText(sqlite3_context* ctx, const DecimalNumber& n) {
  const std::string text = DecimalText(n);
  sqlite3_result_text(ctx, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void SumResult(sqlite3_context* ctx, const Sum& sum) {
  if (sum.count <= 0) return sqlite3_result_null(ctx);
  if (sum.approximate) return sqlite3_result_double(ctx, AsDouble(sum));
  if (!sum.exact) {
    if (!FitsInteger(Integers(sum))) return sqlite3_result_error(ctx, "integer overflow", -1);
    return sqlite3_result_int64(ctx, static_cast<int64_t>(Integers(sum)));
  }
  const DecimalNumber total = AddDecimal(*sum.exact, FromInt128(Integers(sum)));
  int64_t whole = 0;
  if (total.scale == 0 && DecimalToInteger(total, &whole)) return sqlite3_result_int64(ctx, whole);
  ResultText(ctx, total);
}

void AvgResult(sqlite3_context* ctx, const Sum& sum) {
  if (sum.count <= 0) return sqlite3_result_null(ctx);
  if (sum.approximate || !sum.exact)
    return sqlite3_result_double(ctx, AsDouble(sum) / static_cast<double>(sum.count));
  const DecimalNumber total = AddDecimal(*sum.exact, FromInt128(Integers(sum)));
  ResultText(ctx, TrimDecimal(DivideDecimal(total, sum.count, sum.scale + 6), sum.scale));
}

template <void (*Result)(sqlite3_context*, const Sum&)>
void CurrentValue(sqlite3_context* ctx) {
  Guarded(ctx, [&] {
    auto* sum = static_cast<Sum*>(sqlite3_aggregate_context(ctx, 0));
    if (!sum) return sqlite3_result_null(ctx);
    Result(ctx, *sum);
  });
}

// SQLite calls it once for every state it made, also when the statement
// failed or was reset.
template <void (*Result)(sqlite3_context*, const Sum&)>
void Final(sqlite3_context* ctx) {
  CurrentValue<Result>(ctx);
  auto* sum = static_cast<Sum*>(sqlite3_aggregate_context(ctx, 0));
  if (sum) {
    delete sum->exact;
    sum->exact = nullptr;
  }
}

void Step(sqlite3_context* ctx, int, sqlite3_value** argv) { Add(ctx, argv[0], 1); }
void Inverse(sqlite3_context* ctx, int, sqlite3_value** argv) { Add(ctx, argv[0], -1); }

}  // namespace

int RegisterDecimalFunctions(sqlite3* db) {
  int rc = sqlite3_create_collation_v2(db, kDecimalCollation, SQLITE_UTF8, nullptr, CollateDecimal,
                                       nullptr);
  const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  if (rc == SQLITE_OK)
    rc = sqlite3_create_window_function(db, "sum", 1, flags, nullptr, Step, Final<SumResult>,
                                        CurrentValue<SumResult>, Inverse, nullptr);
  if (rc == SQLITE_OK)
    rc = sqlite3_create_window_function(db, "avg", 1, flags, nullptr, Step, Final<AvgResult>,
                                        CurrentValue<AvgResult>, Inverse, nullptr);
  return rc;
}

}  // namespace sqlany
