// How declared SQL types are described to the client: type code (even)
// and length, e.g. varchar(n) -> 448 / n+3, char(n) -> 452 / n+1,
// integer -> 496 / 4, timestamp -> 392, numeric(p,s) -> 484 / p+256*s
// (also as the engine declares it exactly: "numeric text(p,s)").
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "sqlany/engine/value.h"

namespace sqlany {

struct ColumnType {
  int code = 0;
  int length = 0;
};

// One result column as a describe shows it.
struct Column {
  std::string name;
  ColumnType type;
  bool nullable = true;
};

// The length of a text column whose size nobody declared (255 characters).
inline constexpr int kDefaultVarcharLength = 255 + 3;
inline constexpr int kLongLength = 32767;

// false when the text names no type this engine knows.
bool TypeFromDeclaration(std::string_view declared, ColumnType* type);
// A type that holds every value of a column of a result (used for
// expressions, where nothing was declared); value(i) is the column's value
// in row i of count rows.
ColumnType TypeFromValues(size_t count, const std::function<ValueView(size_t)>& value);

}  // namespace sqlany
