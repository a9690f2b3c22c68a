// The cursor core's column descriptions and cell sizes.
#include <algorithm>
#include <cstring>

#include "sadata/SaConsts.h"
#include "sadata/SaDsBase.h"
#include "sadata/SaException.h"
#include "sadata/SaPackedDecimal.h"
#include "vcl/FieldTypes.h"

namespace {

// Turns the descriptor filled for a result set into a list of columns, with a field type, a size
// and a place in the row buffer for each. Sizes start in IsLongVar and ValueSize, whose sign tells
// long cells from short ones; ColumnBufferSize keeps that sign, and DescribeColumns adds the sizes
// up into offsets. Field types take a separate path: SetFieldType reads the server's own type from
// sqlname.length, while ValueSize goes by the bound type in sqltype. Both have to agree on where a
// text turns long, so their limits belong together.
constexpr int32_t kLongSize = 65535;
// Both sides of the later & widen to int with their sign, so the test is non-zero exactly when the
// indicator is negative.
constexpr int16_t kIndicatorTopBit = static_cast<int16_t>(0x8000);

[[noreturn]] void RaiseUnsupportedSqlType(int type) {
  RaiseSaError(kSaValueError, SUnsupportedFieldType, {"SQLType=" + std::to_string(type)});
}

// A column is long by its bound type, by a bound length over the limit, or because the server
// calls it long even when it is bound as a short type.
bool IsLongVar(const SQLVAR& var) {
  const int type = SQLTYPE_CODE(var.sqltype);
  const int server = SQLTYPE_CODE(var.sqlname.length);
  switch (type) {
    case SQLTYPE_VARCHAR:
    case SQLTYPE_BINARY:
      // 258 is 255 bytes of value plus the 3 that SetFieldType takes off: 258 gives a string of
      // 255, 259 is long here and a blob there.
      if (var.sqllen > 258) return true;
      break;
    case SQLTYPE_FIXCHAR:
    case SQLTYPE_STRING:
      if (var.sqllen > 255) return true;
      break;
    case SQLTYPE_LONGVARCHAR:
    case SQLTYPE_LONGBINARY:
      return true;
    default:
      break;
  }
  return server == SQLTYPE_LONGVARCHAR || server == SQLTYPE_LONGBINARY;
}

// The size of the value bytes of a cell; negative for the long form.
int32_t ValueSize(const SQLVAR& var) {
  switch (SQLTYPE_CODE(var.sqltype)) {
    case SQLTYPE_DATETIME_STRUCT:
    case SQLTYPE_DOUBLE:
    case SQLTYPE_FLOAT:
    case SQLTYPE_BIGINT:
    case SQLTYPE_UNSBIGINT:
      return 8;
    case SQLTYPE_VARCHAR:
    case SQLTYPE_FIXCHAR:
    case SQLTYPE_LONGVARCHAR:
    case SQLTYPE_STRING:
    case SQLTYPE_BINARY:
    case SQLTYPE_LONGBINARY:
      // The minus sign carries the long mark to ColumnBufferSize and DescribeColumns, which have
      // no other source for it. A short VARCHAR with sqllen 23 gives 24.
      return IsLongVar(var) ? -kSaLongCellValueSize : var.sqllen + 1;
    case SQLTYPE_DECIMAL:
      // The cell holds a TBcd, not the packed digits, so the described length plays no part here.
      return static_cast<int32_t>(sizeof(vcl::TBcd));
    case SQLTYPE_INT:
    case SQLTYPE_UNSINT:
      return 4;
    case SQLTYPE_SMALLINT:
    case SQLTYPE_TINYINT:
    case SQLTYPE_UNSSMALLINT:
      return 2;
    case SQLTYPE_BIT:
      return 1;
    default:
      RaiseUnsupportedSqlType(SQLTYPE_CODE(var.sqltype));
  }
}

// Field type and size of a column by the type the server described.
void SetFieldType(const SQLVAR& var, TSaColumn& column) {
  const int server = SQLTYPE_CODE(var.sqlname.length);
  const int type = SQLTYPE_CODE(var.sqltype);
  const int32_t length = var.sqllen;
  switch (server) {
    case SQLTYPE_DATE:
      column.FieldType = vcl::ftDate;
      break;
    case SQLTYPE_TIME:
      column.FieldType = vcl::ftTime;
      break;
    case SQLTYPE_TIMESTAMP:
      column.FieldType = vcl::ftDateTime;
      break;
    case SQLTYPE_VARCHAR:
      column.FieldType = length - 3 <= 255 ? vcl::ftString : vcl::ftBlob;
      column.Size = length - 3;
      break;
    case SQLTYPE_FIXCHAR:
      column.FieldType = length <= 255 ? vcl::ftString : vcl::ftMemo;
      // A STRING length counts the terminating NUL, which the field size leaves out: 21 gives 20.
      column.Size = type == SQLTYPE_STRING ? length - 1 : length;
      break;
    case SQLTYPE_LONGVARCHAR:
      column.FieldType = vcl::ftMemo;
      column.Size = kLongSize;
      break;
    case SQLTYPE_DOUBLE:
    case SQLTYPE_FLOAT:
      column.FieldType = vcl::ftFloat;
      break;
    case SQLTYPE_DECIMAL: {
      // For decimals sqllen is no byte count: it packs precision and scale into one number.
      const int precision = PackedPrecision(length);
      const int scale = PackedScale(length);
      column.Precision = precision;
      // Precision 19 with scale 4 still fits ftBCD, and Size then holds the scale. Scale 5 goes to
      // ftFMTBcd with Size 0.
      if (scale <= 4 && precision <= 19) {
        column.FieldType = vcl::ftBCD;
        column.Size = scale;
      } else {
        column.FieldType = vcl::ftFMTBcd;
        column.Size = 0;
      }
      break;
    }
    case SQLTYPE_INT:
    case SQLTYPE_UNSINT:
      column.FieldType = vcl::ftInteger;
      break;
    case SQLTYPE_SMALLINT:
    case SQLTYPE_TINYINT:
      column.FieldType = vcl::ftSmallint;
      break;
    case SQLTYPE_BINARY:
      column.FieldType = length - 3 <= 255 ? vcl::ftVarBytes : vcl::ftBlob;
      column.Size = length - 3;
      break;
    case SQLTYPE_LONGBINARY:
      column.FieldType = vcl::ftBlob;
      column.Size = kLongSize;
      break;
    case SQLTYPE_BIGINT:
    case SQLTYPE_UNSBIGINT:
      column.FieldType = vcl::ftLargeint;
      break;
    case SQLTYPE_UNSSMALLINT:
      column.FieldType = vcl::ftWord;
      break;
    case SQLTYPE_BIT:
      column.FieldType = vcl::ftBoolean;
      break;
    default:
      RaiseUnsupportedSqlType(server);
  }
}

}  // namespace

