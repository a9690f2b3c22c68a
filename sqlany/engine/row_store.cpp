#include "sqlany/engine/row_store.h"

#include <sqlite3.h>

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "sqlany/engine/sqlite_values.h"
#include "vcl/Mutex.h"

namespace sqlany {
namespace {

// Blocks start small, so that a one-row result stays small, and double up
// to the size of a huge page. A large result lives in whole huge pages:
// filling fresh memory costs a page fault per page, and with 4 KiB pages
// those faults take longer than the copying.
constexpr size_t kFirstBlock = 4096;
constexpr size_t kLargestBlock = size_t{2} << 20;

// Blocks that stores have let go, kept for the next ones: a program that
// opens one cursor after another would otherwise fault in (and the system
// zero) every block of every cursor again, which costs more than filling
// them. Kept by size: the doubling sizes from 128 KiB (below it malloc
// reuses freed memory itself; from it up, it maps fresh memory each time)
// up to the largest. Of each smaller size one is kept (a cursor's first
// blocks), of the largest the blocks of one cursor at the default limit;
// the rest are freed. A kept largest block is marked free to the system
// (MADV_FREE), which takes it back when memory runs short and otherwise
// leaves its pages where they are.
class KeptBlocks {
 public:
  static constexpr size_t kSmallest = size_t{128} << 10;
  static constexpr int kSizes = 5;
  static_assert(kSmallest << (kSizes - 1) == kLargestBlock);

  // Where a block of `size` bytes is kept, or -1 for a size not kept.
  static int SizeIndex(size_t size) {
    if (size < kSmallest || size > kLargestBlock || !std::has_single_bit(size)) return -1;
    return std::countr_zero(size / kSmallest);
  }

  // A kept block of a size SizeIndex keeps, or nullptr.
  char* Take(size_t size) {
    const int index = SizeIndex(size);
    vcl::MutexLock lock(mu_);
    if (count_[index] == 0) return nullptr;
    return blocks_[index][--count_[index]];
  }
  // False when that size is full or the list gone: the caller frees the
  // block.
  bool Keep(char* block, size_t size) {
    const int index = SizeIndex(size);
    if (index < 0) return false;
    {
      vcl::MutexLock lock(mu_);
      const size_t most = size == kLargestBlock ? kMostLargest : 1;
      if (closed_ || count_[index] == most) return false;
      blocks_[index][count_[index]++] = block;
    }
    if (size == kLargestBlock) ::madvise(block, size, MADV_FREE);
    return true;
  }
  // At exit or when the library is unloaded. A store that a thread still
  // frees after it finds the list closed and frees its blocks itself.
  ~KeptBlocks() {
    vcl::MutexLock lock(mu_);
    closed_ = true;
    for (int index = 0; index < kSizes; ++index)
      while (count_[index]) std::free(blocks_[index][--count_[index]]);
  }

 private:
  static constexpr size_t kMostLargest = 8;

