#include "sqlany/row_store.h"

#include <sqlite3.h>

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "sqlany/sqlite_values.h"

namespace sqlany {
namespace {

// Blocks start small, so that a one-row result stays small, and double up
// to the size of a huge page. A large result lives in whole huge pages:
// filling fresh memory costs a page fault per page, and with 4 KiB pages
// those faults take longer than the copying.
constexpr size_t kFirstBlock = 4096;
constexpr size_t kLargestBlock = size_t{2} << 20;

RowStore::Block NewBlock(size_t size) {
  if (size < kLargestBlock) return RowStore::Block(static_cast<char*>(std::malloc(size)));
  size = (size + kLargestBlock - 1) / kLargestBlock * kLargestBlock;
  auto* p = static_cast<char*>(std::aligned_alloc(kLargestBlock, size));
  if (p) ::madvise(p, size, MADV_HUGEPAGE);  // a hint: without it, plain pages
  return RowStore::Block(p);
}

// The tag byte: the kind in the low three bits; for an integer, the number
// of bytes that follow (1 to 8) above them.
enum Tag : unsigned char { kNullTag = 0, kIntegerTag = 1, kRealTag = 2, kTextTag = 3, kBlobTag = 4 };

// Bytes an integer needs when its top byte is sign-extended back.
int IntegerBytes(int64_t v) {
  int n = 1;
  while (n < 8) {
    const int shift = 64 - 8 * n;
    int64_t low = static_cast<int64_t>(static_cast<uint64_t>(v) << shift) >> shift;
    if (low == v) break;
    ++n;
  }
  return n;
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

}  // namespace

void RowStore::AppendFrom(sqlite3_stmt* st) {
  views_.resize(static_cast<size_t>(columns_));
  for (int i = 0; i < columns_; ++i) views_[i] = ColumnView(st, i);
  rows_.push_back(Store(views_.data()));
}

const char* RowStore::Store(const ValueView* row) {
  size_t n = 0;
  for (int i = 0; i < columns_; ++i) n += EncodedSize(row[i]);
  char* at = Reserve(n);
  char* out = at;
  for (int i = 0; i < columns_; ++i) out = Encode(out, row[i]);
  block_used_ += n;
  return at;
}

const char* RowStore::Store(const std::vector<Value>& row) {
  views_.assign(static_cast<size_t>(columns_), ValueView());
  for (size_t i = 0; i < row.size() && i < views_.size(); ++i) views_[i] = row[i];
  return Store(views_.data());
}

void RowStore::Append(const std::vector<Value>& row) { rows_.push_back(Store(row)); }

void RowStore::Replace(size_t i, const std::vector<Value>& row) { rows_[i] = Store(row); }

void RowStore::Erase(size_t i) { rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(i)); }

void RowStore::Clear() {
  blocks_.clear();
  rows_.clear();
  block_size_ = block_used_ = allocated_ = 0;
}

char* RowStore::Reserve(size_t n) {
  if (blocks_.empty() || block_size_ - block_used_ < n) {
    size_t size = blocks_.empty() ? kFirstBlock : std::min(block_size_ * 2, kLargestBlock);
    size = std::max(size, n);
    Block block = NewBlock(size);
    if (!block) throw std::bad_alloc();
    blocks_.push_back(std::move(block));
    allocated_ += size;
    block_size_ = size;
    block_used_ = 0;
  }
  return blocks_.back().get() + block_used_;
}

void RowStore::Read(size_t i, ValueView* out) const {
  const char* p = rows_[i];
  for (int c = 0; c < columns_; ++c) p = GetValue(p, &out[c]);
}

ValueView RowStore::At(size_t i, int column) const {
  const char* p = rows_[i];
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
  return allocated_ + rows_.capacity() * sizeof(const char*);
}

}  // namespace sqlany
