// The cursor core's conversions between descriptor variables and row
// buffer cells or values.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

#include "sadata/SaConsts.h"
#include "sadata/SaCopyBytes.h"
#include "sadata/SaDbBase.h"
#include "sadata/SaDsBase.h"
#include "sadata/SaException.h"
#include "sadata/SaFieldData.h"
#include "sadata/SaPackedDecimal.h"
#include "sadata/SaTranslate.h"
#include "sadata/SaVariantText.h"
#include "vcl/DateTime.h"
#include "vcl/StrConv.h"
#include "vcl/Variant.h"

namespace {

// The short form of a cell keeps its length in a single byte ahead of the text, and 255 is the
// largest count that byte can hold.
constexpr size_t kShortFormMax = 255;

[[noreturn]] void RaiseUnsupportedSqlType(int type) {
  RaiseSaError(kSaValueError, SUnsupportedFieldType, {"SQLType=" + std::to_string(type)});
}

// The index counts from 0 while the message counts from 1, so index 0 is reported as column 1.
[[noreturn]] void RaiseTooLong(int32_t index, size_t length, int32_t room) {
  RaiseSaError(kSaValueError, 0,
               vcl::Format("Value of %d bytes does not fit in the %d bytes of column %d",
                           {static_cast<long long>(length), room, index + 1}));
}

// Copies through memcpy because a value in a cell starts one byte after the flag byte and need not
// be aligned for T. A cast and dereference would not be valid there.
template <typename T>
T Load(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Counterpart of Load. The number of bytes written follows from T alone, so callers cast to the
// exact width of the target first.
template <typename T>
void Store(void* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

// ---- Text of character and binary variables.

std::string_view VarText(const SQLVAR& var, int type) {
  // The result is a view into the variable's own buffer, not a copy. It holds only until that
  // buffer is written again.
  const char* data = static_cast<const char*>(var.sqldata);
  if (data == nullptr) return {};
  const size_t room = var.sqllen > 0 ? static_cast<size_t>(var.sqllen) : 0;
  switch (type) {
    // Trailing blanks and zero bytes are padding here, so an area of 5 holding "ab", two blanks
    // and a zero yields 2 bytes. An all-blank value yields empty text.
    case SQLTYPE_FIXCHAR: {
      size_t n = room;
      while (n > 0 && (data[n - 1] == ' ' || data[n - 1] == '\0')) --n;
      return {data, n};
    }
    // The search for the terminator stops at sqllen, so text that fills the area without a
    // terminator is still bounded.
    case SQLTYPE_STRING:
      return {data, ::strnlen(data, room)};
    default: {  // 448, 524
      const auto* v = static_cast<const SQLANY_VARCHAR*>(var.sqldata);
      // sqllen counts the two length bytes in front of the text. With sqllen 12, at most 10 bytes
      // are returned, even if the stored length says 15.
      const size_t capacity = room >= 2 ? room - 2 : 0;
      return {v->array, std::min<size_t>(v->len, capacity)};
    }
  }
}

// ---- Dates: the 14-byte structure and the double.

vcl::TDateTime DateTimeOf(const SQLVAR& var) {
  // The structure counts months from 0, hence the added 1: a stored 11 is December. StoreDateTime
  // subtracts it again.
  const auto dt = Load<SQLANY_DATETIME>(var.sqldata);
  return SaFetchedDateTime(dt.year, dt.month + 1, dt.day, dt.hour, dt.minute, dt.second);
}

// Splits the double into date and time parts and writes the whole structure at once. Fields not
// assigned below stay zero from the initialiser.
void StoreDateTime(SQLVAR& var, vcl::TDateTime value) {
  SQLANY_DATETIME dt{};
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
  vcl::DecodeDate(value, year, month, day);
  vcl::DecodeTime(value, hour, minute, second, msec);
  dt.year = static_cast<uint16_t>(year);
  dt.month = static_cast<uint8_t>(month - 1);
  dt.day = static_cast<uint8_t>(day);
  dt.hour = static_cast<uint8_t>(hour);
  dt.minute = static_cast<uint8_t>(minute);
  dt.second = static_cast<uint8_t>(second);
  Store(var.sqldata, dt);
}

// ---- Cells.

// Writes text into a cell's value bytes in its long or short form and
// translates what was stored.
void StoreCellText(uint8_t* value, bool long_form, std::string_view text, bool translate,
                   TSaTranslator translator) {
  if (long_form) {
    // The value is copied into the long value first and translated there, so the fetch buffer
    // behind the text view is not altered. The cell gets the updated pointer and length only at
    // the end.
    TSaLongValue stored = ReadLongCell(value);
    SetLongValue(false, stored, static_cast<int32_t>(text.size()), text.data());
    if (translate) SaTranslate(stored.Data, stored.Length, true, translator);
    WriteLongCell(value, stored);
    return;
  }
  // The short form keeps the first 255 bytes: text of 300 bytes is stored with a count byte of
  // 255. Only the bytes kept are translated.
  const size_t n = std::min(text.size(), kShortFormMax);
  value[0] = static_cast<uint8_t>(n);
  SaCopyBytes(value + 1, text.data(), n);
  if (translate && translator != stNone) SaTranslate(value + 1, static_cast<int32_t>(n), true, translator);
}

std::string_view CellText(const uint8_t* value, bool long_form) {
  // Returns a view of the bytes the cell refers to, without copying, so the cell must outlive its
  // use. A long value without data or with a length of 0 or less reads as empty text.
  if (long_form) {
    const TSaLongValue stored = ReadLongCell(value);
    if (stored.Data == nullptr || stored.Length <= 0) return {};
    return {reinterpret_cast<const char*>(stored.Data), static_cast<size_t>(stored.Length)};
  }
  return {reinterpret_cast<const char*>(value + 1), value[0]};
}

// ---- Values of the fetched row into cells.

bool IsLongType(int type) { return type == SQLTYPE_LONGVARCHAR || type == SQLTYPE_LONGBINARY; }

// Writes the value of an output variable of any type but the long ones
// into a cell (flag byte first; `long_form`: the cell is marked long).
// Inline: GetRow runs it for every value of every row read, and a call
// costs as much as the copy of most values.
inline void StoreInCell(const SQLVAR& var, int type, uint8_t* cell, bool long_form,
                        TSaTranslator translator) {
  uint8_t* value = cell + 1;
  switch (type) {
    case SQLTYPE_DATETIME_STRUCT:
      Store(value, DateTimeOf(var));
      // The flag is added to the byte already there, so the caller must have set the cell's null
      // and long flags before this call.
      cell[0] |= kSaCellExactStamp;
      break;
    case SQLTYPE_FIXCHAR:
    case SQLTYPE_STRING:
    case SQLTYPE_VARCHAR:
      StoreCellText(value, long_form, VarText(var, type), true, translator);
      break;
    case SQLTYPE_BINARY:
      // Binary data shares the layout of variable text but is stored without translation, as its
      // bytes are not characters.
      StoreCellText(value, long_form, VarText(var, type), false, translator);
      break;
    case SQLTYPE_DOUBLE:
      Store(value, Load<double>(var.sqldata));
      break;
    case SQLTYPE_FLOAT:
      // Single precision is widened, so float cells hold a double just as double cells do.
      // PutFromCell relies on this when it loads a double and narrows it.
      Store(value, static_cast<double>(Load<float>(var.sqldata)));
      break;
    case SQLTYPE_DECIMAL:
      Store(value, UnpackDecimal(static_cast<const uint8_t*>(var.sqldata), var.sqllen));
      break;
    case SQLTYPE_INT:
    case SQLTYPE_UNSINT:
      // Signed and unsigned values share this copy because only the bit pattern moves; the cell's
      // reader decides the sign.
      std::memcpy(value, var.sqldata, 4);
      break;
    case SQLTYPE_SMALLINT:
    case SQLTYPE_UNSSMALLINT:
      std::memcpy(value, var.sqldata, 2);
      break;
    case SQLTYPE_TINYINT:
      // A tiny int occupies two bytes in the cell and is sign-extended: byte 0xFF becomes -1.
      // PutFromCell takes the low byte back, which gives 0xFF again.
      Store(value, static_cast<int16_t>(Load<int8_t>(var.sqldata)));
      break;
    case SQLTYPE_BIGINT:
    case SQLTYPE_UNSBIGINT:
      std::memcpy(value, var.sqldata, 8);
      break;
    case SQLTYPE_BIT:
      // Any nonzero byte is stored as 1, so cells hold just 0 or 1 for a bit.
      value[0] = Load<uint8_t>(var.sqldata) != 0 ? 1 : 0;
      break;
    default:
      RaiseUnsupportedSqlType(type);
  }
}

// ---- Long values read in pieces.

struct LongRead {
  // Length doubles as the state: 0 until a piece announces a size, -1 for null, otherwise the
  // announced total. Data is allocated once, by the first piece with a positive total.
  TSaLongValue Value;
  int32_t Received = 0;  // bytes up to the end of the furthest piece
  bool Broken = false;   // a piece fell outside the announced length
};

// Callback that GetData is given by ReadLongData; it assembles the pieces in the LongRead passed
// as destination. It raises nothing itself: trouble is noted in Broken, later pieces are then
// ignored, and ReadLongData raises once GetData has returned.
void LongDataPiece(void* destination, const void* data, int32_t length, int32_t offset,
                   int32_t total, intptr_t user) {
  auto* read = static_cast<LongRead*>(destination);
  if (read == nullptr || read->Broken) return;
  // A negative total announces a null value, recorded as length -1 with no buffer.
  if (total < 0) {
    read->Value.Length = -1;
    return;
  }
  // The buffer is sized for the whole value up front, so later pieces are copied straight to their
  // offsets. A total of 0 allocates nothing and leaves an empty value.
  if (read->Value.Data == nullptr && read->Value.Length == 0 && total > 0) {
    read->Value.Data = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(total), 1));
    if (read->Value.Data == nullptr) {
      read->Broken = true;
      return;
    }
    read->Value.Length = total;
  }
  // An empty piece is accepted only after the allocation above. If a total was announced but no
  // bytes follow, Received stays 0 and ReadLongData detects the gap.
  if (length == 0) return;
  // Each piece must repeat the same total and lie inside the buffer. Comparing with Length -
  // offset avoids overflow in offset + length: with 100 bytes announced, a piece of 20 at offset
  // 90 fails because 20 exceeds 10.
  if (length < 0 || offset < 0 || data == nullptr || read->Value.Data == nullptr ||
      total != read->Value.Length || length > read->Value.Length - offset) {
    read->Broken = true;
    return;
  }
  uint8_t* target = read->Value.Data + offset;
  std::memcpy(target, data, static_cast<size_t>(length));
  // The user argument carries the translator number. Each piece is translated in place as it
  // arrives, before the value is complete.
  if (user > 0) SaTranslate(target, length, true, static_cast<TSaTranslator>(user));
  read->Received = std::max(read->Received, offset + length);
}

// Conversions of values to integers of a given width, refusing what does
// not fit.
template <typename T>
T IntegerOf(const vcl::Variant& value, int type) {
  // The comparison is done in 64 bits before narrowing, so a value that does not fit raises
  // instead of wrapping: -1 for an unsigned 16-bit type or 70000 for a signed one. T must be
  // narrow enough for its limits to fit in int64_t.
  const int64_t v = value.AsInt64();
  if (v < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
      v > static_cast<int64_t>(std::numeric_limits<T>::max())) {
    RaiseSaError(kSaValueError, 0,
                 vcl::Format("Value %d is out of range for SQLType=%d", {static_cast<long long>(v), type}));
  }
  return static_cast<T>(v);
}

// A tiny int takes the low byte of the value: signed or unsigned bytes.
int16_t TinyIntegerOf(const vcl::Variant& value, int type) {
  // The accepted range covers both readings of a byte, -128 to 255. After the caller masks the
  // result, 200 and -56 both become 0xC8, while 300 raises.
  const int16_t v = IntegerOf<int16_t>(value, type);
  if (v < -128 || v > 255) {
    RaiseSaError(kSaValueError, 0, vcl::Format("Value %d is out of range for SQLType=%d", {v, type}));
  }
  return v;
}

}  // namespace

