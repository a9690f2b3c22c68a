// TDataSet: the base of every dataset. It keeps the state (closed,
// browsing, editing, inserting, ...), the active record buffer, the
// fields and their definitions, and turns the navigation and editing calls
// (Open, First, Next, Eof, Edit, Post, bookmarks, ...) into calls of the
// protocol a descendant overrides (InternalOpen, GetRecord, ...), as the
// run-time's datasets do.
//
// Record buffers: the descendant allocates them (AllocRecordBuffer) in its
// own layout, GetRecordSize() bytes or more, and frees them. The base keeps
// one active buffer (BufferCount() is 1: nothing shows several records at
// once) and one spare into which GetRecord reads; a successful read makes
// the spare the active buffer. The descendant's cursor stays on the active
// record; after anything that may have moved it elsewhere (a failed read,
// a search) the descendant or the base calls CursorPosChanged, and the
// next move first puts the cursor back with InternalSetToRecord.
//
// Navigation: Open and First leave Bof() true; Eof() and Bof() are both
// true on an empty dataset; Next at the last record sets Eof() and keeps
// the record; Prior at the first sets Bof(). RecNo and RecordCount are the
// descendant's (GetRecNo, GetRecordCount; -1 when it does not say).
//
// Editing: Edit, Insert and Append need CanModify (GetCanModify) and put
// the dataset in dsEdit or dsInsert (Delete does not ask CanModify: the
// descendant's InternalDelete decides); fields are written only there (see
// Field.h). Post runs InternalPost, Cancel InternalCancel, Delete
// InternalDelete; each then re-reads the current record (Resync). Moving
// while editing first posts when a field changed (Modified), else
// cancels. An EDatabaseError of InternalEdit, InternalPost or
// InternalDelete goes to OnEditError, OnPostError or OnDeleteError when
// set, whose action fails (re-raise), aborts (EAbort "Operation aborted")
// or retries.
//
// Destruction: the base cannot reach the descendant's overrides from its
// destructor, so a descendant's destructor calls Close() first.
//
// Failures (EDatabaseError, prefixed by the dataset's Name when set):
//   "Cannot perform this operation on a closed dataset"
//   "Cannot perform this operation on an open dataset"  (CheckInactive)
//   "Cannot perform this operation on an empty dataset"  (Delete)
//   "Cannot modify a read-only dataset"
//   "Dataset not in edit or insert mode"  (Post in browse state)
//   "Field '%s' not found"  (FieldByName, FieldValues)
//   "Field '%s' must have a value"  (a required field left null, checked
//       by the base InternalPost)
//   "Field '%s' is of an unknown type"  (CreateFields for a type without a
//       field kind)
//   "Record not found"  (GotoBookmark to a record that is gone)
//   "Field index out of range"  (Fields)
// Exceptions of the descendant's calls pass through; a failed open leaves
// the dataset closed.
//
// Threads: a dataset and its fields belong to one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vcl/BlobFields.h"
#include "vcl/Exception.h"
#include "vcl/Field.h"
#include "vcl/FieldDefs.h"
#include "vcl/Stream.h"
#include "vcl/Variant.h"

namespace vcl {

using TRecordBuffer = uint8_t*;
// A bookmark: BookmarkSize() bytes the descendant writes; empty for none.
using TBookmark = std::vector<uint8_t>;

enum TDataSetState {
  dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields, dsFilter,
  dsNewValue, dsOldValue, dsCurValue, dsBlockRead, dsInternalCalc, dsOpening
};
enum TGetMode { gmCurrent, gmNext, gmPrior };
enum TGetResult { grOK, grBOF, grEOF, grError };
enum TBookmarkFlag { bfCurrent, bfBOF, bfEOF, bfInserted };
enum TDataEvent {
  deFieldChange, deRecordChange, deDataSetChange, deDataSetScroll, deLayoutChange,
  deUpdateRecord, deUpdateState, deCheckBrowseMode, dePropertyChange, deFieldListChange,
  deFocusControl, deParentScroll, deConnectChange, deReconcileError, deDisabledStateChange
};
enum TDataAction { daFail, daAbort, daRetry };
enum TUpdateKind { ukModify, ukInsert, ukDelete };

// Locate options, a set of bits.
using TLocateOptions = uint8_t;
constexpr TLocateOptions loCaseInsensitive = 1;
constexpr TLocateOptions loPartialKey = 2;

// Resync modes, a set of bits.
using TResyncMode = uint8_t;
constexpr TResyncMode rmExact = 1;   // the record at the cursor must be there
constexpr TResyncMode rmCenter = 2;  // (kept for descendants; one buffer has no centre)

class TDataSet {
 public:
  using TDataSetNotifyEvent = std::function<void(TDataSet&)>;
  using TDataSetErrorEvent = std::function<void(TDataSet&, const Exception&, TDataAction&)>;
  using TFilterRecordEvent = std::function<void(TDataSet&, bool& accept)>;

