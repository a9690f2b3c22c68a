/*
 * Presents a Recordset to the VCL dataset machinery as a read-only cursor. The values stay in the
 * recordset; a record buffer carries just a flag and a position counted from 1, and that position
 * is also the bookmark. The base class calls GetRecord to move position_ and fill buffers. Field
 * reads start from the active buffer's position instead, because position_ is the fetch cursor and
 * may stand on another record; CurrentValue finds the value, which then goes through ToNative or,
 * for long values, a stream.
 */
#include "ado/query.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "ado/internal/field_values.h"
#include "ado/provider_error.h"
#include "vcl/DatabaseError.h"

namespace ado {

namespace {

// A record buffer: the bookmark flag, then the record's position from 1.
constexpr size_t kFlagAt = 0;
constexpr size_t kPositionAt = 1;
// One flag byte and a four-byte int. The position is therefore unaligned, which is why it is moved
// with memcpy and not through an int pointer.
constexpr size_t kBufferSize = 5;

// Reads a long value of the active record; writing is refused.
class ValueStream : public vcl::TStream {
 public:
  explicit ValueStream(std::string bytes) : bytes_(std::move(bytes)) {}
  int32_t Read(void* buffer, int32_t count) override {
    if (count <= 0 || position_ >= bytes_.size()) return 0;
    const size_t n = std::min(static_cast<size_t>(count), bytes_.size() - position_);
    std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    return static_cast<int32_t>(n);
  }
  int32_t Write(const void*, int32_t) override { return 0; }
  int64_t Seek(int64_t offset, vcl::TSeekOrigin origin) override {
    int64_t base = origin == vcl::soBeginning ? 0
                   : origin == vcl::soCurrent ? static_cast<int64_t>(position_)
                                              : static_cast<int64_t>(bytes_.size());
    // Held at 0 from below, but a position past the end is allowed and Read returns 0 there. With
    // 10 bytes, Seek of -3 from the end gives 7, and a Read of 5 then returns 3.
    position_ = static_cast<size_t>(std::max<int64_t>(0, base + offset));
    return static_cast<int64_t>(position_);
  }
  void SetSize(int64_t) override {}

