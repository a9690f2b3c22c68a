// Packed rows: every value comes back as it went in, rows can be replaced,
// removed and added, and a result takes little more memory than its data.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "sqlany/engine/row_store.h"

namespace sqlany {
namespace {

bool Same(const ValueView& a, const Value& b) {
  if (a.kind != b.kind) return false;
  switch (b.kind) {
    case Value::Kind::kNull:
      return true;
    case Value::Kind::kInteger:
      return a.integer == b.integer;
    case Value::Kind::kReal:
      return a.real == b.real;
    default:
      return a.bytes == b.bytes;
  }
}

TEST(RowStoreTest, ValuesComeBackAsStored) {
  const std::vector<Value> values = {
      Value::Null(),           Value::Integer(0),         Value::Integer(-1),
      Value::Integer(127),     Value::Integer(128),       Value::Integer(-129),
      Value::Integer(INT_MAX), Value::Integer(INT_MIN),   Value::Integer(int64_t{1} << 40),
      Value::Integer(INT64_MAX), Value::Integer(INT64_MIN), Value::Real(-2.5),
      Value::Real(1e300),      Value::Text(""),           Value::Blob(""),
      Value::Text("abc"),      Value::Blob(std::string("a\0b", 3)),
      Value::Text(std::string(300, 'x')),  // lengths of two and three bytes
      Value::Blob(std::string(20000, 'y')),
  };
  RowStore store(static_cast<int>(values.size()));
  for (int copy = 0; copy < 3; ++copy) store.Append(values);
  ASSERT_EQ(store.size(), 3u);
  std::vector<ValueView> row(values.size());
  for (size_t r = 0; r < store.size(); ++r) {
    store.Read(r, row.data());
    for (size_t i = 0; i < values.size(); ++i) {
      EXPECT_TRUE(Same(row[i], values[i])) << "row " << r << ", value " << i;
      EXPECT_TRUE(Same(store.At(r, static_cast<int>(i)), values[i])) << i;
    }
  }
  EXPECT_EQ(store.Row(1)[16].bytes, std::string("a\0b", 3));
}

TEST(RowStoreTest, RowsAreReplacedRemovedAndAdded) {
  RowStore store(2);
  for (int i = 1; i <= 4; ++i) store.Append({Value::Integer(i), Value::Text(std::to_string(i))});
  store.Replace(1, {Value::Integer(20), Value::Text("twenty")});
  store.Erase(2);
  store.Append({Value::Integer(5)});  // padded with NULL
  std::vector<std::string> seen;
  for (size_t r = 0; r < store.size(); ++r) {
    std::vector<Value> row = store.Row(r);
    seen.push_back(row[0].AsText() + ":" + (row[1].IsNull() ? "null" : row[1].bytes));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"1:1", "20:twenty", "4:4", "5:null"}));
}

TEST(RowStoreTest, TakesLittleMoreThanItsData) {
  RowStore store(5);
  size_t data = 0;
  for (int i = 0; i < 50000; ++i) {
    std::vector<Value> row = {Value::Integer(i), Value::Text("name " + std::to_string(i)),
                              Value::Text("2024-02-29 13:14:15.000"), Value::Real(i * 1.25),
                              Value::Text(std::string(40 + i % 60, 'n'))};
    data += sizeof(int32_t) + row[1].bytes.size() + row[2].bytes.size() + sizeof(double) +
            row[4].bytes.size();
    store.Append(row);
  }
  EXPECT_LT(store.MemoryUsed(), 2 * data) << "data bytes " << data;
}

// A store with a memory limit: rows beyond it go to a file and come back
// as stored, read in any order, also after rows were replaced, removed and
// added among them; what it holds in memory does not grow with the rows.
TEST(RowStoreTest, RowsBeyondTheLimitComeBackFromTheFile) {
  constexpr size_t kLimit = 64 * 1024;
  RowStore store(3, kLimit);
  std::vector<std::vector<Value>> model;
  auto row = [](int i) {
    // A row now and then larger than a whole block.
    std::string text = i % 997 == 0 ? std::string(100000, 'L') : "text " + std::to_string(i);
    return std::vector<Value>{Value::Integer(i), Value::Text(text),
                              i % 5 == 0 ? Value::Null() : Value::Real(i / 4.0)};
  };
  for (int i = 0; i < 20000; ++i) {
    store.Append(row(i));
    model.push_back(row(i));
  }
  EXPECT_GT(store.BytesInFile(), 10 * kLimit);
  // Changes among the rows in the file and in memory.
  for (size_t i : {size_t{3}, size_t{12000}, size_t{19990}, size_t{3}}) {
    store.Replace(i, {Value::Integer(-static_cast<int64_t>(i)), Value::Text("replaced")});
    model[i] = {Value::Integer(-static_cast<int64_t>(i)), Value::Text("replaced"), Value::Null()};
  }
  for (size_t i : {size_t{0}, size_t{7000}, size_t{7000}, size_t{11999}, size_t{19995}}) {
    store.Erase(i);
    model.erase(model.begin() + static_cast<std::ptrdiff_t>(i));
  }
  store.Append(row(-1));
  model.push_back(row(-1));
  ASSERT_EQ(store.size(), model.size());
  std::vector<ValueView> views(3);
  auto check = [&](size_t i) {
    store.Read(i, views.data());
    for (size_t c = 0; c < 3; ++c)
      if (!Same(views[c], model[i][c])) return false;
    return true;
  };
  for (size_t i = 0; i < model.size(); ++i) ASSERT_TRUE(check(i)) << "forward, row " << i;
  for (size_t i = model.size(); i-- > 0;) ASSERT_TRUE(check(i)) << "backward, row " << i;
  for (size_t i = 0, j = 7; i < 2000; ++i, j = (j * 7919 + 13) % model.size())
    ASSERT_TRUE(check(j)) << "here and there, row " << j;
  EXPECT_LT(store.MemoryUsed(), kLimit + 400000) << "the limit, two blocks read back and a spare";

  // Ten times the rows take no more memory.
  RowStore many(2, kLimit);
  for (int i = 0; i < 200000; ++i) many.Append({Value::Integer(i), Value::Text("row")});
  EXPECT_LT(many.MemoryUsed(), 3 * kLimit);
  EXPECT_EQ(many.Row(123456)[0].integer, 123456);
}

}  // namespace
}  // namespace sqlany