// Fetches one long value of the current row through LongDataPiece. The caller owns the returned
// Data and must release it with SetLongValue or hand it to a cell. Length -1 means null.
TSaLongValue TSaDsBase::ReadLongData(int32_t index, TSaTranslator translator) {
  LongRead read;
  try {
    fDb->GetData(fCursorName, index + 1, &read, &LongDataPiece, static_cast<intptr_t>(translator));
  } catch (...) {
    // Pieces received before the failure may have allocated the buffer, which nobody else knows
    // of, so it is released before the exception goes on.
    SetLongValue(true, read.Value, 0, nullptr);
    throw;
  }
  // Null (-1) and empty (0) values pass, since only positive lengths are compared. If 100 bytes
  // were announced and the furthest piece ended at 80, the partial value is released and an error
  // raised.
  if (read.Broken || (read.Value.Length > 0 && read.Received != read.Value.Length)) {
    SetLongValue(true, read.Value, 0, nullptr);
    RaiseSaError(kSaValueError, 0,
                 vcl::Format("Long value of column %d arrived incomplete", {index + 1}));
  }
  return read.Value;
}

// Decides how a column is read from two types: the variable's own in sqltype and the server's,
// which is kept in the length field of sqlname.
TSaDsBase::TReadPlan TSaDsBase::ReadPlanOf(const SQLVAR& var) const {
  TReadPlan plan;
  plan.Type = SQLTYPE_CODE(var.sqltype);
  const int server = SQLTYPE_CODE(var.sqlname.length);
  // A long column may be bound as an ordinary binary or varchar variable. The server's type then
  // wins, so that the value is read in pieces rather than from the variable.
  if ((plan.Type == SQLTYPE_BINARY || plan.Type == SQLTYPE_VARCHAR) &&
      (server == SQLTYPE_LONGBINARY || server == SQLTYPE_LONGVARCHAR)) {
    plan.Type = server;
  }
  // Reading in pieces needs a connection. Without one the type stays long but LongRead is false,
  // so the null test falls back on the indicator.
  plan.LongRead = fDb != nullptr && (plan.Type == SQLTYPE_LONGVARCHAR || plan.Type == SQLTYPE_LONGBINARY);
  return plan;
}

