// Rows of a result held by the engine, packed: each row is one run of bytes
// in large blocks (a tag byte per value, integers in as few bytes as they
// need, texts and bytes with a length prefix), found through its block and
// its place in it. A row of n bytes of data takes little more than n bytes,
// and a result takes one allocation per block, not one per row or value.
//
// A store made with a memory limit keeps at most that many bytes of blocks
// in memory: once its blocks reach it, each block that fills goes to an
// unnamed file in the temporary folder (platform/files.h, mode 0600, gone
// with the store), and blocks there are read back one at a time when their
// rows are read, so a result of any size holds about its limit. Without a
// limit every row stays in memory, and rows read stay where they are for as
// long as the store is unchanged.
//
// Writing to or reading from that file can fail (a full disk): the store
// then throws std::runtime_error naming the folder and the system's reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "platform/unique_fd.h"
#include "sqlany/engine/value.h"

struct sqlite3_stmt;

namespace sqlany {

class RowStore {
 public:
  // Frees a block; one of 128 KiB to 2 MiB (a power of two) may instead be
  // kept for the next store (see KeptBlocks in row_store.cpp).
  struct FreeBlock {
    FreeBlock() : size(0) {}
    explicit FreeBlock(size_t block_size) : size(block_size) {}
    void operator()(char* p) const;
    size_t size;
  };
  using Buffer = std::unique_ptr<char, FreeBlock>;

  // memory_limit 0: every row in memory.
  explicit RowStore(int columns = 0, size_t memory_limit = 0);
  RowStore(RowStore&&) noexcept;
  RowStore& operator=(RowStore&&) noexcept;
  ~RowStore();

  int columns() const { return columns_; }
  size_t size() const { return physical_rows_ - hidden_.size(); }
  bool empty() const { return size() == 0; }

  // Appends the current row of st, which has columns() columns.
  void AppendFrom(sqlite3_stmt* st);
  // Appends row, cut or padded with NULLs to columns() values.
  void Append(const std::vector<Value>& row);
  // Row i in place of what it held (the old bytes stay until Clear).
  void Replace(size_t i, const std::vector<Value>& row);
  // Removes row i; the rows after it move up by one.
  void Erase(size_t i);
  void Clear();

  // Views of the columns() values of row i; out must hold columns() views.
  // They stay valid until the store changes, and in a store with a limit
  // also only until the next read.
  void Read(size_t i, ValueView* out) const;
  ValueView At(size_t i, int column) const;
  std::vector<Value> Row(size_t i) const;

  // Bytes the store holds in memory: blocks, their row places, the blocks
  // read back from the file, and the index.
  size_t MemoryUsed() const;
  // Bytes of rows in the file.
  uint64_t BytesInFile() const { return file_end_; }

 private:
  struct Block {
    Buffer data;          // nullptr while the block is only in the file
    size_t capacity = 0;
    size_t used = 0;      // bytes of rows
    size_t first_row = 0;                // the stored number of its first row
    std::vector<uint32_t> offsets;       // where its rows start in data
    uint32_t rows = 0;
    uint64_t file_offset = 0;  // once written: its rows' bytes, then offsets
  };
  // A block read back from the file: its rows into memory of the kind a
  // block has (whole huge pages, faulted in once and reused), its row
  // places apart.
  struct Loaded {
    size_t block = static_cast<size_t>(-1);
    Buffer data;
    size_t capacity = 0;
    std::vector<uint32_t> offsets;
  };

  // Stored rows are numbered in the order they were stored; a row that
  // Erase removed or that holds a replacement is hidden from the rows
  // counted by Read. The stored number of row i.
  size_t Stored(size_t i) const;
  // Where the bytes of stored row `number` are, reading its block back when
  // it is in the file.
  const char* Locate(size_t number) const;
  size_t BlockOf(size_t number) const;
  const Loaded& Load(size_t block) const;
  // Room for n more bytes at the end of the last block.
  char* Reserve(size_t n);
  // The same in a new last block.
  char* AddBlock(size_t n);
  // Writes the newest blocks in memory to the file until `more` bytes fit
  // under the limit.
  void MakeRoom(size_t more);
  void WriteOut(Block& block);
  // Encodes a row of columns() values into the blocks; returns its stored
  // number.
  size_t Store(const ValueView* row);
  // The same when the caller has summed the row's encoded size, n.
  size_t Store(const ValueView* row, size_t n);
  size_t Store(const std::vector<Value>& row);
  [[noreturn]] void FileFailed(const char* what) const;

  int columns_;
  size_t memory_limit_;
  size_t largest_block_;
  std::vector<Block> blocks_;
  size_t in_memory_ = 0;  // bytes of the blocks in memory and of their offsets
  size_t physical_rows_ = 0;
  std::vector<size_t> hidden_;        // stored numbers, ascending
  std::map<size_t, size_t> replaced_;  // a row's stored number -> its replacement's
  Buffer spare_;                      // a block written out, for the next block
  size_t spare_capacity_ = 0;
  plat::UniqueFd file_;
  uint64_t file_end_ = 0;
  mutable Loaded loaded_[2];
  mutable int next_load_ = 0;
  mutable size_t last_block_ = 0;     // where the last row was found
  std::vector<ValueView> views_;      // one row while it is stored
};

}  // namespace sqlany
