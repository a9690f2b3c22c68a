#include "sqlany/sqlda_convert.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>

namespace sqlany::client {
namespace {

Status ConversionError(const Value& v, int type) {
  return Status::Error(sqlcode::kConversionError,
                       "Cannot convert '" + v.AsText() + "' to SQL type " + std::to_string(type));
}

// -158: the value does not fit the host variable's type.
Status OutOfRange(const Value& v) {
  return Status::Error(sqlcode::kValueOutOfRange,
                       "Value " + v.AsText() + " out of range for destination");
}

// Stores v into an integer host variable of type T: -157 when v is no
// number, -158 when it lies outside T's range (never wrapped).
template <typename T>
Status StoreWhole(const Value& v, int type, void* data) {
  T number = 0;
  switch (FitWhole(v, &number)) {
    case WholeFit::kFits:
      std::memcpy(data, &number, sizeof number);
      return Status::Ok();
    case WholeFit::kNotANumber:
      return ConversionError(v, type);
    case WholeFit::kOutOfRange:
      break;
  }
  return OutOfRange(v);
}

bool ToReal(const Value& v, double* out) {
  if (v.kind == Value::Kind::kInteger) {
    *out = static_cast<double>(v.integer);
    return true;
  }
  if (v.kind == Value::Kind::kReal) {
    *out = v.real;
    return true;
  }
  std::string text = v.AsText();
  if (text.empty()) return false;
  char* end = nullptr;
  *out = std::strtod(text.c_str(), &end);
  return *end == '\0';
}

// "YYYY-MM-DD[ HH:MM:SS[.ffffff]]", "YYYY-MM-DDTHH:..." or "HH:MM:SS[.f]".
bool ParseDateTime(const std::string& text, SQLANY_DATETIME* dt) {
  int y = 1900, mo = 1, d = 1, h = 0, mi = 0, s = 0;
  uint32_t micros = 0;
  const char* p = text.c_str();
  int n = 0;
  if (std::sscanf(p, "%4d-%2d-%2d%n", &y, &mo, &d, &n) == 3) {
    p += n;
    if (*p == ' ' || *p == 'T') ++p;
  } else {
    y = 1900;
  }
  if (*p) {
    n = 0;
    if (std::sscanf(p, "%2d:%2d%n", &h, &mi, &n) != 2) return false;
    p += n;
    if (*p == ':') {
      ++p;
      n = 0;
      if (std::sscanf(p, "%2d%n", &s, &n) != 1) return false;
      p += n;
      if (*p == '.') {  // digits past the sixth are cut
        uint32_t scale = 100000;
        for (++p; *p >= '0' && *p <= '9'; ++p, scale /= 10) micros += (*p - '0') * scale;
      }
    }
  }
  if (y < 0 || mo < 1 || mo > 12 || d < 1 || d > 31 || h < 0 || h > 23 || mi < 0 ||
      mi > 59 || s < 0 || s > 60)
    return false;
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = 12;
  timegm(&tm);  // fills day of week and day of year
  std::memset(dt, 0, sizeof *dt);
  dt->year = static_cast<uint16_t>(y);
  dt->month = static_cast<uint8_t>(mo - 1);
  dt->day_of_week = static_cast<uint8_t>(tm.tm_wday);
  dt->day_of_year = static_cast<uint16_t>(tm.tm_yday + 1);
  dt->day = static_cast<uint8_t>(d);
  dt->hour = static_cast<uint8_t>(h);
  dt->minute = static_cast<uint8_t>(mi);
  dt->second = static_cast<uint8_t>(s);
  dt->microsecond = micros;
  return true;
}

std::string FormatDateTime(const SQLANY_DATETIME& dt) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u.%03u", dt.year, dt.month + 1u,
                dt.day, dt.hour, dt.minute, dt.second, dt.microsecond / 1000u);
  return buf;
}

// Digits of a decimal value: sign, integer digits, fraction digits.
bool DecimalDigits(const Value& v, int scale, bool* negative, std::string* whole,
                   std::string* fraction) {
  std::string text;
  if (v.kind == Value::Kind::kReal) {
    if (!std::isfinite(v.real)) return false;
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", scale, v.real);
    text = buf;
  } else {
    text = v.AsText();
  }
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  *negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) *negative = text[i++] == '-';
  whole->clear();
  fraction->clear();
  bool point = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c == '.' && !point) {
      point = true;
    } else if (c >= '0' && c <= '9') {
      (point ? fraction : whole)->push_back(c);
    } else {
      return false;
    }
  }
  if (whole->empty() && fraction->empty()) return false;
  whole->erase(0, std::min(whole->find_first_not_of('0'), whole->size()));
  return true;
}