// Reads one variable into either a row cell or a variant, as into_row selects. If the variable or
// the chosen destination is missing, it returns and leaves the destination as it was.
void TSaDsBase::GetColumn(bool from_output, bool by_server_type, int32_t index, bool into_row,
                          uint8_t* cell, vcl::Variant* value, TSaTranslator translator) {
  SQLVAR* var = Var(Descriptor(from_output), index);
  if (var == nullptr || (into_row && cell == nullptr) || (!into_row && value == nullptr)) return;
  TReadPlan plan;
  if (by_server_type) {
    plan = ReadPlanOf(*var);
  } else {
    plan.Type = SQLTYPE_CODE(var->sqltype);
  }
  // A long value's indicator is not filled by the fetch: its null comes with
  // its pieces.
  if (!plan.LongRead && (var->sqlind == nullptr || *var->sqlind < 0)) {
    if (into_row) {
      cell[0] |= kSaCellNull;
    } else {
      *value = vcl::Variant::Null();
    }
    return;
  }
  if (into_row) {
    // The null flag is cleared before the read, not after, because GetToCell sets it again when a
    // long value turns out to be null.
    cell[0] &= static_cast<uint8_t>(~kSaCellNull);
    GetToCell(*var, plan.Type, index, cell, translator);
  } else {
    GetToValue(*var, plan.Type, index, *value, translator);
  }
}

