/*
 * Runs a dataset's life around the descendant's Internal calls: opening, moving, editing and
 * closing. Two record buffers carry it: slot 0 holds the active record, slot 1 is the spare that
 * reads fill, and the two are swapped only after a read succeeds. The descendant's cursor may
 * stand elsewhere than on the active record, so UpdateCursorPos puts it back before steps that
 * depend on it. Moves first settle a pending edit through CheckBrowseMode, and Post, Cancel and
 * Delete end in Resync, which reads the record at or near the cursor again.
 */
#include "vcl/DataSet.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "vcl/DatabaseError.h"
#include "vcl/FieldClasses.h"
#include "vcl/FloatFields.h"
#include "vcl/StrConv.h"

namespace vcl {
namespace {

// The names of a ";" list, trimmed; empty names skipped.
std::vector<std::string> SplitFieldNames(std::string_view names) {
  std::vector<std::string> list;
  size_t start = 0;
  // For "A;B" start goes 0, 2, 4 and the loop ends at 4, above the size of 3. A start equal to the
  // size gives an empty name, which is skipped.
  while (start <= names.size()) {
    size_t end = names.find(';', start);
    if (end == std::string_view::npos) end = names.size();
    std::string name = Trim(names.substr(start, end - start));
    if (!name.empty()) list.push_back(std::move(name));
    start = end + 1;
  }
  return list;
}

}  // namespace

TDataSet::TDataSet() = default;

TDataSet::~TDataSet() = default;

void TDataSet::Error(std::string_view message) const { DatabaseError(message, name_); }

void TDataSet::CheckActive() const {
  if (!Active()) Error("Cannot perform this operation on a closed dataset");
}

void TDataSet::CheckInactive() const {
  if (Active()) Error("Cannot perform this operation on an open dataset");
}

void TDataSet::CheckCanModify() {
  if (!CanModify()) Error("Cannot modify a read-only dataset");
}

void TDataSet::SetState(TDataSetState state) {
  // Setting the same state again sends no event and, more important, leaves modified_ as it is.
  if (state_ == state) return;
  state_ = state;
  modified_ = false;
  DataEvent(deUpdateState);
}

// Writes state_ directly, so no event goes out and modified_ survives. The caller keeps the
// returned state and must hand it to RestoreState, which also takes back the count raised here.
TDataSetState TDataSet::SetTempState(TDataSetState state) {
  TDataSetState old = state_;
  state_ = state;
  ++disable_count_;
  return old;
}

void TDataSet::RestoreState(TDataSetState state) {
  state_ = state;
  if (disable_count_ > 0) --disable_count_;
}

// Opening and closing.

void TDataSet::SetActive(bool value) {
  if (value == Active()) return;
  if (value) {
    DoBeforeOpen();
    try {
      OpenCursor();
    } catch (...) {
      // OpenCursor may have failed at any step; CloseCursor copes with that because FreeBuffers
      // skips buffers that were never allocated.
      SetState(dsInactive);
      try {
        CloseCursor();
      } catch (...) {
        // The open's own failure is the one to report.
      }
      throw;
    }
    SetState(dsBrowse);
    DoAfterOpen();
    if (!IsEmpty()) DoAfterScroll();
  } else {
    DoBeforeClose();
    // The state event goes out while the buffers still exist; CloseCursor frees them next.
    SetState(dsInactive);
    CloseCursor();
    DoAfterClose();
  }
}

void TDataSet::OpenCursor() {
  SetState(dsOpening);
  // Noted before InternalOpen runs: true means that no fields existed ahead of the open.
  default_fields_ = fields_.empty();
  InternalOpen();
  buffers_[0] = AllocRecordBuffer();
  buffers_[1] = AllocRecordBuffer();
  ClearBuffers();
  GetAdjacentRecord(gmNext);
  // A successful first read has cleared both end flags, so the start is marked again here.
  bof_ = true;
}

void TDataSet::FreeBuffers() {
  for (TRecordBuffer& buffer : buffers_) {
    if (buffer != nullptr) FreeRecordBuffer(buffer);
    // Nulling the slot keeps a second call from freeing the same buffer twice.
    buffer = nullptr;
  }
}

void TDataSet::CloseCursor() {
  ClearBuffers();
  FreeBuffers();
  InternalClose();
  default_fields_ = false;
}

// Navigation.

void TDataSet::ClearBuffers() {
  // Forgets the record but keeps both buffers allocated. Both end flags set together describe an
  // empty dataset; -1 says that the cursor is not known to stand on the active record.
  record_count_ = 0;
  current_record_ = -1;
  bof_ = true;
  eof_ = true;
}

// A record not yet posted has no place of its own: an appended one stands
// after the last, one inserted into an empty dataset before the first.
void TDataSet::UpdateCursorPos() {
  // With 0 the cursor already stands on the active record, so repeated calls do nothing.
  if (record_count_ == 0 || current_record_ == 0) return;
  switch (GetBookmarkFlag(buffers_[0])) {
    case bfBOF: InternalFirst(); break;
    case bfEOF: InternalLast(); break;
    default: InternalSetToRecord(buffers_[0]); break;
  }
  current_record_ = 0;
}

// Reads the next or prior record into the spare buffer, which becomes the
// active one.
bool TDataSet::GetAdjacentRecord(TGetMode mode) {
  UpdateCursorPos();
  // The read fills the spare, so when it fails the active record is still intact in slot 0.
  if (GetRecord(buffers_[1], mode, true) != grOK) {
    CursorPosChanged();
    return false;
  }
  std::swap(buffers_[0], buffers_[1]);
  // Only the first record after ClearBuffers resets the end flags; on later moves they are the
  // caller's business.
  if (record_count_ == 0) bof_ = eof_ = false;
  record_count_ = 1;
  current_record_ = 0;
  return true;
}

// First and Last: from before the first record forward, or from after the
// last backward; the end the move started from is then set.
void TDataSet::MoveToEnd(bool first) {
  CheckBrowseMode();
  DoBeforeScroll();
  // Besides dropping the record, this sets the count to 0, which makes UpdateCursorPos return at
  // once inside GetAdjacentRecord. Otherwise it could pull the cursor back from the end just
  // reached.
  ClearBuffers();
  try {
    if (first)
      InternalFirst();
    else
      InternalLast();
    GetAdjacentRecord(first ? gmNext : gmPrior);
  } catch (...) {
    // Even a failed read leaves the end marked and the listeners told, as the old record is
    // already gone.
    MarkEnd(first);
    throw;
  }
  MarkEnd(first);
}

void TDataSet::MarkEnd(bool first) {
  (first ? bof_ : eof_) = true;
  DataEvent(deDataSetChange);
}

void TDataSet::First() {
  MoveToEnd(true);
  DoAfterScroll();
}

void TDataSet::Last() {
  MoveToEnd(false);
  DoAfterScroll();
}

// Returns the signed number of records really moved. On record 4 of 5, MoveBy(3) reads record 5,
// fails on the next read, sets eof_ and returns 1, with record 5 still active.
int TDataSet::MoveBy(int distance) {
  CheckBrowseMode();
  int moved = 0;
  DoBeforeScroll();
  if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
    // Reaching the last record does not set eof_; only a failed read beyond it does.
    bof_ = false;
    eof_ = false;
    for (; distance > 0; --distance, ++moved) {
      if (!GetAdjacentRecord(gmNext)) {
        eof_ = true;
        break;
      }
    }
    for (; distance < 0; ++distance, --moved) {
      if (!GetAdjacentRecord(gmPrior)) {
        bof_ = true;
        break;
      }
    }
    DataEvent(deDataSetScroll);
  }
  DoAfterScroll();
  return moved;
}