Status WriteDecimal(const Value& v, SQLVAR* var) {
  int precision = var->sqllen & 0xff;
  int scale = (var->sqllen >> 8) & 0xff;
  if (precision < 1 || scale > precision) return ConversionError(v, SQLTYPE_DECIMAL);
  bool negative = false;
  std::string whole, fraction;
  if (!DecimalDigits(v, scale, &negative, &whole, &fraction))
    return ConversionError(v, SQLTYPE_DECIMAL);
  fraction.resize(static_cast<size_t>(scale), '0');  // cut (no rounding) or pad
  if (static_cast<int>(whole.size()) > precision - scale)
    return OutOfRange(v);
  std::string digits = std::string(precision - scale - whole.size(), '0') + whole + fraction;
  if (precision % 2 == 0) digits.insert(digits.begin(), '0');
  auto* out = static_cast<unsigned char*>(var->sqldata);
  size_t bytes = static_cast<size_t>(precision / 2 + 1);
  std::memset(out, 0, bytes);
  for (size_t i = 0; i < digits.size(); ++i) {
    unsigned char nibble = static_cast<unsigned char>(digits[i] - '0');
    out[i / 2] |= (i % 2 == 0) ? static_cast<unsigned char>(nibble << 4) : nibble;
  }
  bool zero = digits.find_first_not_of('0') == std::string::npos;
  out[bytes - 1] |= (negative && !zero) ? 13 : 12;
  return Status::Ok();
}

// The packed decimal of var as text. -157 for a precision below 1, a scale
// above the precision, or a digit nibble above 9.
Status ReadDecimal(const SQLVAR& var, Value* out) {
  int precision = var.sqllen & 0xff;
  int scale = (var.sqllen >> 8) & 0xff;
  if (precision < 1 || scale > precision)
    return Status::Error(sqlcode::kConversionError,
                         "Cannot convert a decimal host variable of precision " +
                             std::to_string(precision) + " and scale " + std::to_string(scale));
  const auto* in = static_cast<const unsigned char*>(var.sqldata);
  size_t bytes = static_cast<size_t>(precision / 2 + 1);
  std::string digits;
  for (size_t i = 0; i < bytes * 2 - 1; ++i) {
    unsigned char b = in[i / 2];
    unsigned char nibble = (i % 2 == 0) ? (b >> 4) : (b & 0x0f);
    if (nibble > 9)
      return Status::Error(sqlcode::kConversionError,
                           "Cannot convert a decimal host variable holding no digit");
    digits.push_back(static_cast<char>('0' + nibble));
  }
  bool negative = (in[bytes - 1] & 0x0f) == 13;
  digits = digits.substr(digits.size() - precision);
  std::string text = digits.substr(0, precision - scale);
  text.erase(0, std::min(text.find_first_not_of('0'), text.size()));
  if (text.empty()) text = "0";
  if (scale > 0) text += "." + digits.substr(precision - scale);
  *out = Value::Text((negative ? "-" : "") + text);
  return Status::Ok();
}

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
      return static_cast<size_t>((length & 0xff) / 2 + 1);
    case SQLTYPE_VARCHAR:
    case SQLTYPE_BINARY:
    case SQLTYPE_LONGVARCHAR:
    case SQLTYPE_LONGBINARY:
      return length > 2 ? static_cast<size_t>(length) : 2;
    default:
      return length > 1 ? static_cast<size_t>(length) : 1;
  }
}