  TDataSet();
  virtual ~TDataSet();
  TDataSet(const TDataSet&) = delete;
  TDataSet& operator=(const TDataSet&) = delete;

  const std::string& Name() const { return name_; }
  void SetName(std::string name) { name_ = std::move(name); }

  // Opening and closing.
  void Open() { SetActive(true); }
  void Close() { SetActive(false); }
  bool Active() const { return state_ != dsInactive && state_ != dsOpening; }
  virtual void SetActive(bool value);
  TDataSetState State() const { return state_; }

  // Navigation.
  void First();
  void Last();
  void Next() { MoveBy(1); }
  void Prior() { MoveBy(-1); }
  // Moves up to `distance` records (backward when negative); returns how
  // many it moved, negative backward.
  int MoveBy(int distance);
  bool Eof() const { return eof_; }
  bool Bof() const { return bof_; }
  int RecNo() { return GetRecNo(); }
  // Moves to the record of that number when the descendant numbers them.
  virtual void SetRecNo(int) {}
  int RecordCount() { return GetRecordCount(); }
  bool IsEmpty() const { return record_count_ == 0 && state_ != dsInsert; }
  // Re-reads the record at the cursor (see TResyncMode); an empty result
  // clears the buffers.
  void Resync(TResyncMode mode);
  void Refresh();

  // Editing.
  bool CanModify() { return Active() && GetCanModify(); }
  bool Modified() const { return modified_; }
  void Edit();
  void Insert();
  void Append();
  void Post();
  void Cancel();
  void Delete();
  // Posts or cancels a pending edit (see the header comment).
  void CheckBrowseMode();

  // Bookmarks: GetBookmark is empty when the active record has none (an
  // empty dataset, an inserted record).
  TBookmark GetBookmark();
  void GotoBookmark(const TBookmark& bookmark);
  void FreeBookmark(TBookmark& bookmark) { bookmark.clear(); }
  // Whether the bookmark still names a record; false for an empty one.
  virtual bool BookmarkValid(const TBookmark& bookmark);
  // Negative, 0 or positive as `a` comes before, at or after `b`; 0 when
  // either is empty.
  virtual int CompareBookmarks(const TBookmark& a, const TBookmark& b);
  int BookmarkSize() const { return bookmark_size_; }

  // Fields, in definition order.
  int FieldCount() const { return static_cast<int>(fields_.size()); }
  TField& Fields(int index) const;
  // The field named `name` (any case), or nullptr / "Field '%s' not found".
  TField* FindField(std::string_view name) const;
  TField& FieldByName(std::string_view name) const;
  // One field's Value, or for names joined by ";" an array of their Values.
  Variant FieldValues(std::string_view names) const;
  void SetFieldValues(std::string_view names, const Variant& value);
  TFieldDefs& FieldDefs() { return field_defs_; }
  const TFieldDefs& FieldDefs() const { return field_defs_; }

  // Controls showing the data; counted, so calls nest.
  void DisableControls() { ++disable_count_; }
  void EnableControls() {
    if (disable_count_ > 0) --disable_count_;
  }
  bool ControlsDisabled() const { return disable_count_ > 0; }

  bool Filtered() const { return filtered_; }
  virtual void SetFiltered(bool value) { filtered_ = value; }

  virtual bool Locate(std::string_view key_fields, const Variant& key_values,
                      TLocateOptions options);
  // A stream over a blob field of the active record; nullptr when the
  // dataset has none.
  virtual std::unique_ptr<TStream> CreateBlobStream(TField& field, TBlobStreamMode mode);
  virtual bool IsSequenced() { return true; }
  int BufferCount() const { return 1; }

