// Moving values between engine values and descriptor variables, and
// describing columns and parameters into descriptors. Type codes and
// lengths are those of sqlca.h.
#pragma once

#include <optional>
#include <vector>

#include "sqlany/engine/session.h"
#include "sqlany/sqlca.h"
#include "sqlany/engine/status.h"

namespace sqlany::client {

// Bytes of data a variable takes by its type and length: what fill_sqlda
// gives it, and what the conversions below read and write at most.
size_t StorageSize(const SQLVAR& var);

// The values of variables 0 .. sqld-1 (written over the values already in
// *values, so that a vector used again keeps its storage); an indicator
// below 0 or a NULL data address gives NULL. A length word of type 448/524 counts only up to
// the variable's capacity (sqllen - 2); a 456/528 variable holds a
// SQLANY_LONGVARCHAR whose stored length counts only up to its array_len. -157 for a type it does not know or
// a packed decimal that is none (precision below 1, scale above precision,
// a digit nibble above 9).
Status ReadInput(const SQLDA* da, std::vector<Value>* values);

// Writes row[i] into variable i for i below min(sqld, size). A NULL into a
// variable without indicator is -181; a value that is no number for a
// number type is -157, and one outside the type's range -158 (integers are
// cut toward zero, never wrapped; a float takes no finite value beyond its
// largest). *truncated tells when text was cut.
Status WriteRow(const ValueView* row, size_t size, SQLDA* da, bool* truncated);
Status WriteRow(const std::vector<Value>& row, SQLDA* da, bool* truncated);
Status WriteValue(const ValueView& value, SQLVAR* var, bool* truncated);

// Describes the first min(sqln, count) columns and sets sqld = count.
void DescribeColumns(const std::vector<Column>& columns, SQLDA* da);
// Describes the first min(sqln, size) input parameters and sets sqld =
// size: one with a type is that type (nullable) and length with
// SQLANY_DESCRIBE_PROC_IN in its indicator; one without is 460 (nullable)
// with length 0 and SQLANY_DESCRIBE_TYPE_OPEN: the caller picks its type.
void DescribeInputs(const std::vector<std::optional<ColumnType>>& types, SQLDA* da);

}  // namespace sqlany::client
