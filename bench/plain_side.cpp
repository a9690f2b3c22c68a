/*
 * Does the same work with direct SQLite calls, and also builds the database the benchmarks run on.
 * CreateBenchDatabase makes the file through the engine, then opens it here to create both tables
 * and fill the one that is read and updated. Writes bind values from RowSource to one prepared
 * statement and run it per row inside one transaction. Any failure reported to Fail exits the
 * process, so the code after a check may assume success.
 */
#include "bench/plain_side.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sqlany/engine/database_file.h"

namespace bench {
namespace {

// Owns one prepared statement.
class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st_, nullptr) != SQLITE_OK)
      Fail("prepare " + sql + ": " + sqlite3_errmsg(db));
  }
  ~Statement() { sqlite3_finalize(st_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  sqlite3_stmt* get() const { return st_; }
  // For statements that return no rows. The reset makes the statement ready for new bindings, and
  // leaves none in progress when the caller commits.
  void Run() {
    if (sqlite3_step(st_) != SQLITE_DONE) Fail(std::string("step: ") + sqlite3_errmsg(db_));
    sqlite3_reset(st_);
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* st_ = nullptr;
};

void BindText(sqlite3_stmt* st, int index, const std::string& text) {
  // SQLITE_STATIC makes SQLite use the caller's bytes without copying them, so the text must stay
  // unchanged until Run has stepped the statement.
  sqlite3_bind_text(st, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

// Copies a text column into a caller's buffer, as a fetch into a host
// variable does.
size_t CopyText(sqlite3_stmt* st, int column, char* buffer, size_t capacity) {
  // The text is asked for before its size, so that the size is that of the UTF-8 form. A null
  // column gives a null pointer and size 0, and nothing is copied.
  const unsigned char* text = sqlite3_column_text(st, column);
  size_t n = static_cast<size_t>(sqlite3_column_bytes(st, column));
  // Cuts long text: 45 bytes with a capacity of 40 copy 40 and return 40. No terminator is added.
  if (n > capacity) n = capacity;
  if (text) std::memcpy(buffer, text, n);
  return n;
}

// A time stamp in the fields a program works with, as the bridge's caller
// gets it in its date-time structure.
struct Stamp {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millis = 0;
};

// The stamps the table holds, "YYYY-MM-DD HH:MM:SS.fff", read at their
// fixed places: the least a plain program does to get those fields.
Stamp ReadStamp(sqlite3_stmt* st, int column) {
  const unsigned char* p = sqlite3_column_text(st, column);
  Stamp stamp;
  // A null or a text shorter than the 23 bytes of the full form gives a stamp of all zeros, and
  // the fixed places below are never read past the end.
  if (!p || sqlite3_column_bytes(st, column) < 23) return stamp;
  // Builds the value digit by digit without checking the characters: "2024" goes through 2, 20 and
  // 202 to 2024.
  auto number = [p](int at, int width) {
    int value = 0;
    for (int i = 0; i < width; ++i) value = value * 10 + (p[at + i] - '0');
    return value;
  };
  stamp.year = number(0, 4);
  stamp.month = number(5, 2);
  stamp.day = number(8, 2);
  stamp.hour = number(11, 2);
  stamp.minute = number(14, 2);
  stamp.second = number(17, 2);
  stamp.millis = number(20, 3);
  return stamp;
}

}  // namespace

void Fail(const std::string& what) {
  // std::exit does not unwind the stack, so destructors of local objects do not run and an open
  // transaction is never committed.
  std::fprintf(stderr, "sqlany_bench: %s\n", what.c_str());
  std::exit(1);
}

PlainSide::PlainSide(const std::string& path) {
  // Without SQLite's own lock on every call, as the client library opens
  // its files: the limit is what SQLite itself can do.
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                      nullptr) != SQLITE_OK)
    Fail("open " + path);
  // Waits up to ten seconds for a lock held by another connection before a call fails as busy.
  sqlite3_busy_timeout(db_, 10000);
}

PlainSide::~PlainSide() { sqlite3_close_v2(db_); }

void PlainSide::Exec(const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK)
    Fail(sql + ": " + (error ? error : "?"));
}