  // Field data of the current record in native form (Field.h). GetFieldData
  // returns false when the value is null or there is no record; `buffer`
  // may be null to ask only that, else it holds field.DataSize() bytes.
  // SetFieldData with a null buffer makes the value null; a descendant
  // raises DataEvent(deFieldChange, &field) when the value changed.
  virtual bool GetFieldData(TField& field, void* buffer);
  virtual void SetFieldData(TField& field, const void* buffer);
  // The text of a string field of the current record (its native form up
  // to the first zero byte) appended to `out`; false, appending nothing,
  // when the value is null or there is no record. The base reads the
  // native form through GetFieldData; a descendant that holds the text
  // appends it without that copy.
  virtual bool AppendFieldText(TField& field, std::string& out);
  // The same text as a view of the descendant's own record, for a writer
  // that reads it at once (valid until the dataset moves or the field is
  // written): true with the text, empty when the value is null or there is
  // no record; false, setting nothing, when the descendant keeps no such
  // text for this field (the base never does). A descendant that has one
  // spares such a writer the copy AppendFieldText makes.
  virtual bool FieldTextView(TField& field, std::string_view& text);
  // The value of a date-time field (ftDateTime) of the current record as
  // TDateTimeField reads it back from the native form (0 when the value is
  // null or there is no record): true with `value`; false, setting nothing,
  // when the descendant does not answer for this field or value (the base
  // never does), so that the native form is read. A descendant that holds
  // the TDateTime itself spares the conversion to milliseconds and back.
  virtual bool FieldDateTime(TField& field, TDateTime& value);
  // The value of a decimal field (ftBCD, ftFMTBcd) of the current record as
  // the double TBcdFieldBase::GetAsFloat makes of its native form
  // (BcdToDouble; 0 when the value is null or there is no record): true
  // with `value`; false, setting nothing, when the descendant does not
  // answer for this field (the base never does). A descendant that holds
  // the TBcd itself spares its copy through the native form.
  virtual bool FieldBcdAsFloat(TField& field, double& value);
  // deFieldChange marks the record modified and runs the field's OnChange.
  virtual void DataEvent(TDataEvent event, TField* field = nullptr);

  // Events; run by the DoXxx hooks below.
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent BeforeRefresh, AfterRefresh, OnNewRecord;
  TDataSetErrorEvent OnDeleteError, OnEditError, OnPostError;
  TFilterRecordEvent OnFilterRecord;

 protected:
  // The protocol. Buffers.
  virtual TRecordBuffer AllocRecordBuffer() = 0;
  virtual void FreeRecordBuffer(TRecordBuffer& buffer) = 0;
  virtual int GetRecordSize() { return 0; }
  // Reads the record at the cursor (gmCurrent) or moves the cursor one
  // record and reads it into `buffer`; grEOF / grBOF past the ends.
  // `check_error`: whether a failure may raise rather than give grError.
  virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool check_error) = 0;
  virtual void InternalInitRecord(TRecordBuffer) {}

  // Opening: InternalOpen makes the field definitions and, when
  // DefaultFields(), the fields (CreateFields), then BindFields(true).
  // InternalClose is called also after a failed InternalOpen.
  virtual void InternalOpen() = 0;
  virtual void InternalClose() = 0;
  virtual bool IsCursorOpen() const = 0;
  virtual void InternalInitFieldDefs() {}
  // Not called by the base; kept for descendants that want the hook.
  virtual void InternalHandleException() {}

