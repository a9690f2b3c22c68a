/*
 * Reads, updates and inserts rows through the C calls of the bridge library, over one connection
 * that the constructor opens and the destructor closes. For writes, PrepareInput hands back a
 * descriptor with its buffers, each row's values are copied into them before sa_exec, and Release
 * frees them after the commit. Reads fetch row after row into a single descriptor and sum what
 * they find there. A failure seen by Check ends the program through Fail, so each later step can
 * rely on the ones before it.
 */
#include "bench/bridge_side.h"

#include <cstring>

#include "bench/plain_side.h"

namespace bench {
namespace {

constexpr char kCursor[] = "bench_cursor";
// Holds 10 in the low byte and 2 in the high byte, 10 + 512 = 522, and serves as the length of the
// decimal variables.
constexpr int16_t kDecimal10_2 = 10 + 256 * 2;

// The length goes in front of the characters and no terminator is written. The text has to fit the
// buffer made for the variable, and its size the 16 bits of len.
void PutVarchar(SQLVAR& var, const std::string& text) {
  auto* v = static_cast<SQLANY_VARCHAR*>(var.sqldata);
  v->len = static_cast<uint16_t>(text.size());
  std::memcpy(v->array, text.data(), text.size());
  *var.sqlind = 0;
}

template <typename T>
void Put(SQLVAR& var, T value) {
  // Copying bytes asks no alignment of sqldata. Callers spell out T so that its size equals the
  // length given in kTypes, 4 for int32_t.
  std::memcpy(var.sqldata, &value, sizeof value);
  *var.sqlind = 0;
}

void PutBytes(SQLVAR& var, const void* bytes, size_t size) {
  std::memcpy(var.sqldata, bytes, size);
  *var.sqlind = 0;
}

// What a caller does with a fetched row: looks at every value.
uint64_t Consume(const SQLDA* da) {
  uint64_t sum = 0;
  for (int i = 0; i < da->sqld; ++i) {
    const SQLVAR& var = da->sqlvar[i];
    // A negative indicator marks a null, whose buffer holds no value to read, so it adds nothing
    // to the sum.
    if (var.sqlind && *var.sqlind < 0) continue;
    switch (SQLTYPE_CODE(var.sqltype)) {
      case SQLTYPE_INT:
        sum += static_cast<uint64_t>(*static_cast<const int32_t*>(var.sqldata));
        break;
      case SQLTYPE_VARCHAR:
        sum += static_cast<const SQLANY_VARCHAR*>(var.sqldata)->len;
        break;
      case SQLTYPE_DATETIME_STRUCT:
        sum += static_cast<const SQLANY_DATETIME*>(var.sqldata)->second;
        break;
      case SQLTYPE_DECIMAL:
        sum += static_cast<const unsigned char*>(var.sqldata)[0];
        break;
      default:
        break;
    }
  }
  return sum;
}

}  // namespace

BridgeSide::BridgeSide(const std::string& path, const std::string& client_folder) {
  // A local static is set once per process: a second object reuses the first result, even when it
  // names another client_folder.
  static const int32_t loaded = sa_init_dll(-1, client_folder.c_str());
  Check(loaded, "loading the client library from " + client_folder);
  Check(sa_connect(1, &c_, "bench", BenchLogin(path).c_str(), nullptr, 0, nullptr),
        "connect to " + path);
}

BridgeSide::~BridgeSide() { sa_connect(0, &c_, nullptr, nullptr, nullptr, 0, nullptr); }

void BridgeSide::Check(int32_t rc, const std::string& what) {
  if (rc == SA_OK) return;
  char text[1000] = {};
  // When the load fails there is no connection to ask yet, so the message carries code 0 and an
  // empty text.
  int32_t code = c_ ? sa_getlasterror(c_, text, sizeof text) : 0;
  Fail(what + ": " + std::to_string(rc) + " (" + std::to_string(code) + " " + text + ")");
}

void BridgeSide::Exec(const std::string& sql) { Check(sa_execimm(c_, sql.c_str()), sql); }

ReadResult BridgeSide::ReadAll(ReadKind kind) {
  if (kind == ReadKind::kNoScrollCounted) Exec("SET TEMPORARY OPTION ROW_COUNTS = 'ON'");
  int16_t number = 0;
  Check(sa_prepare(c_, (std::string("select ") + kColumns + " from " + kTable).c_str(), &number),
        "prepare");
  // Insensitive reads pass 12 and both no-scroll kinds pass 10. The counted kind differs only in
  // the option, which is set before the open and switched off at the end, so later reads on this
  // connection run without it.
  const int32_t flags = kind == ReadKind::kInsensitive ? 4 | 8 : 2 | 8;
  Check(sa_declare(c_, kCursor, number, flags), "declare");
  Check(sa_open(c_, kCursor, nullptr), "open");
  ReadResult result;
  result.open_count = sa_getsqlcount(c_);
  SQLDA* da = nullptr;
  Check(sa_describe(c_, 0, kCursor, number, &da), "describe");
  // The buffers are made once, before the loop. Each fetch overwrites them, so Consume has to read
  // a row before the next one arrives.
  Check(sa_fillda(c_, da), "fill");
  while (sa_fetch(c_, kCursor, da, 0, 1) == SA_OK) {
    result.checksum += Consume(da);
    ++result.rows;
  }
  // The loop stops on any result but SA_OK, which may be the end or a failure. SQLCODE 100 means
  // no more rows; for other codes SA_DATABASE_ERROR is passed to make Check fail, since the
  // fetch's own result was not kept.
  if (sa_getlasterror(c_, nullptr, 0) != 100) Check(SA_DATABASE_ERROR, "fetch");
  Check(sa_close(c_, kCursor), "close");
  sa_freefilledda(da);
  Check(sa_unprepare(c_, number), "unprepare");
  if (kind == ReadKind::kNoScrollCounted) Exec("SET TEMPORARY OPTION ROW_COUNTS = 'OFF'");
  return result;
}

SQLDA* BridgeSide::PrepareInput(const std::string& sql, const int16_t (*types)[2], int count,
                                int16_t* number) {
  Check(sa_prepare(c_, sql.c_str(), number), "prepare " + sql);
  SQLDA* input = nullptr;
  Check(sa_describe(c_, 1, nullptr, *number, &input), "describe input");
  if (input->sqld != count) Fail("described inputs of " + sql);
  // Types and lengths are replaced between describe and fill, because the fill sizes each buffer
  // from them.
  for (int i = 0; i < count; ++i) {
    input->sqlvar[i].sqltype = types[i][0];
    input->sqlvar[i].sqllen = types[i][1];
  }
  Check(sa_fillda(c_, input), "fill input");
  return input;
}

void BridgeSide::Release(SQLDA* input, int16_t number) {
  sa_freefilledda(input);
  Check(sa_unprepare(c_, number), "unprepare");
}

void BridgeSide::UpdateAll(int64_t rows, int round) {
  static const int16_t kTypes[][2] = {{SQLTYPE_VARCHAR | 1, 43},
                                      {SQLTYPE_DECIMAL | 1, kDecimal10_2},
                                      {SQLTYPE_INT | 1, 4},
                                      {SQLTYPE_INT | 1, 4}};
  Check(sa_transact(c_, 2), "begin");
  int16_t number = 0;
  SQLDA* in = PrepareInput(std::string("update ") + kTable +
                               " set name1 = ?, amount = ?, qty = ? where id = ?",
                           kTypes, 4, &number);
  // The one descriptor serves every row, its variables in the order of the question marks, so the
  // id comes last. It is sent as 32 bits, which limits rows to the int32_t range.
  for (int64_t id = 1; id <= rows; ++id) {
    RowValues row = source_.Row(id, round);
    PutVarchar(in->sqlvar[0], *row.names[0]);
    PutBytes(in->sqlvar[1], row.amount->packed, sizeof row.amount->packed);
    Put<int32_t>(in->sqlvar[2], row.qty);
    Put<int32_t>(in->sqlvar[3], static_cast<int32_t>(id));
    Check(sa_exec(c_, number, in, nullptr), "update");
  }
  Check(sa_transact(c_, 1), "commit");
  Release(in, number);
}

void BridgeSide::InsertAll(int64_t rows) {
  // One entry for each column of kColumns, in the same order as the Put calls in the loop below.
  static const int16_t kTypes[][2] = {
      {SQLTYPE_INT | 1, 4},     {SQLTYPE_VARCHAR | 1, 43},
      {SQLTYPE_VARCHAR | 1, 43}, {SQLTYPE_VARCHAR | 1, 43},
      {SQLTYPE_DATETIME_STRUCT | 1, 14}, {SQLTYPE_DECIMAL | 1, kDecimal10_2},
      {SQLTYPE_INT | 1, 4},     {SQLTYPE_VARCHAR | 1, 203}};
  Check(sa_transact(c_, 2), "begin");
  int16_t number = 0;
  SQLDA* in = PrepareInput(std::string("insert into ") + kInsertTable + " (" + kColumns +
                               ") values (?, ?, ?, ?, ?, ?, ?, ?)",
                           kTypes, 8, &number);
  for (int64_t id = 1; id <= rows; ++id) {
    RowValues row = source_.Row(id);
    Put<int32_t>(in->sqlvar[0], static_cast<int32_t>(id));
    for (int i = 0; i < 3; ++i) PutVarchar(in->sqlvar[1 + i], *row.names[i]);
    PutBytes(in->sqlvar[4], row.stamp, sizeof *row.stamp);
    PutBytes(in->sqlvar[5], row.amount->packed, sizeof row.amount->packed);
    Put<int32_t>(in->sqlvar[6], row.qty);
    PutVarchar(in->sqlvar[7], *row.note);
    Check(sa_exec(c_, number, in, nullptr), "insert");
  }
  Check(sa_transact(c_, 1), "commit");
  Release(in, number);
}

void BridgeSide::ClearInserts() {
  Exec(std::string("delete from ") + kInsertTable);
  // Committed on its own, so the deletion is finished before InsertAll begins its transaction and
  // numbers the rows from 1 again.
  Check(sa_transact(c_, 1), "commit");
}

}  // namespace bench