ReadResult PlainSide::ReadAll(ReadKind) {
  Statement select(db_, std::string("select ") + kColumns + " from " + kTable);
  sqlite3_stmt* st = select.get();
  ReadResult result;
  char names[3][41], note[201];
  int rc;
  // The last result is kept, because the loop ends on an error just as it does after the last row.
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    int64_t id = sqlite3_column_int64(st, 0);
    size_t lengths = 0;
    for (int i = 0; i < 3; ++i) lengths += CopyText(st, 1 + i, names[i], 40);
    Stamp stamp = ReadStamp(st, 4);
    double amount = sqlite3_column_double(st, 5);
    int qty = sqlite3_column_int(st, 6);
    lengths += CopyText(st, 7, note, 200);
    // Adds every field of the stamp, where the bridge adds only its seconds, so checksums of the
    // two sides are not meant to match.
    result.checksum += static_cast<uint64_t>(id) + lengths + static_cast<uint64_t>(qty) +
                       static_cast<uint64_t>(amount) +
                       static_cast<uint64_t>(stamp.year + stamp.month + stamp.day + stamp.hour +
                                             stamp.minute + stamp.second + stamp.millis);
    ++result.rows;
  }
  if (rc != SQLITE_DONE) Fail(std::string("read: ") + sqlite3_errmsg(db_));
  return result;
}

void PlainSide::UpdateAll(int64_t rows, int round) {
  // Takes the write lock at the start, so waiting for another writer happens here and not at the
  // first row.
  Exec("BEGIN IMMEDIATE");
  Statement update(db_, std::string("update ") + kTable +
                            " set name1 = ?1, amount = ?2, qty = ?3 where id = ?4");
  sqlite3_stmt* st = update.get();
  for (int64_t id = 1; id <= rows; ++id) {
    RowValues row = source_.Row(id, round);
    BindText(st, 1, *row.names[0]);
    sqlite3_bind_double(st, 2, row.amount->value);
    sqlite3_bind_int(st, 3, row.qty);
    sqlite3_bind_int64(st, 4, id);
    update.Run();
  }
  Exec("COMMIT");
}

void PlainSide::InsertInto(const char* table, int64_t rows) {
  Exec("BEGIN IMMEDIATE");
  // A table name cannot be bound as a parameter, so it goes into the SQL text; Fill and InsertAll
  // share the rest.
  Statement insert(db_, std::string("insert into ") + table + " (" + kColumns +
                            ") values (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  sqlite3_stmt* st = insert.get();
  for (int64_t id = 1; id <= rows; ++id) {
    RowValues row = source_.Row(id);
    sqlite3_bind_int64(st, 1, id);
    for (int i = 0; i < 3; ++i) BindText(st, 2 + i, *row.names[i]);
    BindText(st, 5, *row.stamp_text);
    sqlite3_bind_double(st, 6, row.amount->value);
    sqlite3_bind_int(st, 7, row.qty);
    BindText(st, 8, *row.note);
    insert.Run();
  }
  Exec("COMMIT");
}

void PlainSide::Fill(int64_t rows) {
  Exec(TableDdl(kTable));
  Exec(TableDdl(kInsertTable));
  // Only the main table gets rows; the insert table starts out empty for the insert case.
  InsertInto(kTable, rows);
}

int64_t PlainSide::DataBytes() {
  // Adds a flat 16 per row to the text lengths: names of 10, 20 and 30, a stamp of 23 and a note
  // of 100 make 199. With no rows the sum is null, which reads as 0.
  Statement sum(db_, std::string("select sum(length(name1) + length(name2) + length(name3) +"
                                 " length(stamp) + length(note) + 16) from ") + kTable);
  if (sqlite3_step(sum.get()) != SQLITE_ROW) Fail("data bytes");
  return sqlite3_column_int64(sum.get(), 0);
}

void PlainSide::InsertAll(int64_t rows) { InsertInto(kInsertTable, rows); }

// Runs outside an explicit transaction, so SQLite commits the deletion by itself.
void PlainSide::ClearInserts() { Exec(std::string("delete from ") + kInsertTable); }

void CreateBenchDatabase(const std::string& path, int64_t rows) {
  sqlany::DatabaseOptions options;
  options.hash_iterations = 1000;  // logins are not what is measured
  sqlany::Status s = sqlany::CreateDatabase(path, kBenchUser, kBenchPassword, options);
  if (!s.ok()) Fail("create " + path + ": " + s.text);
  // The temporary object closes its connection at the end of this statement, before the caller
  // opens the file.
  PlainSide(path).Fill(rows);
}

std::string BenchLogin(const std::string& path) {
  return std::string("uid=") + kBenchUser + ";pwd=" + kBenchPassword + ";dbf=" + path;
}

}  // namespace bench