SQLVAR* TSaDsBase::Var(SQLDA* da, int32_t index) {
  // sqld counts the described columns and sqln the allocated entries, so an index has to be below
  // both before sqlvar is touched.
  if (da == nullptr || index < 0 || index >= da->sqld || index >= da->sqln) return nullptr;
  return &da->sqlvar[index];
}

bool TSaDsBase::IsLongColumn(int32_t index) const {
  const SQLVAR* var = Var(fOutDa, index);
  return var != nullptr && IsLongVar(*var);
}

int32_t TSaDsBase::ColumnBufferSize(const SQLDA* descriptor, int32_t index) const {
  const SQLVAR* var = Var(const_cast<SQLDA*>(descriptor), index);
  if (var == nullptr) return 0;
  const int32_t size = ValueSize(*var);
  // Adds the flag byte at the front of the cell while keeping the sign: 24 becomes 25, and a long
  // size of -n becomes -(n + 1). Zero is returned just for a missing column.
  return size > 0 ? size + 1 : size - 1;
}

int32_t TSaDsBase::DescribeColumns(std::vector<TSaColumn>& columns) {
  if (fOutDa == nullptr || fOutDa->sqld < 1) return 0;
  const int32_t count = std::min<int32_t>(fOutDa->sqld, fOutDa->sqln);
  for (int32_t i = 0; i < count; ++i) {
    const int16_t* indicator = fOutDa->sqlvar[i].sqlind;
    // One negative indicator rejects the whole description, and the caller's list stays as it was.
    if (indicator != nullptr && (*indicator & kIndicatorTopBit) != 0) return 0;
  }
  // Built aside and moved over at the end, so an unsupported type that raises halfway leaves the
  // caller's columns untouched.
  std::vector<TSaColumn> made(count);
  int32_t offset = 0;
  for (int32_t i = 0; i < count; ++i) {
    const SQLVAR& var = fOutDa->sqlvar[i];
    TSaColumn& column = made[i];
    column.Index = i;
    // The bounded length covers a name that fills the whole array without a NUL.
    column.Name.assign(var.sqlname.data, ::strnlen(var.sqlname.data, SQLANY_NAME_MAX));
    column.DescData = {var.sqltype, var.sqllen};
    column.ServerType = SQLTYPE_CODE(var.sqlname.length);
    column.Nullable = (var.sqltype & SQLTYPE_NULLABLE) != 0;
    const int32_t size = ColumnBufferSize(fOutDa, i);
    column.BufSize = size < 0 ? -size : size;
    column.IsLong = size < 0;
    // Cells lie end to end without padding: an INT takes 5 bytes at offset 0, so a VARCHAR with
    // sqllen 23 starts at 5 and the next column at 30.
    column.Offset = offset;
    offset += column.BufSize;
    SetFieldType(var, column);
  }
  columns = std::move(made);
  return count;
}
