// A dataset over rows held in memory, for the tests of the dataset base and
// of what reads datasets (section text, benchmarks):
// the descendant protocol in its plainest form.
//
// Row buffer: per field a flag byte (1 = null) and the native form
// (DataSize bytes), then the header: the bookmark flag (1 byte) and the
// record's position from 1 (int32). Bookmarks are that position.
#pragma once

#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "vcl/DataSet.h"
#include "vcl/DatabaseError.h"

namespace vcl {

// The name is held as a pointer and read at every open, so the text must outlive the dataset, as a
// string literal does.
struct MemoryColumn {
  const char* name;
  TFieldType type;
  int size = 0;
  bool required = false;
};

// Rows travel from rows_ into a record buffer in GetRecord, are read and changed there through the
// field methods, and return in InternalPost. The cursor position_ is 0 before the first row, 1 to
// rows() on a row, and rows() + 1 after the last. Stored rows hold just the field cells; the
// bookmark header exists only in buffers.
class MemoryDataSet : public TDataSet {
 public:
  explicit MemoryDataSet(std::vector<MemoryColumn> columns) : columns_(std::move(columns)) {
    SetName("mem");
  }
  // Closing here, while the overrides still exist, lets Close reach InternalClose; from the base
  // destructor a virtual call would no longer do so.
  ~MemoryDataSet() override { Close(); }

  bool read_only = false;
  bool fail_open = false;
  int close_calls = 0;
  int rows() const { return static_cast<int>(rows_.size()); }

 protected:
  // The size depends on header_, so buffers must be allocated after InternalOpen has laid out the
  // fields.
  TRecordBuffer AllocRecordBuffer() override { return new uint8_t[BufferSize()](); }
  void FreeRecordBuffer(TRecordBuffer& buffer) override {
    delete[] buffer;
    buffer = nullptr;
  }
  int GetRecordSize() override { return header_; }

  void InternalOpen() override {
    FieldDefs().Clear();
    for (const MemoryColumn& c : columns_) FieldDefs().Add(c.name, c.type, c.size, c.required);
    if (DefaultFields()) CreateFields();
    BindFields(true);
    offsets_.clear();
    header_ = 0;
    // Each cell takes a flag byte plus its data. Two fields of DataSize 4 get offsets 0 and 5,
    // which makes header_ 10 and the whole buffer 15 bytes.
    for (int i = 0; i < FieldCount(); ++i) {
      offsets_.push_back(header_);
      header_ += 1 + Fields(i).DataSize();
    }
    SetBookmarkSize(4);
    // Thrown with the fields already bound but open_ still false, so a test meets an open that
    // fails halfway.
    if (fail_open) throw std::runtime_error("open failed");
    open_ = true;
    position_ = 0;
  }
  void InternalClose() override {
    // The rows stay in memory, so reopening finds them again.
    ++close_calls;
    BindFields(false);
    if (DefaultFields()) DestroyFields();
    open_ = false;
  }
  bool IsCursorOpen() const override { return open_; }

  // Next and prior move first and then read, and at either end the cursor parks just outside the
  // rows. With three rows, gmNext at 3 moves to 4 and gives grEOF, and a following gmPrior reads
  // row 3. Any other mode rereads the current position and gives grError outside the rows.
  TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool) override {
    int count = rows();
    if (mode == gmNext) {
      if (position_ >= count) {
        position_ = count + 1;
        return grEOF;
      }
      ++position_;
    } else if (mode == gmPrior) {
      if (position_ <= 1) {
        position_ = 0;
        return grBOF;
      }
      --position_;
    } else if (position_ < 1 || position_ > count) {
      return grError;
    }
    std::memcpy(buffer, rows_[position_ - 1].data(), static_cast<size_t>(header_));
    buffer[header_] = bfCurrent;
    std::memcpy(buffer + header_ + 1, &position_, 4);
    return grOK;
  }
  void InternalInitRecord(TRecordBuffer buffer) override {
    std::memset(buffer, 0, static_cast<size_t>(BufferSize()));
    // A new record starts with each field null, since zeroed flags alone would mean that values
    // are present.
    for (int offset : offsets_) buffer[offset] = 1;
  }

