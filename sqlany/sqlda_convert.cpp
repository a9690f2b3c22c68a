/*
 * Converts host variables to engine values and back, and fills descriptors with column and
 * parameter descriptions. ReadInput takes each variable through ReadVariable, which picks the C
 * layout by type code. WriteRow and WriteValue both end in Put, which settles NULL and the
 * indicator, writes the common cases itself and hands the others to PutConverted. The loops over
 * variables stop at sqln, even where sqld is larger. Failures come back as a Status, while cut
 * text counts as success and is told through *truncated and the indicator.
 */
#include "sqlany/sqlda_convert.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "sqlany/conversion_errors.h"
#include "sqlany/datetime_text.h"
#include "sqlany/packed_decimal.h"

namespace sqlany::client {
namespace {

// Stores v into an integer host variable of type T; false with -157 in
// *error when v is no number, -158 when it lies outside T's range (never
// wrapped).
template <typename T>
bool StoreWhole(const ValueView& v, int type, void* data, Status* error) {
  // FitWhole does the range check against T, so number is copied out only when it fits and the
  // host variable is untouched on failure.
  T number = 0;
  switch (FitWhole(v, &number)) {
    case WholeFit::kFits:
      std::memcpy(data, &number, sizeof number);
      return true;
    case WholeFit::kNotANumber:
      *error = ConversionError(v, type);
      return false;
    case WholeFit::kOutOfRange:
      break;
  }
  *error = OutOfRange(v);
  return false;
}

bool ToReal(const ValueView& v, double* out) {
  if (v.kind == Value::Kind::kInteger) {
    *out = static_cast<double>(v.integer);
    return true;
  }
  if (v.kind == Value::Kind::kReal) {
    *out = v.real;
    return true;
  }
  std::string text = v.AsText();  // strtod reads up to the terminator
  // Without this test empty text would pass as 0: strtod converts nothing and leaves end on the
  // terminator.
  if (text.empty()) return false;
  char* end = nullptr;
  *out = std::strtod(text.c_str(), &end);
  // The number must reach up to the terminator: 12.5 passes, 12.5x does not, and neither does 12.5
  // with a trailing blank.
  return *end == '\0';
}

// Copies by memcpy because a host variable's address need not be aligned for T.
template <typename T>
void Store(void* data, T value) {
  std::memcpy(data, &value, sizeof value);
}

template <typename T>
T Load(const void* data) {
  T value;
  std::memcpy(&value, data, sizeof value);
  return value;
}

// Text may fill its variable without a terminator: with capacity 5, ab followed by a NUL gives 2
// and abcde gives 5. Bytes beyond the capacity are never looked at.
size_t TextLength(const void* data, int capacity) {
  if (capacity <= 0) return 0;
  const void* nul = std::memchr(data, '\0', static_cast<size_t>(capacity));
  return nul ? static_cast<size_t>(static_cast<const char*>(nul) - static_cast<const char*>(data))
             : static_cast<size_t>(capacity);
}

}  // namespace

size_t StorageSize(const SQLVAR& var) {
  int length = var.sqllen;
  switch (SQLTYPE_CODE(var.sqltype)) {
    case SQLTYPE_DATETIME_STRUCT:
      return sizeof(SQLANY_DATETIME);
    case SQLTYPE_DOUBLE:
    case SQLTYPE_BIGINT:
    case SQLTYPE_UNSBIGINT:
      return 8;
    case SQLTYPE_FLOAT:
    case SQLTYPE_INT:
    case SQLTYPE_UNSINT:
      return 4;
    case SQLTYPE_SMALLINT:
    case SQLTYPE_UNSSMALLINT:
      return 2;
    case SQLTYPE_TINYINT:
    case SQLTYPE_BIT:
      return 1;
    case SQLTYPE_DECIMAL:
      // The low byte of sqllen is the precision; digits are packed two to a byte with a half byte
      // for the sign, so 5 digits take 5 / 2 + 1 = 3 bytes and 6 take 4.
      return static_cast<size_t>((length & 0xff) / 2 + 1);
    case SQLTYPE_VARCHAR:
    case SQLTYPE_BINARY:
      // Never below 2, as the length word is read and written even when there is no room for text.
      return length > 2 ? static_cast<size_t>(length) : 2;
    case SQLTYPE_LONGVARCHAR:
    case SQLTYPE_LONGBINARY:
      // At least the head whose length words the library reads.
      return std::max<size_t>(length > 0 ? static_cast<size_t>(length) : 0,
                              offsetof(SQLANY_LONGVARCHAR, array));
    default:
      return length > 1 ? static_cast<size_t>(length) : 1;
  }
}

namespace {

// Value i of a descriptor, written in place so that a reused vector keeps
// the storage of its texts.
Status SetInteger(Value* out, int64_t v) {
  out->kind = Value::Kind::kInteger;
  out->integer = v;
  return Status::Ok();
}

Status SetReal(Value* out, double v) {
  out->kind = Value::Kind::kReal;
  out->real = v;
  return Status::Ok();
}

void SetBytes(Value* out, Value::Kind kind, const void* data, size_t n) {
  out->kind = kind;
  out->bytes.assign(static_cast<const char*>(data), n);
}

// Clears every field first, since *out may still hold an earlier value, then sets the kind that
// suits the type. On an error the kind stays kNull.
Status ReadVariable(const SQLVAR& var, Value* out) {
  out->kind = Value::Kind::kNull;
  out->integer = 0;
  out->real = 0;
  out->bytes.clear();
  // NULL is no error here, and sqldata must not be read before this test.
  if ((var.sqlind && *var.sqlind < 0) || !var.sqldata) return Status::Ok();
  const void* data = var.sqldata;
  int type = SQLTYPE_CODE(var.sqltype);
  switch (type) {
    case SQLTYPE_VARCHAR:
    case SQLTYPE_BINARY: {
      // The length word never reaches past the variable's own capacity.
      size_t capacity = var.sqllen > 2 ? static_cast<size_t>(var.sqllen - 2) : 0;
      // With sqllen 12 the capacity is 10, so a length word of 200 reads 10 bytes.
      size_t n = std::min<size_t>(Load<uint16_t>(data), capacity);
      SetBytes(out, type == SQLTYPE_BINARY ? Value::Kind::kBlob : Value::Kind::kText,
               static_cast<const char*>(data) + 2, n);
      return Status::Ok();
    }
    case SQLTYPE_LONGVARCHAR:
    case SQLTYPE_LONGBINARY: {
      // The stored length never reaches past the array the caller gave.
      const char* bytes = static_cast<const char*>(data);
      size_t n = std::min(Load<uint32_t>(bytes + offsetof(SQLANY_LONGVARCHAR, stored_len)),
                          Load<uint32_t>(bytes + offsetof(SQLANY_LONGVARCHAR, array_len)));
      SetBytes(out, type == SQLTYPE_LONGBINARY ? Value::Kind::kBlob : Value::Kind::kText,
               bytes + offsetof(SQLANY_LONGVARCHAR, array), n);
      return Status::Ok();
    }
    case SQLTYPE_FIXCHAR:
      // No terminator is looked for and trailing blanks stay: the value is as long as sqllen says.
      SetBytes(out, Value::Kind::kText, data, static_cast<size_t>(std::max<int>(var.sqllen, 0)));
      return Status::Ok();
    case SQLTYPE_STRING:
    case SQLTYPE_DATE:
    case SQLTYPE_TIME:
    case SQLTYPE_TIMESTAMP:
      SetBytes(out, Value::Kind::kText, data, TextLength(data, var.sqllen));
      return Status::Ok();
    case SQLTYPE_DATETIME_STRUCT: {
      char text[kDateTimeTextMax];
      // FormatDateTime fills text and returns its length; arguments are evaluated before SetBytes
      // runs, so the copy sees the finished text.
      SetBytes(out, Value::Kind::kText, text, FormatDateTime(Load<SQLANY_DATETIME>(data), text));
      return Status::Ok();
    }
    case SQLTYPE_DOUBLE:
      return SetReal(out, Load<double>(data));
    case SQLTYPE_FLOAT:
      return SetReal(out, Load<float>(data));
    case SQLTYPE_DECIMAL: {
      Status s = ReadDecimal(var, &out->bytes);
      if (s.ok()) out->kind = Value::Kind::kText;
      return s;
    }
    case SQLTYPE_INT:
      return SetInteger(out, Load<int32_t>(data));
    case SQLTYPE_SMALLINT:
      return SetInteger(out, Load<int16_t>(data));
    case SQLTYPE_TINYINT:
      return SetInteger(out, Load<int8_t>(data));
    case SQLTYPE_BIGINT:
      return SetInteger(out, Load<int64_t>(data));
    case SQLTYPE_UNSINT:
      return SetInteger(out, Load<uint32_t>(data));
    case SQLTYPE_UNSSMALLINT:
      return SetInteger(out, Load<uint16_t>(data));
    case SQLTYPE_UNSBIGINT: {
      uint64_t u = Load<uint64_t>(data);
      // The integer field is signed, so 9223372036854775808 and above become reals and may lose
      // low digits.
      return u > INT64_MAX ? SetReal(out, static_cast<double>(u))
                           : SetInteger(out, static_cast<int64_t>(u));
    }
    case SQLTYPE_BIT:
      return SetInteger(out, Load<uint8_t>(data) != 0 ? 1 : 0);
    default:
      return Status::Error(sqlcode::kConversionError,
                           "Unsupported SQL type " + std::to_string(type) + " of host variable");
  }
}

}  // namespace

Status ReadInput(const SQLDA* da, std::vector<Value>* values) {
  if (!da) {
    values->clear();
    return Status::Ok();
  }
  // A negative sqld counts as 0, and one above sqln is cut: sqld 12 with sqln 8 reads 8 variables.
  // sqln itself must not be negative, as clamp needs ordered bounds.
  int count = std::clamp<int>(da->sqld, 0, da->sqln);
  values->resize(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    Status s = ReadVariable(da->sqlvar[i], &(*values)[i]);
    if (!s.ok()) {
      // Keeps the values read before the failure, so the size of the vector is the index of the
      // variable that failed.
      values->resize(static_cast<size_t>(i));
      return s;
    }
  }
  return Status::Ok();
}

namespace {

// TextOf, with the text and bytes of nearly every fetched value taken
// here without a call.
std::string_view BytesOf(const ValueView& v, char* number) {
  // The view points into v here and may point into number below, so both must outlive it.
  if (v.kind == Value::Kind::kText || v.kind == Value::Kind::kBlob) return v.bytes;
  return TextOf(v, number);
}

// Put for a value that is not NULL into a variable with data, converted
// as its type asks.
[[gnu::noinline]] bool PutConverted(const ValueView& v, SQLVAR* var, int type, bool* truncated,
                                    Status* error) {
  void* data = var->sqldata;
  // Gives the number of bytes to copy. When text is cut, the indicator gets the full length, at
  // most 32767: 30 bytes into a VARCHAR with sqllen 22 copies 20 and sets 30. Without an indicator
  // only *truncated tells of it.
  auto cut = [&](size_t full, size_t capacity) {
    if (full <= capacity) return full;
    *truncated = true;
    if (var->sqlind) *var->sqlind = static_cast<int16_t>(std::min<size_t>(full, 32767));
    return capacity;
  };
  auto fail = [&](Status status) {
    *error = std::move(status);
    return false;
  };
  char number[40];  // a number shown as text
  double d = 0;
  switch (type) {
    case SQLTYPE_VARCHAR:
    case SQLTYPE_LONGVARCHAR:
    case SQLTYPE_BINARY:
    case SQLTYPE_LONGBINARY: {
      std::string_view bytes = BytesOf(v, number);
      size_t n = cut(bytes.size(), var->sqllen > 2 ? static_cast<size_t>(var->sqllen - 2) : 0);
      Store<uint16_t>(data, static_cast<uint16_t>(n));
      if (n) std::memcpy(static_cast<char*>(data) + 2, bytes.data(), n);
      return true;
    }
    case SQLTYPE_FIXCHAR: {
      std::string_view bytes = BytesOf(v, number);
      size_t capacity = var->sqllen > 0 ? static_cast<size_t>(var->sqllen) : 0;
      size_t n = cut(bytes.size(), capacity);
      if (n) std::memcpy(data, bytes.data(), n);
      // Pads to the full width; after a cut n equals capacity and nothing is padded.
      std::memset(static_cast<char*>(data) + n, ' ', capacity - n);
      return true;
    }
    case SQLTYPE_STRING:
    case SQLTYPE_DATE:
    case SQLTYPE_TIME:
    case SQLTYPE_TIMESTAMP: {
      // Not even the terminator fits, so nothing is written and the call still succeeds.
      if (var->sqllen < 1) return true;
      std::string_view bytes = BytesOf(v, number);
      size_t n = cut(bytes.size(), static_cast<size_t>(var->sqllen - 1));
      if (n) std::memcpy(data, bytes.data(), n);
      static_cast<char*>(data)[n] = '\0';
      return true;
    }
    case SQLTYPE_DATETIME_STRUCT:
      // Parsed in place (the structure is packed, so any address holds
      // one): a copy through the stack read back the fields just written
      // one by one, which stalled every fetched time stamp.
      if (!ParseDateTime(BytesOf(v, number), static_cast<SQLANY_DATETIME*>(data)))
        return fail(ConversionError(v, type));
      return true;
    case SQLTYPE_DOUBLE:
      if (!ToReal(v, &d)) return fail(ConversionError(v, type));
      Store<double>(data, d);
      return true;
    case SQLTYPE_FLOAT:
      if (!ToReal(v, &d)) return fail(ConversionError(v, type));
      // Infinity and NaN pass as they are; a finite 1e39 is refused here, because a float ends
      // near 3.4e38 and the cast below would be undefined.
      if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max())
        return fail(OutOfRange(v));
      Store<float>(data, static_cast<float>(d));
      return true;
    case SQLTYPE_DECIMAL:
      return PutDecimal(v, var, error);
    case SQLTYPE_INT:
      return StoreWhole<int32_t>(v, type, data, error);
    case SQLTYPE_SMALLINT:
      return StoreWhole<int16_t>(v, type, data, error);
    case SQLTYPE_TINYINT:
      return StoreWhole<int8_t>(v, type, data, error);
    case SQLTYPE_BIGINT:
      return StoreWhole<int64_t>(v, type, data, error);
    case SQLTYPE_UNSINT:
      return StoreWhole<uint32_t>(v, type, data, error);
    case SQLTYPE_UNSSMALLINT:
      return StoreWhole<uint16_t>(v, type, data, error);
    case SQLTYPE_UNSBIGINT:
      return StoreWhole<uint64_t>(v, type, data, error);
    case SQLTYPE_BIT: {
      long double whole = 0;
      // Here both failures of ToWhole give the conversion error. A number that succeeds is stored
      // as 1 unless it is 0, so 5 becomes 1.
      if (ToWhole(v, &whole) != WholeFit::kFits) return fail(ConversionError(v, type));
      Store<uint8_t>(data, whole != 0 ? 1 : 0);
      return true;
    }
    default:
      return fail(Status::Error(sqlcode::kConversionError,
                                "Unsupported SQL type " + std::to_string(type) + " of host variable"));
  }
}

// Writes v into var; false with the failure in *error. A fetch writes every
// value of every row through here: the outcome is built only for a value
// that fails, not returned for each one that succeeds.
bool Put(const ValueView& v, SQLVAR* var, bool* truncated, Status* error) {
  if (v.IsNull()) {
    if (var->sqlind) {
      *var->sqlind = -1;
      return true;
    }
    *error = Status::Error(sqlcode::kNoIndicator, "No indicator variable provided for NULL result");
    return false;
  }
  // Set before the conversion, since a cut later replaces it with the full length, and before the
  // data test, so a variable without data still learns that the value is not NULL.
  if (var->sqlind) *var->sqlind = 0;
  char* data = static_cast<char*>(var->sqldata);
  if (!data) return true;
  const int type = SQLTYPE_CODE(var->sqltype);
  // Nearly every fetched value is a text that fits its VARCHAR, an integer
  // into an INT, a time stamp or a decimal: written here, without the frame
  // of the conversions (their buffers and the switch over every type),
  // which cost more than the copy. Everything else, a text to cut or a
  // time stamp that does not parse among it, is converted by PutConverted.
  if (type == SQLTYPE_VARCHAR && v.kind == Value::Kind::kText && var->sqllen > 2 &&
      v.bytes.size() <= static_cast<size_t>(var->sqllen - 2)) {
    // The test above bounds the size by sqllen - 2, so the 16-bit length word holds it.
    Store<uint16_t>(data, static_cast<uint16_t>(v.bytes.size()));
    if (!v.bytes.empty()) std::memcpy(data + 2, v.bytes.data(), v.bytes.size());
    return true;
  }
  if (type == SQLTYPE_INT && v.kind == Value::Kind::kInteger && v.integer >= INT32_MIN &&
      v.integer <= INT32_MAX) {
    Store<int32_t>(data, static_cast<int32_t>(v.integer));
    return true;
  }
  if (type == SQLTYPE_DATETIME_STRUCT && v.kind == Value::Kind::kText &&
      ParseDateTime(v.bytes, static_cast<SQLANY_DATETIME*>(var->sqldata)))
    return true;
  if (type == SQLTYPE_DECIMAL) return PutDecimal(v, var, error);
  return PutConverted(v, var, type, truncated, error);
}

}  // namespace