  // Cursor moves: before the first record, after the last, onto the
  // record of a buffer, onto a bookmark.
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  virtual void InternalSetToRecord(TRecordBuffer) {}
  virtual void InternalGotoBookmark(const uint8_t*) {}
  virtual void GetBookmarkData(TRecordBuffer, uint8_t*) {}
  virtual void SetBookmarkData(TRecordBuffer, const uint8_t*) {}
  virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer) { return bfCurrent; }
  virtual void SetBookmarkFlag(TRecordBuffer, TBookmarkFlag) {}
  virtual int GetRecNo() { return -1; }
  virtual int GetRecordCount() { return -1; }

  // Editing hooks. The base InternalPost checks required fields.
  virtual bool GetCanModify() { return true; }
  virtual void InternalEdit() {}
  virtual void InternalInsert() {}
  virtual void InternalPost() { CheckRequiredFields(); }
  virtual void InternalDelete() {}
  virtual void InternalCancel() {}
  virtual void InternalRefresh() {}

  virtual void DoBeforeOpen() { Fire(BeforeOpen); }
  virtual void DoAfterOpen() { Fire(AfterOpen); }
  virtual void DoBeforeClose() { Fire(BeforeClose); }
  virtual void DoAfterClose() { Fire(AfterClose); }
  virtual void DoBeforeInsert() { Fire(BeforeInsert); }
  virtual void DoAfterInsert() { Fire(AfterInsert); }
  virtual void DoBeforeEdit() { Fire(BeforeEdit); }
  virtual void DoAfterEdit() { Fire(AfterEdit); }
  virtual void DoBeforePost() { Fire(BeforePost); }
  virtual void DoAfterPost() { Fire(AfterPost); }
  virtual void DoBeforeCancel() { Fire(BeforeCancel); }
  virtual void DoAfterCancel() { Fire(AfterCancel); }
  virtual void DoBeforeDelete() { Fire(BeforeDelete); }
  virtual void DoAfterDelete() { Fire(AfterDelete); }
  virtual void DoBeforeScroll() { Fire(BeforeScroll); }
  virtual void DoAfterScroll() { Fire(AfterScroll); }
  virtual void DoBeforeRefresh() { Fire(BeforeRefresh); }
  virtual void DoAfterRefresh() { Fire(AfterRefresh); }
  virtual void DoOnNewRecord() { Fire(OnNewRecord); }

  // For descendants.
  // The active record's buffer; null while closed. It exists also when the
  // dataset is empty (IsEmpty), holding no record then.
  TRecordBuffer ActiveBuffer() const { return buffers_[0]; }
  void SetBookmarkSize(int size) { bookmark_size_ = size; }
  // The cursor may no longer be on the active record.
  void CursorPosChanged() { current_record_ = -1; }
  // Puts the cursor back on the active record when it may have moved.
  void UpdateCursorPos();
  // Forgets the active record: empty, at both ends.
  void ClearBuffers();
  // A state for reading fields from another buffer (dsFilter, dsNewValue,
  // dsOldValue, dsCalcFields); RestoreState puts back what it returned.
  // The Modified mark survives both.
  TDataSetState SetTempState(TDataSetState state);
  void RestoreState(TDataSetState state);
  // Whether the fields are made from the definitions at this open (no
  // field existed when it began).
  bool DefaultFields() const { return default_fields_; }
  // One field per definition, of the kind NewDefaultField gives.
  void CreateFields();
  void DestroyFields() { fields_.clear(); }
  // Binding numbers each field from its definition of the same name
  // ("Field '%s' not found" when none); unbinding sets the numbers to 0.
  void BindFields(bool binding);
  // "Field '%s' must have a value" for the first required data field that
  // is null.
  void CheckRequiredFields();
  // Runs `operation` with the error event (see the header comment).
  void CheckOperation(const std::function<void()>& operation, const TDataSetErrorEvent& on_error);
  void CheckActive() const;
  void CheckInactive() const;

 private:
  void Fire(const TDataSetNotifyEvent& event) {
    if (event) event(*this);
  }
  void SetState(TDataSetState state);
  void OpenCursor();
  void CloseCursor();
  void FreeBuffers();
  bool GetAdjacentRecord(TGetMode mode);
  void MoveToEnd(bool first);
  void MarkEnd(bool first);
  void InitRecord(TRecordBuffer buffer);
  bool BookmarkAvailable();
  void CheckCanModify();
  void BeginInsertAppend();
  void EndInsertAppend();
  [[noreturn]] void Error(std::string_view message) const;

  std::string name_;
  TDataSetState state_ = dsInactive;
  // [0] the active record, [1] the spare that GetRecord reads into.
  TRecordBuffer buffers_[2] = {nullptr, nullptr};
  int record_count_ = 0;     // 1 when buffers_[0] holds a record
  int current_record_ = -1;  // 0 when the cursor is on the active record
  bool bof_ = true;
  bool eof_ = true;
  bool modified_ = false;
  bool filtered_ = false;
  bool default_fields_ = false;
  int bookmark_size_ = 0;
  int disable_count_ = 0;
  TFieldDefs field_defs_{name_};
  std::vector<std::unique_ptr<TField>> fields_;
};

}  // namespace vcl