  void InternalFirst() override { position_ = 0; }
  void InternalLast() override { position_ = rows() + 1; }
  void InternalSetToRecord(TRecordBuffer buffer) override { position_ = PositionOf(buffer); }
  // Taken unchecked; a position outside the rows shows up as grError when GetRecord reads the
  // current row.
  void InternalGotoBookmark(const uint8_t* bookmark) override { std::memcpy(&position_, bookmark, 4); }
  void GetBookmarkData(TRecordBuffer buffer, uint8_t* data) override {
    std::memcpy(data, buffer + header_ + 1, 4);
  }
  void SetBookmarkData(TRecordBuffer buffer, const uint8_t* data) override {
    std::memcpy(buffer + header_ + 1, data, 4);
  }
  TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) override {
    return static_cast<TBookmarkFlag>(buffer[header_]);
  }
  void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) override {
    buffer[header_] = static_cast<uint8_t>(flag);
  }
  // Taken from the active buffer, because position_ follows the last row fetched, which need not
  // be the active one.
  int GetRecNo() override { return Active() && !IsEmpty() ? PositionOf(ActiveBuffer()) : 0; }
  int GetRecordCount() override { return rows(); }

 public:
  // A bookmark of the wrong size leaves position at 0 and is invalid. Bookmarks name positions
  // rather than rows: after row 2 is deleted, bookmark 3 leads to the former row 4.
  bool BookmarkValid(const TBookmark& bookmark) override {
    int position = 0;
    if (bookmark.size() == 4) std::memcpy(&position, bookmark.data(), 4);
    return position >= 1 && position <= rows();
  }
  int CompareBookmarks(const TBookmark& a, const TBookmark& b) override {
    if (a.size() != 4 || b.size() != 4) return 0;
    int x = 0, y = 0;
    std::memcpy(&x, a.data(), 4);
    std::memcpy(&y, b.data(), 4);
    return x - y;
  }
  bool GetFieldData(TField& field, void* buffer) override {
    if (IsEmpty()) return false;
    // FieldNo counts from 1, offsets_ from 0. A null buffer asks only whether the field has a
    // value.
    const uint8_t* cell = ActiveBuffer() + offsets_[static_cast<size_t>(field.FieldNo() - 1)];
    if (cell[0] != 0) return false;
    if (buffer != nullptr) std::memcpy(buffer, cell + 1, static_cast<size_t>(field.DataSize()));
    return true;
  }
  // A string field's native form is its text and a zero byte.
  bool AppendFieldText(TField& field, std::string& out) override {
    if (IsEmpty() || CellOf(field)[0] != 0) return false;
    out.append(TextOf(field));
    return true;
  }
  // False means that the field is not a string; a null string gives true with an empty view. The
  // view points into the active buffer, so it holds only while that buffer is unchanged.
  bool FieldTextView(TField& field, std::string_view& text) override {
    if (field.DataType() != ftString) return false;
    text = IsEmpty() || CellOf(field)[0] != 0 ? std::string_view() : TextOf(field);
    return true;
  }
  void SetFieldData(TField& field, const void* buffer) override {
    uint8_t* cell = ActiveBuffer() + offsets_[static_cast<size_t>(field.FieldNo() - 1)];
    cell[0] = buffer == nullptr ? 1 : 0;
    // Cleared first, so a field set to null keeps no bytes of its old value. The copy below reads
    // a full DataSize bytes, which the caller's buffer must provide.
    std::memset(cell + 1, 0, static_cast<size_t>(field.DataSize()));
    if (buffer != nullptr) std::memcpy(cell + 1, buffer, static_cast<size_t>(field.DataSize()));
    DataEvent(deFieldChange, &field);
  }

 protected:
  bool GetCanModify() override { return !read_only; }
  void InternalPost() override {
    TDataSet::InternalPost();
    std::vector<uint8_t> row(ActiveBuffer(), ActiveBuffer() + header_);
    if (State() == dsEdit) {
      // Relies on the cursor standing on the edited record.
      rows_[static_cast<size_t>(position_ - 1)] = std::move(row);
      return;
    }
    // An append goes after the last row, an insert before the row whose position the buffer
    // carries, and the minimum of 1 covers a buffer with no position. With three rows, inserting
    // at 2 moves the old row 2 to 3, while an append becomes row 4.
    int before = GetBookmarkFlag(ActiveBuffer()) == bfEOF ? rows() + 1
                                                          : std::max(PositionOf(ActiveBuffer()), 1);
    rows_.insert(rows_.begin() + (before - 1), std::move(row));
    position_ = before;
  }
  void InternalDelete() override {
    rows_.erase(rows_.begin() + (position_ - 1));
    // Deleting the last of three rows leaves the cursor on 2; deleting the only row leaves it at
    // 0.
    if (position_ > rows()) position_ = rows();
  }

 private:
  int BufferSize() const { return header_ + 1 + 4; }
  const uint8_t* CellOf(const TField& field) const {
    return ActiveBuffer() + offsets_[static_cast<size_t>(field.FieldNo() - 1)];
  }
  std::string_view TextOf(const TField& field) const {
    const char* text = reinterpret_cast<const char*>(CellOf(field) + 1);
    // The field size bounds the search, so text that fills its cell without a zero byte doesn't
    // run into the next one.
    return {text, strnlen(text, static_cast<size_t>(field.DataSize()))};
  }
  int PositionOf(TRecordBuffer buffer) const {
    int position = 0;
    // Copied bytewise because the number may be unaligned: with header_ at 10 it starts at byte
    // 11.
    std::memcpy(&position, buffer + header_ + 1, 4);
    return position;
  }

  std::vector<MemoryColumn> columns_;
  std::vector<std::vector<uint8_t>> rows_;
  std::vector<int> offsets_;
  // Both the length of a stored row and the offset of the bookmark flag in a buffer.
  int header_ = 0;
  int position_ = 0;
  bool open_ = false;
};

}  // namespace vcl