// Moves a whole fetched row into the row buffer; offsets[i] is the position of column i's flag
// byte. Unlike GetColumn, it takes types and forms from a cached plan.
void TSaDsBase::GetRow(uint8_t* cells, const std::vector<int32_t>& offsets, TSaTranslator translator) {
  if (fOutDa == nullptr) return;
  // Bounded by the columns described, the variables allocated and the offsets given, so no index
  // passes the shortest of the three.
  const int32_t count = std::min<int32_t>(std::min(fOutDa->sqld, fOutDa->sqln),
                                          static_cast<int32_t>(offsets.size()));
  // The plan is kept from row to row and rebuilt here only when the column count differs. A
  // descriptor that changes types but keeps its count needs fRowPlan emptied elsewhere.
  if (fRowPlan.size() != static_cast<size_t>(count)) {
    fRowPlan.clear();
    for (int32_t i = 0; i < count; ++i) {
      TReadPlan plan = ReadPlanOf(fOutDa->sqlvar[i]);
      plan.LongForm = IsLongColumn(i);
      fRowPlan.push_back(plan);
    }
  }
  for (int32_t i = 0; i < count; ++i) {
    const SQLVAR& var = fOutDa->sqlvar[i];
    const TReadPlan& plan = fRowPlan[static_cast<size_t>(i)];
    uint8_t* cell = cells + offsets[static_cast<size_t>(i)];
    const bool null = var.sqlind == nullptr || *var.sqlind < 0;
    if (IsLongType(plan.Type)) {
      // The indicator counts only when the value is not read in pieces; otherwise GetToCell learns
      // of a null from the length.
      if (!plan.LongRead && null) {
        cell[0] |= kSaCellNull;
        continue;
      }
      cell[0] &= static_cast<uint8_t>(~kSaCellNull);
      GetToCell(var, plan.Type, i, cell, translator);
      continue;
    }
    // The flag byte is written whole, never read: the row was just cleared,
    // and reading a byte of it back while the clearing's wide stores are
    // still in flight stalls every value of every row.
    const uint8_t form = plan.LongForm ? kSaCellLong : 0;
    if (null) {
      cell[0] = form | kSaCellNull;
      continue;
    }
    // Must come before StoreInCell, which adds the exact-stamp flag for dates; writing the byte
    // afterwards would erase it.
    cell[0] = form;
    StoreInCell(var, plan.Type, cell, plan.LongForm, translator);
  }
}