// Without rmExact the current record is tried first, then the next, then the prior, so that a
// neighbour can take the place of a deleted record. When all three fail, the dataset is shown as
// empty. With rmExact a missing record is an error, raised before the swap, so the active buffer
// stays.
void TDataSet::Resync(TResyncMode mode) {
  if ((mode & rmExact) != 0) {
    CursorPosChanged();
    if (GetRecord(buffers_[1], gmCurrent, true) != grOK) Error("Record not found");
  } else if (GetRecord(buffers_[1], gmCurrent, false) != grOK &&
             GetRecord(buffers_[1], gmNext, false) != grOK &&
             GetRecord(buffers_[1], gmPrior, false) != grOK) {
    ClearBuffers();
    DataEvent(deDataSetChange);
    return;
  }
  std::swap(buffers_[0], buffers_[1]);
  record_count_ = 1;
  current_record_ = 0;
  bof_ = eof_ = false;
  DataEvent(deDataSetChange);
}

void TDataSet::Refresh() {
  DoBeforeRefresh();
  CheckBrowseMode();
  UpdateCursorPos();
  try {
    InternalRefresh();
  } catch (...) {
    // After a failed refresh the active record is still read again before the error goes on to the
    // caller.
    Resync(0);
    throw;
  }
  Resync(0);
  DoAfterRefresh();
}

