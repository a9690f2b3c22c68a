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

void PutInteger(std::vector<char>* out, int64_t v) {
  int n = IntegerBytes(v);
  out->push_back(static_cast<char>(kIntegerTag | (n << 3)));
  auto u = static_cast<uint64_t>(v);
  for (int i = 0; i < n; ++i) out->push_back(static_cast<char>(u >> (8 * i)));
}

void PutReal(std::vector<char>* out, double v) {
  out->push_back(static_cast<char>(kRealTag));
  char bytes[sizeof v];
  std::memcpy(bytes, &v, sizeof v);
  out->insert(out->end(), bytes, bytes + sizeof v);
}

void PutBytes(std::vector<char>* out, Tag tag, const void* data, size_t n) {
  out->push_back(static_cast<char>(tag));
  size_t length = n;
  do {  // LEB128: seven bits a byte, the high bit set while more follow
    auto byte = static_cast<unsigned char>(length & 0x7f);
    length >>= 7;
    out->push_back(static_cast<char>(length ? byte | 0x80 : byte));
  } while (length);
  const char* bytes = static_cast<const char*>(data);
  out->insert(out->end(), bytes, bytes + n);
}

void PutValue(std::vector<char>* out, const ValueView& v) {
  switch (v.kind) {
    case Value::Kind::kNull:
      out->push_back(static_cast<char>(kNullTag));
      break;
    case Value::Kind::kInteger:
      PutInteger(out, v.integer);
      break;
    case Value::Kind::kReal:
      PutReal(out, v.real);
      break;
    case Value::Kind::kText:
      PutBytes(out, kTextTag, v.bytes.data(), v.bytes.size());
      break;
    case Value::Kind::kBlob:
      PutBytes(out, kBlobTag, v.bytes.data(), v.bytes.size());
      break;
  }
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
  scratch_.clear();
  for (int i = 0; i < columns_; ++i) PutValue(&scratch_, ColumnView(st, i));
  AppendEncoded(scratch_.data(), scratch_.size());
}

std::vector<char> RowStore::Encode(const std::vector<Value>& row) const {
  std::vector<char> bytes;
  for (int i = 0; i < columns_; ++i)
    PutValue(&bytes, i < static_cast<int>(row.size()) ? ValueView(row[i]) : ValueView());
  return bytes;
}

void RowStore::Append(const std::vector<Value>& row) {
  std::vector<char> bytes = Encode(row);
  AppendEncoded(bytes.data(), bytes.size());
}

void RowStore::Replace(size_t i, const std::vector<Value>& row) {
  std::vector<char> bytes = Encode(row);
  char* at = Reserve(bytes.size());
  std::memcpy(at, bytes.data(), bytes.size());
  block_used_ += bytes.size();
  rows_[i] = at;
}

void RowStore::Erase(size_t i) { rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(i)); }

void RowStore::Clear() {
  blocks_.clear();
  rows_.clear();
  block_size_ = block_used_ = allocated_ = 0;
}

void RowStore::AppendEncoded(const char* row, size_t n) {
  char* at = Reserve(n);
  std::memcpy(at, row, n);
  block_used_ += n;
  rows_.push_back(at);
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