void TSaDsBase::GetToCell(const SQLVAR& var, int type, int32_t index, uint8_t* cell,
                          TSaTranslator translator) {
  if (!IsLongType(type)) {
    // Ordinary types take their form from the flag already in the cell, so the cell must be marked
    // long beforehand if it holds a long value.
    StoreInCell(var, type, cell, (cell[0] & kSaCellLong) != 0, translator);
    return;
  }
  if (fDb == nullptr) RaiseUnsupportedSqlType(type);
  TSaLongValue read = ReadLongData(index, type == SQLTYPE_LONGBINARY ? stNone : translator);
  // Null is moved from the length into the flag byte, so the cell does not store a negative
  // length.
  if (read.Length < 0) {
    cell[0] |= kSaCellNull;
    read.Length = 0;
  }
  uint8_t* value = cell + 1;
  // The old value is released only after the new one has been read in full: if ReadLongData
  // raises, the cell still refers to valid data. WriteLongCell then passes ownership of the new
  // buffer to the cell.
  TSaLongValue old = ReadLongCell(value);
  SetLongValue(true, old, 0, nullptr);
  WriteLongCell(value, read);
}

void TSaDsBase::GetToValue(const SQLVAR& var, int type, int32_t index, vcl::Variant& value,
                           TSaTranslator translator) {
  switch (type) {
    case SQLTYPE_DATETIME_STRUCT:
      value = vcl::Variant::FromDate(DateTimeOf(var));
      break;
    case SQLTYPE_FIXCHAR:
    case SQLTYPE_STRING:
    case SQLTYPE_BINARY:
      value = vcl::Variant(std::string(VarText(var, type)));
      break;
    case SQLTYPE_VARCHAR: {
      std::string text(VarText(var, type));
      // Translation works on the string copy, leaving the fetch buffer unchanged.
      SaTranslate(text.data(), static_cast<int32_t>(text.size()), true, translator);
      value = vcl::Variant(std::move(text));
      break;
    }
    case SQLTYPE_LONGVARCHAR:
    case SQLTYPE_LONGBINARY: {
      if (fDb == nullptr) RaiseUnsupportedSqlType(type);
      TSaLongValue read = ReadLongData(index, type == SQLTYPE_LONGBINARY ? stNone : translator);
      // Both a null and a zero-length long value become a Null variant here.
      if (read.Length < 1 || read.Data == nullptr) {
        value = vcl::Variant::Null();
      } else {
        value = vcl::Variant(std::string(reinterpret_cast<const char*>(read.Data),
                                         static_cast<size_t>(read.Length)));
      }
      // The variant was built from a string copy, so the buffer from ReadLongData is released
      // here.
      SetLongValue(true, read, 0, nullptr);
      break;
    }
    case SQLTYPE_DOUBLE:
      value = vcl::Variant(Load<double>(var.sqldata));
      break;
    case SQLTYPE_FLOAT:
      value = vcl::Variant(Load<float>(var.sqldata));
      break;
    case SQLTYPE_DECIMAL:
      value = vcl::Variant(UnpackDecimal(static_cast<const uint8_t*>(var.sqldata), var.sqllen));
      break;
    case SQLTYPE_INT:
      value = vcl::Variant(Load<int32_t>(var.sqldata));
      break;
    case SQLTYPE_SMALLINT:
      value = vcl::Variant(Load<int16_t>(var.sqldata));
      break;
    case SQLTYPE_TINYINT:
      value = vcl::Variant(Load<int8_t>(var.sqldata));
      break;
    case SQLTYPE_BIGINT:
    case SQLTYPE_UNSBIGINT:
      value = vcl::Variant(static_cast<long long>(Load<int64_t>(var.sqldata)));
      break;
    case SQLTYPE_UNSINT:
      value = vcl::Variant(Load<uint32_t>(var.sqldata));
      break;
    case SQLTYPE_UNSSMALLINT:
      value = vcl::Variant(Load<uint16_t>(var.sqldata));
      break;
    case SQLTYPE_BIT:
      value = vcl::Variant(Load<uint8_t>(var.sqldata) != 0);
      break;
    default:
      RaiseUnsupportedSqlType(type);
  }
}