// May set *truncated but never clears it, so a caller can gather it over several values and must
// initialise it before the first call.
Status WriteValue(const ValueView& v, SQLVAR* var, bool* truncated) {
  Status error;
  if (Put(v, var, truncated, &error)) return Status::Ok();
  return error;
}

Status WriteRow(const ValueView* row, size_t size, SQLDA* da, bool* truncated) {
  *truncated = false;
  if (!da) return Status::Ok();
  size_t count = std::min<size_t>(static_cast<size_t>(std::clamp<int>(da->sqld, 0, da->sqln)), size);
  Status error;
  for (size_t i = 0; i < count; ++i) {
    // Stops at the first failure; variables before i already hold the new row.
    if (!Put(row[i], &da->sqlvar[i], truncated, &error)) return error;
  }
  return Status::Ok();
}

Status WriteRow(const std::vector<Value>& row, SQLDA* da, bool* truncated) {
  std::vector<ValueView> views(row.begin(), row.end());
  return WriteRow(views.data(), views.size(), da, truncated);
}

void DescribeColumns(const std::vector<Column>& columns, SQLDA* da) {
  int count = static_cast<int>(columns.size());
  // Only existing variables are filled, yet sqld below takes the full count: 12 columns with sqln
  // 8 fill 8 and report 12, so the caller can allocate a larger descriptor.
  for (int i = 0; i < std::min<int>(count, da->sqln); ++i) {
    SQLVAR& var = da->sqlvar[i];
    const Column& c = columns[i];
    var.sqltype = static_cast<int16_t>(c.type.code | (c.nullable ? SQLTYPE_NULLABLE : 0));
    var.sqllen = static_cast<int16_t>(c.type.length);
    size_t n = std::min<size_t>(c.name.size(), SQLANY_NAME_MAX);
    var.sqlname.length = static_cast<int16_t>(n);
    // Cleared to its full size first, so no rest of a longer earlier name stays behind. A name cut
    // to SQLANY_NAME_MAX gets no terminator here, so readers need sqlname.length.
    std::memset(var.sqlname.data, 0, SQLANY_NAME_MAX);
    std::memcpy(var.sqlname.data, c.name.data(), n);
    if (var.sqlind) *var.sqlind = 0;
  }
  da->sqld = static_cast<int16_t>(count);
}

void DescribeInputs(const std::vector<std::optional<ColumnType>>& types, SQLDA* da) {
  const int count = static_cast<int>(types.size());
  for (int i = 0; i < std::min<int>(count, da->sqln); ++i) {
    SQLVAR& var = da->sqlvar[i];
    const std::optional<ColumnType>& type = types[static_cast<size_t>(i)];
    var.sqltype = static_cast<int16_t>((type ? type->code : SQLTYPE_STRING) | SQLTYPE_NULLABLE);
    var.sqllen = static_cast<int16_t>(type ? type->length : 0);
    var.sqlname.length = 0;
    std::memset(var.sqlname.data, 0, SQLANY_NAME_MAX);
    // Here the indicator carries a describe result and not a NULL mark. ReadVariable takes the
    // same field as a NULL mark, so it has to be set anew before values are read from the
    // descriptor.
    if (var.sqlind)
      *var.sqlind = static_cast<int16_t>(type ? SQLANY_DESCRIBE_PROC_IN : SQLANY_DESCRIBE_TYPE_OPEN);
  }
  da->sqld = static_cast<int16_t>(count);
}

}  // namespace sqlany::client