// Editing.

void TDataSet::CheckBrowseMode() {
  CheckActive();
  // modified_ is looked at only after this event, so a field change made in answer to it still
  // leads to Post instead of Cancel.
  DataEvent(deCheckBrowseMode);
  if (state_ == dsEdit || state_ == dsInsert) {
    if (modified_)
      Post();
    else
      Cancel();
  } else if (state_ == dsSetKey) {
    Post();
  }
}

void TDataSet::InitRecord(TRecordBuffer buffer) {
  InternalInitRecord(buffer);
  SetBookmarkFlag(buffer, bfInserted);
}

void TDataSet::Edit() {
  if (state_ == dsEdit || state_ == dsInsert) return;
  // With no record to edit, a new one is started instead.
  if (record_count_ == 0) return Insert();
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeEdit();
  UpdateCursorPos();
  CheckOperation([this] { InternalEdit(); }, OnEditError);
  // Reached only once InternalEdit has succeeded; a failure leaves the dataset browsing.
  SetState(dsEdit);
  DataEvent(deRecordChange);
  DoAfterEdit();
}

// The checks and the Before events come ahead of any buffer change, so an exception from them
// leaves the active record in place.
void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  CheckCanModify();
  DoBeforeInsert();
  DoBeforeScroll();
}

void TDataSet::EndInsertAppend() {
  SetState(dsInsert);
  try {
    DoOnNewRecord();
  } catch (...) {
    // The cursor is put back while the new record, whose bookmark flag tells where it stood, is
    // still in the active buffer; Resync then replaces that record.
    UpdateCursorPos();
    SetState(dsBrowse);
    Resync(0);
    throw;
  }
  // Values filled in by DoOnNewRecord do not count as changes, so CheckBrowseMode cancels a new
  // record that nobody touched instead of posting it.
  modified_ = false;
  DataEvent(deDataSetChange);
  DoAfterInsert();
  DoAfterScroll();
}

// The new record takes the active buffer; the current record's buffer
// becomes the spare, and the cursor stays on that record, before which the
// new one goes.
void TDataSet::Insert() {
  BeginInsertAppend();
  UpdateCursorPos();
  // Must come before the swap, since GetBookmark reads the active buffer.
  TBookmark current = GetBookmark();
  std::swap(buffers_[0], buffers_[1]);
  InitRecord(buffers_[0]);
  // The count is still that of before the insert. In a non-empty dataset the new record keeps the
  // flag bfInserted and carries a copy of the current record's bookmark data.
  if (record_count_ == 0)
    SetBookmarkFlag(buffers_[0], bfBOF);
  else if (!current.empty())
    SetBookmarkData(buffers_[0], current.data());
  record_count_ = 1;
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  ClearBuffers();
  InitRecord(buffers_[0]);
  SetBookmarkFlag(buffers_[0], bfEOF);
  record_count_ = 1;
  // eof_ stays true from ClearBuffers: an appended record stands at the end.
  bof_ = false;
  InternalInsert();
  EndInsertAppend();
}