 private:
  std::string bytes_;
  size_t position_ = 0;
};

}  // namespace

Query::Query() { SetName("adoQuery"); }

// Closed here because virtual calls made from the base class's destructor would no longer reach
// Query's overrides.
Query::~Query() { Close(); }

void Query::SetRecordset(std::shared_ptr<const Recordset> recordset) {
  // Closing comes before the swap, so the fields are unbound while their recordset is still held.
  // A null recordset leaves the dataset closed.
  Close();
  recordset_ = std::move(recordset);
  if (recordset_) Open();
}

int Query::Count() const { return recordset_ ? static_cast<int>(recordset_->RecordCount()) : 0; }

int Query::PositionOf(vcl::TRecordBuffer buffer) {
  int position = 0;
  std::memcpy(&position, buffer + kPositionAt, sizeof position);
  return position;
}

vcl::TRecordBuffer Query::AllocRecordBuffer() { return new uint8_t[kBufferSize](); }

void Query::FreeRecordBuffer(vcl::TRecordBuffer& buffer) {
  delete[] buffer;
  buffer = nullptr;
}

vcl::TGetResult Query::GetRecord(vcl::TRecordBuffer buffer, vcl::TGetMode mode, bool) {
  const int count = Count();
  if (mode == vcl::gmNext) {
    if (position_ >= count) {
      // The cursor parks one past the last record, so a following gmPrior returns that last
      // record: with 3 records it goes from 4 back to 3.
      position_ = count + 1;
      return vcl::grEOF;
    }
    ++position_;
  } else if (mode == vcl::gmPrior) {
    if (position_ <= 1) {
      position_ = 0;
      return vcl::grBOF;
    }
    --position_;
  } else if (position_ < 1 || position_ > count) {
    return vcl::grError;
  }
  buffer[kFlagAt] = vcl::bfCurrent;
  std::memcpy(buffer + kPositionAt, &position_, sizeof position_);
  return vcl::grOK;
}

void Query::InternalInitFieldDefs() {
  FieldDefs().Clear();
  const std::vector<sqlany::Column>& columns = recordset_->Columns();
  for (size_t c = 0; c < columns.size(); ++c) {
    size_t longest = 0;
    char digits[40];
    // Visits all rows for each column, so the cost of opening grows with rows times columns.
    for (int64_t row = 0; row < recordset_->RecordCount(); ++row) {
      longest = std::max(longest, sqlany::TextOf(recordset_->Value(static_cast<size_t>(row), static_cast<int>(c)), digits).size());
    }
    internal::DefineField(FieldDefs(), columns[c], longest);
  }
}

void Query::InternalOpen() {
  if (!recordset_) vcl::DatabaseError("Query has no recordset", Name());
  // The order matters: default fields are created from the definitions, and binding needs the
  // fields to exist.
  InternalInitFieldDefs();
  if (DefaultFields()) CreateFields();
  BindFields(true);
  SetBookmarkSize(sizeof(int));
  position_ = 0;
  open_ = true;
}

void Query::InternalClose() {
  BindFields(false);
  if (DefaultFields()) DestroyFields();
  open_ = false;
  position_ = 0;
}

void Query::InternalDelete() { vcl::DatabaseError("Cannot modify a read-only dataset", Name()); }

void Query::InternalGotoBookmark(const uint8_t* bookmark) { std::memcpy(&position_, bookmark, sizeof position_); }

void Query::GetBookmarkData(vcl::TRecordBuffer buffer, uint8_t* data) {
  std::memcpy(data, buffer + kPositionAt, sizeof(int));
}

void Query::SetBookmarkData(vcl::TRecordBuffer buffer, const uint8_t* data) {
  std::memcpy(buffer + kPositionAt, data, sizeof(int));
}

vcl::TBookmarkFlag Query::GetBookmarkFlag(vcl::TRecordBuffer buffer) {
  return static_cast<vcl::TBookmarkFlag>(buffer[kFlagAt]);
}

void Query::SetBookmarkFlag(vcl::TRecordBuffer buffer, vcl::TBookmarkFlag flag) {
  buffer[kFlagAt] = static_cast<uint8_t>(flag);
}

int Query::GetRecNo() { return Active() && !IsEmpty() ? PositionOf(ActiveBuffer()) : 0; }

bool Query::BookmarkValid(const vcl::TBookmark& bookmark) {
  int position = 0;
  // A bookmark of another size leaves the position at 0, which fails the range test below.
  if (bookmark.size() == sizeof position) std::memcpy(&position, bookmark.data(), sizeof position);
  return position >= 1 && position <= Count();
}

int Query::CompareBookmarks(const vcl::TBookmark& a, const vcl::TBookmark& b) {
  if (a.size() != sizeof(int) || b.size() != sizeof(int)) return 0;
  int x = 0, y = 0;
  std::memcpy(&x, a.data(), sizeof x);
  std::memcpy(&y, b.data(), sizeof y);
  // The sign gives the order: record 2 against record 5 yields -3, so 2 comes first.
  return x - y;
}

sqlany::ValueView Query::CurrentValue(const vcl::TField& field) const {
  if (!Active() || IsEmpty() || field.FieldNo() < 1) return {};
  const int position = PositionOf(ActiveBuffer());
  // Positions and field numbers count from 1, the recordset from 0: record 1, field 2 reads row 0,
  // column 1.
  return recordset_->Value(static_cast<size_t>(position - 1), field.FieldNo() - 1);
}

bool Query::GetFieldData(vcl::TField& field, void* buffer) {
  const sqlany::ValueView value = CurrentValue(field);
  if (value.IsNull()) return false;
  // A null buffer asks whether there is a value, without trying the conversion, so true here does
  // not promise that reading it will succeed. Long values are left to CreateBlobStream.
  if (buffer == nullptr || !internal::HasNativeForm(field.DataType())) return true;
  if (!internal::ToNative(field.DataType(), field.Size(), value, buffer)) {
    RaiseProviderError(kCannotConvert, "The value of column '" + field.FieldName() + "' in record " +
                                           std::to_string(RecNo()) + " cannot be read as " +
                                           vcl::FieldTypeName(field.DataType()));
  }
  return true;
}

std::unique_ptr<vcl::TStream> Query::CreateBlobStream(vcl::TField& field, vcl::TBlobStreamMode mode) {
  if (mode != vcl::bmRead) vcl::DatabaseError("Cannot modify a read-only dataset", Name());
  const sqlany::ValueView value = CurrentValue(field);
  char digits[40];
  // The stream owns a copy of the bytes, so it stays readable after the cursor moves or the
  // dataset closes. A null value gives an empty stream.
  return std::make_unique<ValueStream>(value.IsNull() ? std::string() : std::string(sqlany::TextOf(value, digits)));
}

}  // namespace ado