  vcl::Mutex mu_;
  char* blocks_[kSizes][kMostLargest] GUARDED_BY(mu_) = {};
  size_t count_[kSizes] GUARDED_BY(mu_) = {};
  bool closed_ GUARDED_BY(mu_) = false;
};

KeptBlocks& Kept() {
  static KeptBlocks kept;
  return kept;
}

RowStore::Buffer NewBlock(size_t size) {
  if (size >= kLargestBlock) size = (size + kLargestBlock - 1) / kLargestBlock * kLargestBlock;
  char* p = KeptBlocks::SizeIndex(size) >= 0 ? Kept().Take(size) : nullptr;
  if (!p && size < kLargestBlock) p = static_cast<char*>(std::malloc(size));
  if (!p && size >= kLargestBlock) {
    p = static_cast<char*>(std::aligned_alloc(kLargestBlock, size));
    if (p) ::madvise(p, size, MADV_HUGEPAGE);  // a hint: without it, plain pages
  }
  return RowStore::Buffer(p, RowStore::FreeBlock{size});
}

// The tag byte: the kind in the low three bits; for an integer, the number
// of bytes that follow (1 to 8) above them.
enum Tag : unsigned char { kNullTag = 0, kIntegerTag = 1, kRealTag = 2, kTextTag = 3, kBlobTag = 4 };

// Bytes an integer needs when its top byte is sign-extended back: its
// significant bits and a sign bit, in whole bytes.
int IntegerBytes(int64_t v) {
  const uint64_t magnitude = static_cast<uint64_t>(v < 0 ? ~v : v);
  const int bits = 64 - std::countl_zero(magnitude) + 1;
  return std::min((bits + 7) / 8, 8);
}

size_t LengthBytes(size_t n) {
  size_t bytes = 1;
  while (n >>= 7) ++bytes;
  return bytes;
}

size_t EncodedSize(const ValueView& v) {
  switch (v.kind) {
    case Value::Kind::kInteger:
      return 1 + static_cast<size_t>(IntegerBytes(v.integer));
    case Value::Kind::kReal:
      return 1 + sizeof v.real;
    case Value::Kind::kText:
    case Value::Kind::kBlob:
      return 1 + LengthBytes(v.bytes.size()) + v.bytes.size();
    default:
      return 1;
  }
}

// Writes v at out; returns the byte after it.
char* Encode(char* out, const ValueView& v) {
  switch (v.kind) {
    case Value::Kind::kNull:
      *out++ = static_cast<char>(kNullTag);
      return out;
    case Value::Kind::kInteger: {
      int n = IntegerBytes(v.integer);
      *out++ = static_cast<char>(kIntegerTag | (n << 3));
      auto u = static_cast<uint64_t>(v.integer);
      for (int i = 0; i < n; ++i) *out++ = static_cast<char>(u >> (8 * i));
      return out;
    }
    case Value::Kind::kReal:
      *out++ = static_cast<char>(kRealTag);
      std::memcpy(out, &v.real, sizeof v.real);
      return out + sizeof v.real;
    case Value::Kind::kText:
    case Value::Kind::kBlob: {
      *out++ = static_cast<char>(v.kind == Value::Kind::kText ? kTextTag : kBlobTag);
      size_t length = v.bytes.size();
      do {  // LEB128: seven bits a byte, the high bit set while more follow
        auto byte = static_cast<unsigned char>(length & 0x7f);
        length >>= 7;
        *out++ = static_cast<char>(length ? byte | 0x80 : byte);
      } while (length);
      if (!v.bytes.empty()) std::memcpy(out, v.bytes.data(), v.bytes.size());
      return out + v.bytes.size();
    }
  }
  return out;
}

// Decodes the value at p into *v; returns the byte after it.
const char* GetValue(const char* p, ValueView* v) {
  auto tag = static_cast<unsigned char>(*p++);
  *v = ValueView();
  switch (tag & 7) {
    case kIntegerTag: {
      int n = tag >> 3;
      uint64_t u = 0;
      for (int i = 0; i < n; ++i) u |= static_cast<uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
      v->kind = Value::Kind::kInteger;
      const int shift = 64 - 8 * n;
      v->integer = static_cast<int64_t>(u << shift) >> shift;
      return p + n;
    }
    case kRealTag:
      v->kind = Value::Kind::kReal;
      std::memcpy(&v->real, p, sizeof v->real);
      return p + sizeof v->real;
    case kTextTag:
    case kBlobTag: {
      size_t length = 0;
      for (int shift = 0;; shift += 7) {
        auto byte = static_cast<unsigned char>(*p++);
        length |= static_cast<size_t>(byte & 0x7f) << shift;
        if (!(byte & 0x80)) break;
      }
      v->kind = (tag & 7) == kTextTag ? Value::Kind::kText : Value::Kind::kBlob;
      v->bytes = std::string_view(p, length);
      return p + length;
    }
    default:
      return p;
  }
}

// Where the row places of a block start after its rows' bytes, in the file
// and in a block read back: aligned for them.
size_t OffsetsAt(size_t used) { return (used + 3) / 4 * 4; }

}  // namespace

void RowStore::FreeBlock::operator()(char* p) const {
  if (p && Kept().Keep(p, size)) return;
  std::free(p);
}

RowStore::RowStore(int columns, size_t memory_limit)
    : columns_(columns),
      memory_limit_(memory_limit),
      // A block is a quarter of the limit at most, so that several fit.
      largest_block_(memory_limit == 0
                         ? kLargestBlock
                         : std::clamp(memory_limit / 4, kFirstBlock, kLargestBlock)) {}

RowStore::RowStore(RowStore&&) noexcept = default;
RowStore& RowStore::operator=(RowStore&&) noexcept = default;
RowStore::~RowStore() = default;

// Inline in Store, which runs for every row: the call and the frame of
// the whole function cost more than the test for room.
inline char* RowStore::Reserve(size_t n) {
  if (!blocks_.empty()) {
    Block& last = blocks_.back();
    if (last.data && last.capacity - last.used >= n) return last.data.get() + last.used;
  }
  return AddBlock(n);
}

void RowStore::AppendFrom(sqlite3_stmt* st) {
  views_.resize(static_cast<size_t>(columns_));
  size_t n = 0;
  for (int i = 0; i < columns_; ++i) {
    views_[i] = ColumnView(st, i);
    n += EncodedSize(views_[i]);
  }
  Store(views_.data(), n);
}

size_t RowStore::Store(const ValueView* row) {
  size_t n = 0;
  for (int i = 0; i < columns_; ++i) n += EncodedSize(row[i]);
  return Store(row, n);
}

size_t RowStore::Store(const ValueView* row, size_t n) {
  char* out = Reserve(n);
  for (int i = 0; i < columns_; ++i) out = Encode(out, row[i]);
  Block& block = blocks_.back();
  block.offsets.push_back(static_cast<uint32_t>(block.used));
  block.used += n;
  ++block.rows;
  in_memory_ += sizeof(uint32_t);
  return physical_rows_++;
}

size_t RowStore::Store(const std::vector<Value>& row) {
  views_.assign(static_cast<size_t>(columns_), ValueView());
  for (size_t i = 0; i < row.size() && i < views_.size(); ++i) views_[i] = row[i];
  return Store(views_.data());
}

void RowStore::Append(const std::vector<Value>& row) { Store(row); }

void RowStore::Replace(size_t i, const std::vector<Value>& row) {
  const size_t number = Stored(i);
  const size_t replacement = Store(row);
  hidden_.push_back(replacement);  // the newest stored row: the list stays ascending
  replaced_[number] = replacement;
}

void RowStore::Erase(size_t i) {
  const size_t number = Stored(i);
  hidden_.insert(std::lower_bound(hidden_.begin(), hidden_.end(), number), number);
  replaced_.erase(number);
}

void RowStore::Clear() {
  blocks_.clear();
  hidden_.clear();
  replaced_.clear();
  physical_rows_ = in_memory_ = 0;
  file_.Reset();
  file_end_ = 0;
  for (Loaded& slot : loaded_) slot = Loaded();
  last_block_ = 0;
}

char* RowStore::AddBlock(size_t n) {
  size_t size = blocks_.empty() ? kFirstBlock : std::min(blocks_.back().capacity * 2, largest_block_);
  size = std::max(size, n);
  MakeRoom(size);
  Block block;
  if (spare_ && spare_capacity_ == size) {  // memory already faulted in
    block.data = std::move(spare_);
    spare_capacity_ = 0;
  } else {
    block.data = NewBlock(size);
    if (!block.data) throw std::bad_alloc();
  }
  block.capacity = size;
  block.first_row = physical_rows_;
  blocks_.push_back(std::move(block));
  in_memory_ += size;
  return blocks_.back().data.get();
}

void RowStore::MakeRoom(size_t more) {
  if (memory_limit_ == 0) return;
  // The newest blocks go first: the block just filled is still in the
  // processor's cache, so the copy into the file reads it from there, and
  // its memory, reused for the next block, is filled there too. An oldest
  // block was filled a whole limit's worth of rows ago, and both went to
  // main memory.
  for (auto block = blocks_.rbegin(); block != blocks_.rend(); ++block) {
    if (in_memory_ + more <= memory_limit_) return;
    if (block->data) WriteOut(*block);
  }
}

void RowStore::WriteOut(Block& block) {
  if (!file_.valid()) {
    file_ = plat::CreateUnnamedFile(plat::TemporaryFolder());
    if (!file_.valid()) FileFailed("make");
  }
  const size_t offsets_at = OffsetsAt(block.used);
  if (!plat::WriteAllAt(file_, file_end_, std::string_view(block.data.get(), block.used)) ||
      !plat::WriteAllAt(file_, file_end_ + offsets_at,
                        std::string_view(reinterpret_cast<const char*>(block.offsets.data()),
                                         block.offsets.size() * sizeof(uint32_t))))
    FileFailed("write");
  block.file_offset = file_end_;
  file_end_ += offsets_at + block.offsets.size() * sizeof(uint32_t);
  in_memory_ -= block.capacity + block.offsets.size() * sizeof(uint32_t);
  if (block.capacity == largest_block_ && !spare_) {
    spare_ = std::move(block.data);
    spare_capacity_ = block.capacity;
  }
  block.data.reset();
  block.offsets = std::vector<uint32_t>();
}

const RowStore::Loaded& RowStore::Load(size_t index) const {
  for (const Loaded& slot : loaded_)
    if (slot.block == index) return slot;
  Loaded& slot = loaded_[next_load_];
  next_load_ ^= 1;
  const Block& block = blocks_[index];
  slot.block = static_cast<size_t>(-1);
  if (slot.capacity < block.used) {
    slot.data.reset();
    slot.capacity = 0;
    slot.data = NewBlock(block.capacity);
    if (!slot.data) throw std::bad_alloc();
    slot.capacity = block.capacity;
  }
  slot.offsets.resize(block.rows);
  if (!plat::ReadAllAt(file_, block.file_offset, block.used, slot.data.get()) ||
      !plat::ReadAllAt(file_, block.file_offset + OffsetsAt(block.used),
                       block.rows * sizeof(uint32_t), reinterpret_cast<char*>(slot.offsets.data())))
    FileFailed("read");
  slot.block = index;
  return slot;
}

void RowStore::FileFailed(const char* what) const {
  const int err = errno;
  throw std::runtime_error(std::string("Cannot ") + what + " the file of rows kept in " +
                           plat::TemporaryFolder() + ": " + std::strerror(err));
}

size_t RowStore::Stored(size_t i) const {
  if (hidden_.empty()) return i;
  // The least stored number with i + 1 rows not hidden up to it.
  size_t low = i, high = i + hidden_.size();
  while (low < high) {
    const size_t mid = low + (high - low) / 2;
    const auto hidden_up_to = static_cast<size_t>(
        std::upper_bound(hidden_.begin(), hidden_.end(), mid) - hidden_.begin());
    if (mid + 1 - hidden_up_to >= i + 1) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  return low;
}

size_t RowStore::BlockOf(size_t number) const {
  if (last_block_ < blocks_.size()) {
    const Block& block = blocks_[last_block_];
    if (number >= block.first_row && number - block.first_row < block.rows) return last_block_;
  }
  auto after = std::upper_bound(blocks_.begin(), blocks_.end(), number,
                                [](size_t n, const Block& b) { return n < b.first_row; });
  last_block_ = static_cast<size_t>(after - blocks_.begin()) - 1;
  return last_block_;
}

const char* RowStore::Locate(size_t number) const {
  if (!replaced_.empty()) {
    auto it = replaced_.find(number);
    if (it != replaced_.end()) number = it->second;
  }
  const size_t index = BlockOf(number);
  const Block& block = blocks_[index];
  const size_t place = number - block.first_row;
  if (block.data) return block.data.get() + block.offsets[place];
  const Loaded& slot = Load(index);
  return slot.data.get() + slot.offsets[place];
}

void RowStore::Read(size_t i, ValueView* out) const {
  const char* p = Locate(Stored(i));
  for (int c = 0; c < columns_; ++c) p = GetValue(p, &out[c]);
}

ValueView RowStore::At(size_t i, int column) const {
  const char* p = Locate(Stored(i));
  ValueView v;
  for (int c = 0; c <= column; ++c) p = GetValue(p, &v);
  return v;
}

std::vector<Value> RowStore::Row(size_t i) const {
  std::vector<ValueView> views(static_cast<size_t>(columns_));
  Read(i, views.data());
  std::vector<Value> row;
  row.reserve(views.size());
  for (const ValueView& v : views) row.push_back(v.ToValue());
  return row;
}

size_t RowStore::MemoryUsed() const {
  size_t loaded = 0;
  for (const Loaded& slot : loaded_)
    loaded += slot.capacity + slot.offsets.capacity() * sizeof(uint32_t);
  return in_memory_ + loaded + (spare_ ? spare_capacity_ : 0) + blocks_.capacity() * sizeof(Block) +
         hidden_.capacity() * sizeof(size_t) + replaced_.size() * 4 * sizeof(size_t);
}

}  // namespace sqlany
