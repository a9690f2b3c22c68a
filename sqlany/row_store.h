// Rows of a result held in memory, packed: each row is one run of bytes in
// large blocks (a tag byte per value, integers in as few bytes as they
// need, texts and bytes with a length prefix), found through one pointer
// per row. A row of n bytes of data takes little more than n bytes, and a
// result takes one allocation per block, not one per row or per value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "sqlany/value.h"

struct sqlite3_stmt;

namespace sqlany {

class RowStore {
 public:
  struct FreeBlock {
    void operator()(char* p) const { std::free(p); }
  };
  using Block = std::unique_ptr<char, FreeBlock>;

  explicit RowStore(int columns = 0) : columns_(columns) {}
  RowStore(RowStore&&) = default;
  RowStore& operator=(RowStore&&) = default;

  int columns() const { return columns_; }
  size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }

  // Appends the current row of st, which has columns() columns.
  void AppendFrom(sqlite3_stmt* st);
  // Appends row, cut or padded with NULLs to columns() values.
  void Append(const std::vector<Value>& row);
  // Row i in place of what it held (the old bytes stay until Clear).
  void Replace(size_t i, const std::vector<Value>& row);
  // Removes row i; the rows after it move up by one.
  void Erase(size_t i);
  void Clear();

  // Views of the columns() values of row i, valid until the store
  // changes; out must hold columns() views.
  void Read(size_t i, ValueView* out) const;
  ValueView At(size_t i, int column) const;
  std::vector<Value> Row(size_t i) const;

  // Bytes held by the blocks and the row index.
  size_t MemoryUsed() const;

 private:
  // Room for n more bytes at the end of the last block.
  char* Reserve(size_t n);
  // Encodes a row of columns() values into the blocks; returns where.
  const char* Store(const ValueView* row);
  const char* Store(const std::vector<Value>& row);

  int columns_;
  std::vector<Block> blocks_;
  size_t block_size_ = 0;  // of the last block
  size_t block_used_ = 0;  // of the last block
  size_t allocated_ = 0;   // by all blocks
  std::vector<const char*> rows_;
  std::vector<ValueView> views_;  // one row while it is stored
};

}  // namespace sqlany