Status ReadInput(const SQLDA* da, std::vector<Value>* values) {
  values->clear();
  if (!da) return Status::Ok();
  int count = std::clamp<int>(da->sqld, 0, da->sqln);
  for (int i = 0; i < count; ++i) {
    const SQLVAR& var = da->sqlvar[i];
    if ((var.sqlind && *var.sqlind < 0) || !var.sqldata) {
      values->push_back(Value::Null());
      continue;
    }
    const void* data = var.sqldata;
    int type = SQLTYPE_CODE(var.sqltype);
    switch (type) {
      case SQLTYPE_VARCHAR:
      case SQLTYPE_LONGVARCHAR:
      case SQLTYPE_BINARY:
      case SQLTYPE_LONGBINARY: {
        // The length word never reaches past the variable's own capacity.
        size_t capacity = var.sqllen > 2 ? static_cast<size_t>(var.sqllen - 2) : 0;
        size_t n = std::min<size_t>(Load<uint16_t>(data), capacity);
        std::string bytes(static_cast<const char*>(data) + 2, n);
        bool binary = type == SQLTYPE_BINARY || type == SQLTYPE_LONGBINARY;
        values->push_back(binary ? Value::Blob(std::move(bytes)) : Value::Text(std::move(bytes)));
        break;
      }
      case SQLTYPE_FIXCHAR:
        values->push_back(Value::Text(
            std::string(static_cast<const char*>(data), std::max<int>(var.sqllen, 0))));
        break;
      case SQLTYPE_STRING:
      case SQLTYPE_DATE:
      case SQLTYPE_TIME:
      case SQLTYPE_TIMESTAMP:
        values->push_back(Value::Text(
            std::string(static_cast<const char*>(data), TextLength(data, var.sqllen))));
        break;
      case SQLTYPE_DATETIME_STRUCT:
        values->push_back(Value::Text(FormatDateTime(Load<SQLANY_DATETIME>(data))));
        break;
      case SQLTYPE_DOUBLE:
        values->push_back(Value::Real(Load<double>(data)));
        break;
      case SQLTYPE_FLOAT:
        values->push_back(Value::Real(Load<float>(data)));
        break;
      case SQLTYPE_DECIMAL: {
        Value decimal;
        Status s = ReadDecimal(var, &decimal);
        if (!s.ok()) return s;
        values->push_back(std::move(decimal));
        break;
      }
      case SQLTYPE_INT:
        values->push_back(Value::Integer(Load<int32_t>(data)));
        break;
      case SQLTYPE_SMALLINT:
        values->push_back(Value::Integer(Load<int16_t>(data)));
        break;
      case SQLTYPE_TINYINT:
        values->push_back(Value::Integer(Load<int8_t>(data)));
        break;
      case SQLTYPE_BIGINT:
        values->push_back(Value::Integer(Load<int64_t>(data)));
        break;
      case SQLTYPE_UNSINT:
        values->push_back(Value::Integer(Load<uint32_t>(data)));
        break;
      case SQLTYPE_UNSSMALLINT:
        values->push_back(Value::Integer(Load<uint16_t>(data)));
        break;
      case SQLTYPE_UNSBIGINT: {
        uint64_t u = Load<uint64_t>(data);
        values->push_back(u > INT64_MAX ? Value::Real(static_cast<double>(u))
                                        : Value::Integer(static_cast<int64_t>(u)));
        break;
      }
      case SQLTYPE_BIT:
        values->push_back(Value::Integer(Load<uint8_t>(data) != 0 ? 1 : 0));
        break;
      default:
        return Status::Error(sqlcode::kConversionError,
                             "Unsupported SQL type " + std::to_string(type) + " of host variable");
    }
  }
  return Status::Ok();
}