// Returns the text of an output column untranslated. A missing column and a null both give an
// empty string, so callers cannot tell them apart; a type other than the three character ones
// raises.
std::string TSaDsBase::ColumnText(int32_t index) const {
  const SQLVAR* var = Var(fOutDa, index);
  if (var == nullptr || var->sqlind == nullptr || *var->sqlind < 0) return {};
  const int type = SQLTYPE_CODE(var->sqltype);
  if (type != SQLTYPE_FIXCHAR && type != SQLTYPE_STRING && type != SQLTYPE_VARCHAR) {
    RaiseUnsupportedSqlType(type);
  }
  return std::string(VarText(*var, type));
}

// ---- Writing.

int32_t TSaDsBase::DataAreaSize(bool output, const SQLVAR& var, int32_t index) const {
  // For output variables a recorded SavedLen takes the place of sqllen. A negative SavedLen means
  // nothing was recorded.
  if (output && fLongColumns && index < static_cast<int32_t>(fLongColumns->Columns.size())) {
    const int32_t saved = fLongColumns->Columns[index].SavedLen;
    if (saved >= 0) return saved;
  }
  return var.sqllen;
}

// Writes a cell or a variant, as from_row selects, into a variable of either descriptor. A missing
// cell, a cell flagged null and a clear variant all count as null: the indicator becomes -1 and
// the data is not touched.
void TSaDsBase::PutColumn(bool into_output, int32_t index, TSaTranslator translator,
                          const vcl::Variant* value, const uint8_t* cell, bool from_row) {
  SQLVAR* var = Var(Descriptor(into_output), index);
  if (var == nullptr) return;
  const bool is_null = from_row ? (cell == nullptr || (cell[0] & kSaCellNull) != 0)
                                : (value == nullptr || value->IsClear());
  if (is_null) {
    if (var->sqlind != nullptr) *var->sqlind = -1;
    return;
  }
  const int type = SQLTYPE_CODE(var->sqltype);
  // Handled before the sqldata check below because StoreLongInput supplies its own buffer and
  // points sqldata at it.
  if (type == SQLTYPE_LONGVARCHAR || type == SQLTYPE_LONGBINARY) {
    if (from_row) {
      StoreLongInput(*var, type, CellText(cell + 1, (cell[0] & kSaCellLong) != 0), translator);
    } else {
      StoreLongInput(*var, type, VariantToText(*value), translator);
    }
    if (var->sqlind != nullptr) *var->sqlind = 0;
    return;
  }
  if (var->sqldata == nullptr) RaiseUnsupportedSqlType(type);
  // 452 variables take the data area's size, which may have been shortened.
  const int32_t area = DataAreaSize(into_output, *var, index);
  // Conversion errors of the variant, text and decimal code are turned into the library's own
  // value error, so callers have one kind to catch.
  try {
    if (from_row) {
      PutFromCell(*var, type, index, area, cell + 1, (cell[0] & kSaCellLong) != 0, translator);
    } else {
      PutFromValue(*var, type, index, area, *value, translator);
    }
  } catch (const vcl::EVariantError& e) {
    RaiseSaError(kSaValueError, 0, e.Message());
  } catch (const vcl::EConvertError& e) {
    RaiseSaError(kSaValueError, 0, e.Message());
  } catch (const vcl::EBcdException& e) {
    RaiseSaError(kSaValueError, 0, e.Message());
  }
  // Set last, so a conversion that raises leaves the indicator as it was.
  if (var->sqlind != nullptr) *var->sqlind = 0;
}