void TDataSet::Post() {
  if (state_ != dsEdit && state_ != dsInsert) Error("Dataset not in edit or insert mode");
  DataEvent(deUpdateRecord);
  DataEvent(deCheckBrowseMode);
  DoBeforePost();
  // If this throws, the state is still edit or insert, so the values can be corrected and posted
  // again.
  CheckOperation([this] { InternalPost(); }, OnPostError);
  SetState(dsBrowse);
  Resync(0);
  DoAfterPost();
}

void TDataSet::Cancel() {
  if (state_ != dsEdit && state_ != dsInsert) return;
  DataEvent(deCheckBrowseMode);
  DoBeforeCancel();
  UpdateCursorPos();
  InternalCancel();
  SetState(dsBrowse);
  Resync(0);
  DoAfterCancel();
}

void TDataSet::Delete() {
  CheckActive();
  // An inserted record was never posted, so dropping it is all there is to delete.
  if (state_ == dsInsert || state_ == dsSetKey) return Cancel();
  if (record_count_ == 0) Error("Cannot perform this operation on an empty dataset");
  DataEvent(deCheckBrowseMode);
  DoBeforeDelete();
  DoBeforeScroll();
  UpdateCursorPos();
  CheckOperation([this] { InternalDelete(); }, OnDeleteError);
  SetState(dsBrowse);
  Resync(0);
  DoAfterDelete();
  DoAfterScroll();
}

// Repeats the operation until it succeeds or the handler gives up. The action starts as daFail, so
// a handler that leaves it alone lets the error through; daAbort replaces it with EAbort, and any
// other action tries again. Exceptions outside EDatabaseError never reach the handler.
void TDataSet::CheckOperation(const std::function<void()>& operation,
                              const TDataSetErrorEvent& on_error) {
  for (;;) {
    try {
      operation();
      return;
    } catch (const EDatabaseError& e) {
      if (!on_error) throw;
      TDataAction action = daFail;
      on_error(*this, e, action);
      if (action == daFail) throw;
      if (action == daAbort) throw EAbort("Operation aborted");
    }
  }
}

void TDataSet::CheckRequiredFields() {
  for (const auto& field : fields_)
    if (field->Required() && !field->ReadOnly() && field->FieldKind() == fkData && field->IsNull())
      Error("Field '" + field->FieldName() + "' must have a value");
}

// Bookmarks.

bool TDataSet::BookmarkAvailable() {
  // The flag test leaves out a record not yet posted, which has no bookmark of its own.
  return (state_ == dsBrowse || state_ == dsEdit || state_ == dsInsert) && !IsEmpty() &&
         GetBookmarkFlag(ActiveBuffer()) == bfCurrent;
}

TBookmark TDataSet::GetBookmark() {
  // An empty bookmark stands for "none", and GotoBookmark ignores it.
  if (!BookmarkAvailable() || bookmark_size_ <= 0) return {};
  TBookmark bookmark(static_cast<size_t>(bookmark_size_), 0);
  GetBookmarkData(ActiveBuffer(), bookmark.data());
  return bookmark;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
  if (bookmark.empty()) return;
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(bookmark.data());
  Resync(rmExact | rmCenter);
  DoAfterScroll();
}

bool TDataSet::BookmarkValid(const TBookmark&) { return false; }

int TDataSet::CompareBookmarks(const TBookmark&, const TBookmark&) { return 0; }

// Fields.

TField& TDataSet::Fields(int index) const {
  if (index < 0 || index >= FieldCount()) Error("Field index out of range");
  return *fields_[static_cast<size_t>(index)];
}