Status WriteValue(const Value& v, SQLVAR* var, bool* truncated) {
  if (v.IsNull()) {
    if (!var->sqlind)
      return Status::Error(sqlcode::kNoIndicator, "No indicator variable provided for NULL result");
    *var->sqlind = -1;
    return Status::Ok();
  }
  if (var->sqlind) *var->sqlind = 0;
  if (!var->sqldata) return Status::Ok();
  void* data = var->sqldata;
  int type = SQLTYPE_CODE(var->sqltype);
  auto cut = [&](size_t full, size_t capacity) {
    if (full <= capacity) return full;
    *truncated = true;
    if (var->sqlind) *var->sqlind = static_cast<int16_t>(std::min<size_t>(full, 32767));
    return capacity;
  };
  double d = 0;
  switch (type) {
    case SQLTYPE_VARCHAR:
    case SQLTYPE_LONGVARCHAR:
    case SQLTYPE_BINARY:
    case SQLTYPE_LONGBINARY: {
      std::string bytes = v.AsText();
      size_t n = cut(bytes.size(), var->sqllen > 2 ? static_cast<size_t>(var->sqllen - 2) : 0);
      Store<uint16_t>(data, static_cast<uint16_t>(n));
      std::memcpy(static_cast<char*>(data) + 2, bytes.data(), n);
      return Status::Ok();
    }
    case SQLTYPE_FIXCHAR: {
      std::string bytes = v.AsText();
      size_t capacity = var->sqllen > 0 ? static_cast<size_t>(var->sqllen) : 0;
      size_t n = cut(bytes.size(), capacity);
      std::memcpy(data, bytes.data(), n);
      std::memset(static_cast<char*>(data) + n, ' ', capacity - n);
      return Status::Ok();
    }
    case SQLTYPE_STRING:
    case SQLTYPE_DATE:
    case SQLTYPE_TIME:
    case SQLTYPE_TIMESTAMP: {
      if (var->sqllen < 1) return Status::Ok();
      std::string bytes = v.AsText();
      size_t n = cut(bytes.size(), static_cast<size_t>(var->sqllen - 1));
      std::memcpy(data, bytes.data(), n);
      static_cast<char*>(data)[n] = '\0';
      return Status::Ok();
    }
    case SQLTYPE_DATETIME_STRUCT: {
      SQLANY_DATETIME dt;
      if (!ParseDateTime(v.AsText(), &dt)) return ConversionError(v, type);
      Store(data, dt);
      return Status::Ok();
    }
    case SQLTYPE_DOUBLE:
      if (!ToReal(v, &d)) return ConversionError(v, type);
      Store<double>(data, d);
      return Status::Ok();
    case SQLTYPE_FLOAT:
      if (!ToReal(v, &d)) return ConversionError(v, type);
      if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max())
        return OutOfRange(v);
      Store<float>(data, static_cast<float>(d));
      return Status::Ok();
    case SQLTYPE_DECIMAL:
      return WriteDecimal(v, var);
    case SQLTYPE_INT:
      return StoreWhole<int32_t>(v, type, data);
    case SQLTYPE_SMALLINT:
      return StoreWhole<int16_t>(v, type, data);
    case SQLTYPE_TINYINT:
      return StoreWhole<int8_t>(v, type, data);
    case SQLTYPE_BIGINT:
      return StoreWhole<int64_t>(v, type, data);
    case SQLTYPE_UNSINT:
      return StoreWhole<uint32_t>(v, type, data);
    case SQLTYPE_UNSSMALLINT:
      return StoreWhole<uint16_t>(v, type, data);
    case SQLTYPE_UNSBIGINT:
      return StoreWhole<uint64_t>(v, type, data);
    case SQLTYPE_BIT: {
      long double whole = 0;
      if (ToWhole(v, &whole) != WholeFit::kFits) return ConversionError(v, type);
      Store<uint8_t>(data, whole != 0 ? 1 : 0);
      return Status::Ok();
    }
    default:
      return Status::Error(sqlcode::kConversionError,
                           "Unsupported SQL type " + std::to_string(type) + " of host variable");
  }
}

Status WriteRow(const std::vector<Value>& row, SQLDA* da, bool* truncated) {
  *truncated = false;
  if (!da) return Status::Ok();
  int count = std::min<int>(std::clamp<int>(da->sqld, 0, da->sqln), static_cast<int>(row.size()));
  for (int i = 0; i < count; ++i) {
    Status s = WriteValue(row[i], &da->sqlvar[i], truncated);
    if (!s.ok()) return s;
  }
  return Status::Ok();
}

void DescribeColumns(const std::vector<Column>& columns, SQLDA* da) {
  int count = static_cast<int>(columns.size());
  for (int i = 0; i < std::min<int>(count, da->sqln); ++i) {
    SQLVAR& var = da->sqlvar[i];
    const Column& c = columns[i];
    var.sqltype = static_cast<int16_t>(c.type.code | (c.nullable ? SQLTYPE_NULLABLE : 0));
    var.sqllen = static_cast<int16_t>(c.type.length);
    size_t n = std::min<size_t>(c.name.size(), SQLANY_NAME_MAX);
    var.sqlname.length = static_cast<int16_t>(n);
    std::memset(var.sqlname.data, 0, SQLANY_NAME_MAX);
    std::memcpy(var.sqlname.data, c.name.data(), n);
    if (var.sqlind) *var.sqlind = 0;
  }
  da->sqld = static_cast<int16_t>(count);
}

void DescribeInputs(int count, SQLDA* da) {
  for (int i = 0; i < std::min<int>(count, da->sqln); ++i) {
    SQLVAR& var = da->sqlvar[i];
    var.sqltype = SQLTYPE_STRING | SQLTYPE_NULLABLE;
    var.sqllen = 0;
    var.sqlname.length = 0;
    std::memset(var.sqlname.data, 0, SQLANY_NAME_MAX);
    if (var.sqlind) *var.sqlind = SQLANY_DESCRIBE_TYPE_OPEN;
  }
  da->sqld = static_cast<int16_t>(count);
}

}  // namespace sqlany::client