// Builds the long structure, a header followed by the bytes, in a string owned by fLongInputs. The
// entry is keyed by the variable's address, so the variable must stay where it is while the buffer
// is in use.
void TSaDsBase::StoreLongInput(SQLVAR& var, int type, std::string_view text,
                               TSaTranslator translator) {
  constexpr size_t kHead = offsetof(SQLANY_LONGVARCHAR, array);
  // Header and text together must fit in a signed 32-bit size, so the header is subtracted from
  // the limit rather than added to the text size.
  if (text.size() > std::numeric_limits<int32_t>::max() - kHead) {
    RaiseSaError(kSaValueError, 0,
                 vcl::Format("Value of %d bytes is too long", {static_cast<long long>(text.size())}));
  }
  const auto n = static_cast<uint32_t>(text.size());
  std::string& buffer = fLongInputs[&var];
  buffer.assign(kHead + n, '\0');
  // All three lengths are equal, which marks the value as complete and not truncated.
  Store(buffer.data() + offsetof(SQLANY_LONGVARCHAR, array_len), n);
  Store(buffer.data() + offsetof(SQLANY_LONGVARCHAR, stored_len), n);
  Store(buffer.data() + offsetof(SQLANY_LONGVARCHAR, untrunc_len), n);
  char* bytes = buffer.data() + kHead;
  std::memcpy(bytes, text.data(), n);
  if (type == SQLTYPE_LONGVARCHAR) SaTranslate(bytes, static_cast<int32_t>(n), false, translator);
  // Set on every call, because assigning a new size may have moved the string's storage.
  var.sqldata = buffer.data();
}

// Returns the bytes StoreLongInput left, past the header. If sqldata has since been pointed
// elsewhere, the kept buffer no longer belongs to the variable's value and the result is empty.
std::string_view TSaDsBase::LongInputText(const SQLVAR& var) const {
  const auto found = fLongInputs.find(&var);
  if (found == fLongInputs.end() || found->second.data() != var.sqldata) return {};
  return std::string_view(found->second).substr(offsetof(SQLANY_LONGVARCHAR, array));
}

namespace {

// Writes text into a character or binary variable whose data area holds
// `area` bytes. Text longer than the variable takes raises; nothing is cut.
void StoreVarText(SQLVAR& var, int type, int32_t index, int32_t area, std::string_view text,
                  TSaTranslator translator) {
  const size_t n = text.size();
  if (type == SQLTYPE_VARCHAR || type == SQLTYPE_BINARY) {
    // Two length bytes and one further byte are held back from sqllen, so a variable with sqllen
    // 13 takes at most 10 bytes of text.
    const int32_t room = var.sqllen - 3;
    if (room < 0 || n > static_cast<size_t>(room)) RaiseTooLong(index, n, room < 0 ? 0 : room);
    auto* v = static_cast<SQLANY_VARCHAR*>(var.sqldata);
    v->len = static_cast<uint16_t>(n);
    std::memcpy(v->array, text.data(), n);
    if (type == SQLTYPE_VARCHAR) SaTranslate(v->array, static_cast<int32_t>(n), false, translator);
    return;
  }
  // 452, 460: the data area is cleared first.
  char* data = static_cast<char*>(var.sqldata);
  // The clearing precedes the length check, so text that is too long raises with the area already
  // zeroed.
  std::memset(data, 0, static_cast<size_t>(std::max(area, 0)));
  // A terminated string leaves one byte for its terminator, which the clearing has already
  // written: an area of 11 takes 10 bytes. Fixed text may use the whole area.
  const int32_t room = type == SQLTYPE_STRING ? area - 1 : area;
  if (room < 0 || n > static_cast<size_t>(room)) RaiseTooLong(index, n, room < 0 ? 0 : room);
  std::memcpy(data, text.data(), n);
  // The length shrinks to the text itself: "abc" in an area of 20 leaves sqllen at 3, and the
  // zeros behind it are not part of the value.
  if (type == SQLTYPE_FIXCHAR) var.sqllen = static_cast<int16_t>(n);
  SaTranslate(data, static_cast<int32_t>(n), false, translator);
}

}  // namespace

