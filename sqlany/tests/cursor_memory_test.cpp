// An insensitive cursor over more rows than the session keeps in memory
// for a cursor: the rows beyond the limit wait in a temporary file, the
// cursor holds about its limit, and it still shows every row as it was at
// the open while the table changes under it, through its own connection
// and another.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "sqlany/engine/session.h"
#include "sqlany/tests/sqlany_client.h"

namespace sqlany_test {
namespace {

constexpr int kRows = 20000;
constexpr size_t kLimit = 64 * 1024;

std::string TextOf(int n) { return "row " + std::to_string(n) + " " + std::string(40 + n % 30, 't'); }

std::unique_ptr<sqlany::Session> Open(const std::string& file) {
  sqlany::SessionOptions options;
  options.cursor_memory_limit = kLimit;
  return OpenTestSession(file, options);
}

sqlany::Status Exec(sqlany::Session& session, const std::string& sql) {
  sqlany::ExecResult result;
  return session.ExecuteImmediate(sql, &result);
}

TEST(CursorMemoryTest, InsensitiveCursorBeyondTheLimitShowsItsRowsWhileTheTableChanges) {
  testing_gw::TempDir dir;
  const std::string file = MakeSaDatabase(dir, "big.db");
  std::unique_ptr<sqlany::Session> session = Open(file);
  std::unique_ptr<sqlany::Session> other = Open(file);
  ASSERT_TRUE(session && other);
  ASSERT_EQ(Exec(*session,
                "create table big (n integer primary key, t varchar(100));"
                "with recursive k(i) as (select 1 union all select i + 1 from k where i < " +
                    std::to_string(kRows) +
                    ") insert into big select i, 'row ' || i || ' ' || substr('" +
                    std::string(70, 't') + "', 1, 40 + i % 30) from k; commit")
                .code,
            0);
  std::unique_ptr<sqlany::Statement> statement;
  ASSERT_EQ(session->Prepare("select n, t from big order by n", &statement).code, 0);
  std::unique_ptr<sqlany::CursorRows> rows;
  ASSERT_EQ(session->OpenCursor(*statement, {}, true, &rows).code, 0);
  EXPECT_EQ(rows->open_count(), kRows);
  EXPECT_LT(rows->memory_used(), 2 * kLimit) << "the rest waits in the file";

  // The table changes under the cursor, through its session and another.
  ASSERT_EQ(Exec(*session, "update big set t = 'changed' where n % 2 = 0").code, 0);
  ASSERT_EQ(Exec(*session, "delete from big where n > 15000").code, 0);
  ASSERT_EQ(Exec(*session, "insert into big values (30000, 'new'); commit").code, 0);
  ASSERT_EQ(Exec(*other, "update big set t = 'other' where n < 100; commit").code, 0);

  bool on_row = false;
  auto row_is = [&](int n) {
    const std::vector<sqlany::Value> values = rows->CurrentValues();
    return on_row && values[0].integer == n && values[1].bytes == TextOf(n);
  };
  for (int n = 1; n <= kRows; ++n) {
    ASSERT_EQ(rows->Move(sqlany::FetchKind::kRelative, 1, &on_row).code, 0);
    ASSERT_TRUE(row_is(n)) << "row " << n;
  }
  ASSERT_EQ(rows->Move(sqlany::FetchKind::kRelative, 1, &on_row).code, 0);
  EXPECT_FALSE(on_row) << "after the last row";
  // And back, to the rows that waited in the file.
  struct Move {
    sqlany::FetchKind kind;
    int64_t offset;
    int row;
  } moves[] = {{sqlany::FetchKind::kAbsolute, -1, kRows},
               {sqlany::FetchKind::kRelative, -1, kRows - 1},
               {sqlany::FetchKind::kAbsolute, 1, 1},
               {sqlany::FetchKind::kAbsolute, 12345, 12345},
               {sqlany::FetchKind::kRelative, -12000, 345},
               {sqlany::FetchKind::kAbsolute, -kRows, 1}};
  for (const Move& m : moves) {
    ASSERT_EQ(rows->Move(m.kind, m.offset, &on_row).code, 0);
    EXPECT_TRUE(row_is(m.row)) << "row " << m.row;
  }
  EXPECT_LT(rows->memory_used(), 2 * kLimit);
  rows.reset();
  EXPECT_EQ(Exec(*session, "select 1").code, 0);
}

}  // namespace
}  // namespace sqlany_test