TField* TDataSet::FindField(std::string_view name) const {
  for (const auto& field : fields_)
    if (SameText(field->FieldName(), name)) return field.get();
  return nullptr;
}

TField& TDataSet::FieldByName(std::string_view name) const {
  TField* field = FindField(name);
  if (field == nullptr) Error("Field '" + std::string(name) + "' not found");
  return *field;
}

Variant TDataSet::FieldValues(std::string_view names) const {
  // The semicolon alone decides the result's shape: "A" gives the plain value, "A;" an array of
  // one.
  if (names.find(';') == std::string_view::npos) return FieldByName(names).Value();
  std::vector<Variant> values;
  for (const std::string& name : SplitFieldNames(names)) values.push_back(FieldByName(name).Value());
  return VarArrayOf(std::move(values));
}

void TDataSet::SetFieldValues(std::string_view names, const Variant& value) {
  if (names.find(';') == std::string_view::npos) return FieldByName(names).SetValue(value);
  std::vector<std::string> list = SplitFieldNames(names);
  // Values go by position among the non-empty names. If a later field fails, the earlier ones keep
  // their new values.
  for (size_t i = 0; i < list.size(); ++i)
    FieldByName(list[i]).SetValue(value[static_cast<int>(i)]);
}

void TDataSet::CreateFields() {
  for (int i = 0; i < field_defs_.Count(); ++i) {
    const TFieldDef& def = field_defs_[i];
    std::unique_ptr<TField> field = NewDefaultField(def.DataType);
    if (!field) Error("Field '" + def.Name + "' is of an unknown type");
    field->dataset_ = this;
    field->SetFieldName(def.Name);
    field->SetSize(def.Size);
    field->SetRequired(def.Required);
    if (auto* decimal = dynamic_cast<TBcdFieldBase*>(field.get())) decimal->SetPrecision(def.Precision);
    fields_.push_back(std::move(field));
  }
}

void TDataSet::BindFields(bool binding) {
  for (const auto& field : fields_) {
    // 0 means unbound; it stays so for fields that are not fkData, and for all of them when
    // binding is false.
    field->field_no_ = 0;
    if (!binding || field->FieldKind() != fkData) continue;
    int index = field_defs_.IndexOf(field->FieldName());
    if (index < 0) Error("Field '" + field->FieldName() + "' not found");
    field->field_no_ = field_defs_[index].FieldNo;
  }
}

// Defaults of the protocol.

bool TDataSet::Locate(std::string_view, const Variant&, TLocateOptions) { return false; }

std::unique_ptr<TStream> TDataSet::CreateBlobStream(TField&, TBlobStreamMode) { return nullptr; }

bool TDataSet::GetFieldData(TField&, void*) { return false; }

// One byte more than the native form, so the text ends at a zero byte
// whatever the descendant wrote.
bool TDataSet::AppendFieldText(TField& field, std::string& out) {
  const size_t start = out.size();
  // The added bytes are zeros, which strlen below relies on. With 3 characters in out and a
  // DataSize of 10 it grows to 14; a text of "abc" then cuts it to 6.
  out.resize(start + static_cast<size_t>(std::max(field.DataSize(), 0)) + 1, '\0');
  if (!GetFieldData(field, out.data() + start)) {
    out.resize(start);
    return false;
  }
  out.resize(start + std::strlen(out.data() + start));
  return true;
}

bool TDataSet::FieldTextView(TField&, std::string_view&) { return false; }
bool TDataSet::FieldDateTime(TField&, TDateTime&) { return false; }
bool TDataSet::FieldBcdAsFloat(TField&, double&) { return false; }

void TDataSet::SetFieldData(TField&, const void*) {}

void TDataSet::DataEvent(TDataEvent event, TField* field) {
  // Only a field change matters here: it sets the mark by which CheckBrowseMode chooses between
  // Post and Cancel.
  if (event != deFieldChange) return;
  modified_ = true;
  if (field != nullptr) field->Change();
}

}  // namespace vcl