// Mirror of StoreInCell: it expects the cell layouts written there, such as a double for dates and
// floats and two bytes for a tiny int. The value pointer is already past the flag byte.
void TSaDsBase::PutFromCell(SQLVAR& var, int type, int32_t index, int32_t area,
                            const uint8_t* value, bool long_form, TSaTranslator translator) {
  switch (type) {
    case SQLTYPE_DATETIME_STRUCT:
      StoreDateTime(var, Load<double>(value));
      break;
    case SQLTYPE_VARCHAR:
    case SQLTYPE_BINARY:
    case SQLTYPE_FIXCHAR:
    case SQLTYPE_STRING:
      StoreVarText(var, type, index, area, CellText(value, long_form), translator);
      break;
    case SQLTYPE_DOUBLE:
      Store(var.sqldata, Load<double>(value));
      break;
    case SQLTYPE_FLOAT:
      Store(var.sqldata, static_cast<float>(Load<double>(value)));
      break;
    case SQLTYPE_DECIMAL:
      PackDecimal(Load<vcl::TBcd>(value), var.sqllen, static_cast<uint8_t*>(var.sqldata));
      break;
    case SQLTYPE_INT:
    case SQLTYPE_UNSINT:
      std::memcpy(var.sqldata, value, 4);
      break;
    case SQLTYPE_SMALLINT:
    case SQLTYPE_UNSSMALLINT:
      std::memcpy(var.sqldata, value, 2);
      break;
    case SQLTYPE_TINYINT:
      Store(var.sqldata, static_cast<uint8_t>(Load<uint16_t>(value) & 0xFF));
      break;
    case SQLTYPE_BIGINT:
    case SQLTYPE_UNSBIGINT:
      std::memcpy(var.sqldata, value, 8);
      break;
    case SQLTYPE_BIT:
      Store(var.sqldata, static_cast<uint8_t>(value[0] != 0 ? 1 : 0));
      break;
    default:
      RaiseUnsupportedSqlType(type);
  }
}

// Takes the same target types as PutFromCell, but the source is a variant and has to be converted.
// Integers of up to 32 bits are range-checked, so one that does not fit raises instead of being
// cut.
void TSaDsBase::PutFromValue(SQLVAR& var, int type, int32_t index, int32_t area,
                             const vcl::Variant& value, TSaTranslator translator) {
  switch (type) {
    case SQLTYPE_DATETIME_STRUCT:
      StoreDateTime(var, value.AsDateTime());
      break;
    case SQLTYPE_VARCHAR:
    case SQLTYPE_BINARY:
    case SQLTYPE_FIXCHAR:
    case SQLTYPE_STRING:
      StoreVarText(var, type, index, area, VariantToText(value), translator);
      break;
    case SQLTYPE_DOUBLE:
      Store(var.sqldata, value.AsFloat());
      break;
    case SQLTYPE_FLOAT:
      Store(var.sqldata, static_cast<float>(value.AsFloat()));
      break;
    case SQLTYPE_DECIMAL:
      PackDecimal(value.AsBcd(), var.sqllen, static_cast<uint8_t*>(var.sqldata));
      break;
    case SQLTYPE_INT:
      Store(var.sqldata, IntegerOf<int32_t>(value, type));
      break;
    case SQLTYPE_UNSINT:
      Store(var.sqldata, IntegerOf<uint32_t>(value, type));
      break;
    case SQLTYPE_SMALLINT:
      Store(var.sqldata, IntegerOf<int16_t>(value, type));
      break;
    case SQLTYPE_UNSSMALLINT:
      Store(var.sqldata, IntegerOf<uint16_t>(value, type));
      break;
    case SQLTYPE_TINYINT:
      if (value.VarType() == vcl::varBoolean && fDb != nullptr && fDb->SaVersion() == sa50) {
        // A boolean parameter of the oldest generation is typed 604.
        Store(var.sqldata, static_cast<uint8_t>(value.AsBoolean() ? 1 : 0));
      } else {
        // The mask keeps the low byte of the checked value: -1 is stored as 0xFF, the same byte as
        // 255.
        Store(var.sqldata, static_cast<uint8_t>(TinyIntegerOf(value, type) & 0xFF));
      }
      break;
    case SQLTYPE_BIGINT:
    case SQLTYPE_UNSBIGINT:
      Store(var.sqldata, value.AsInt64());
      break;
    case SQLTYPE_BIT:
      Store(var.sqldata, static_cast<uint8_t>(value.AsBoolean() ? 1 : 0));
      break;
    default:
      RaiseUnsupportedSqlType(type);
  }
}
