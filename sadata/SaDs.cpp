/*
 * Presents a database cursor as a dataset: properties become SQL, fCore runs it, and fWindow keeps
 * the fetched rows, coming back to FetchRow, MoveCursor and ReadRowFrom for more. An open closes
 * the old window, parses the parameters, opens the cursor, describes the columns and only then
 * starts the window, because rows are built from fLayout. GetRecord copies window rows into the
 * record buffers and applies the filter. Setters close the dataset before they change what the SQL
 * is built from. Field access works directly on the cells of a row, which FieldBufferOfState picks
 * by dataset state.
 */
#include "sadata/SaDs.h"

#include <algorithm>
#include <cstring>

#include "sadata/SaBlobStream.h"
#include "sadata/SaDb.h"
#include "sadata/SaDbBase.h"
#include "sadata/SaException.h"
#include "sadata/SaFieldData.h"
#include "sadata/SaLongCell.h"
#include "vcl/Bcd.h"
#include "vcl/StrConv.h"

namespace {

// A bookmark: the record's position, then the bookmark generation.
struct TSaBookmark {
  int32_t Position = 0;
  // A bookmark is valid only while this equals the window's current generation.
  int32_t Generation = 0;
};

// Copied out rather than cast, since the bytes of a bookmark need not be aligned.
TSaBookmark ReadBookmark(const void* data) {
  TSaBookmark b;
  std::memcpy(&b, data, sizeof b);
  return b;
}

// Only the size and the offsets count; column names and types may differ between the two.
bool SameLayout(const TSaRowLayout& a, const TSaRowLayout& b) {
  return a.RecordSize == b.RecordSize && a.CellOffsets == b.CellOffsets &&
         a.LongOffsets == b.LongOffsets;
}

// Byte 1 is the length and the text starts at byte 2. With length 5 and the bytes "ab", zero, "cd"
// the result is "ab". The view points into the cell and lasts no longer than the row's contents.
std::string_view ShortCellText(const uint8_t* cell) {
  const auto* text = reinterpret_cast<const char*>(cell + 2);
  const void* zero = std::memchr(text, 0, cell[1]);
  return {text, zero != nullptr ? static_cast<size_t>(static_cast<const char*>(zero) - text) : cell[1]};
}

}  // namespace

TSaDs::TSaDs() : fCore(std::make_unique<TSaDsBase>()), fWindow(*this) {
  // GetBookmarkData writes a whole TSaBookmark, 8 bytes, so the base class must reserve that much.
  SetBookmarkSize(sizeof(TSaBookmark));
}

TSaDs::~TSaDs() {
  // Detaching and closing may raise, and an exception must not leave a destructor.
  try {
    SetSaDb(nullptr);
    Close();
  } catch (...) {
    // Destruction goes on: the cursor core releases what the bridge holds.
  }
  // The window is emptied while the core still exists.
  fWindow.Clear();
  fCore.reset();
}

// ---- Properties.

void TSaDs::SetSaDb(TSaDb* db) {
  if (db == fSaDb) return;
  // Done while the old database is still attached, so the statement and the cursor are given up on
  // the connection they belong to.
  ConnectionChanged(false);
  if (fSaDb != nullptr) fSaDb->DetachDataSet(this);
  fSaDb = db;
  if (fSaDb != nullptr) fSaDb->AttachDataSet(this);
  fCore->SetDbBase(fSaDb != nullptr ? &fSaDb->DbBase() : nullptr);
}

// Becoming active only sets the flag; losing the connection drops the statement, closes the
// dataset and resets the parameters. A repeated notice does nothing.
void TSaDs::ConnectionChanged(bool active) {
  if (active == fConnActive) return;
  fConnActive = active;
  if (active) return;
  try {
    fCore->Prepare("", false, 0, nullptr);
  } catch (...) {
    // The connection goes away: what it held goes with it.
  }
  // A try of its own, so that a throw from the Prepare call above does not keep the dataset from
  // closing.
  try {
    Close();
  } catch (...) {
  }
  ResetParams();
}

void TSaDs::SetDsType(TSaDsType type) {
  if (type == fDsType) return;
  Close();
  // EnsureParams parses a different text for a table than for a query, so the old parameters no
  // longer apply.
  ResetParams();
  fDsType = type;
}

void TSaDs::SetQuerySql(const std::string& sql) {
  if (sql == fQuerySql) return;
  Close();
  ResetParams();
  fQuerySql = sql;
}

// Unlike the other setters this one does not compare: lines equal to the present ones still close
// the dataset. Null is ignored.
void TSaDs::SetQuerySqlLines(const vcl::TStringList* lines) {
  if (lines == nullptr) return;
  Close();
  ResetParams();
  fQuerySqlLines = *lines;
}

// The parameters stay, because for a table EnsureParams takes them from fTblWhere alone.
void TSaDs::SetTblNames(const std::string& value) {
  if (value == fTblNames) return;
  Close();
  fTblNames = value;
}

void TSaDs::SetTblFields(const std::string& value) {
  if (value == fTblFields) return;
  Close();
  fTblFields = value;
}

void TSaDs::SetTblKeys(const std::string& value) {
  if (value == fTblKeys) return;
  Close();
  fTblKeys = value;
  RebuildOrder();
}

void TSaDs::SetTblWhere(const std::string& value) {
  if (value == fTblWhere) return;
  Close();
  // The parameters come from this text, so they are parsed anew when next needed.
  ResetParams();
  fTblWhere = value;
}

void TSaDs::SetCursorType(TSaCursorType type) {
  if (type == fCursorType) return;
  Close();
  fCore->Prepare("", false, 0, nullptr);
  fCursorType = type;
}

// No-scroll wins over everything. Keyed needs a table, a dynamic scroll cursor and keys together;
// a table with keys but an insensitive cursor is merely scrollable.
TSaFetchMode TSaDs::FetchMode() const {
  if (fCursorType == cNoScroll) return fmForwardOnly;
  if (fDsType == dsTable && fCursorType == cDynScroll && !fTblKeys.empty()) return fmKeyed;
  return fmScrollable;
}

int32_t TSaDs::CursorFlags() const {
  // Indexed by fCursorType, so the entries must stay in the order of the TSaCursorType values.
  static constexpr int32_t kTypeFlags[] = {kSaCursorDynamicScroll, kSaCursorNoScroll,
                                           kSaCursorInsensitive};
  return kTypeFlags[fCursorType] | (fOptions.Contains(soForReadOnly) ? kSaCursorReadOnly : 0);
}

// fQuerySql wins; the lines are used only when it is empty or blank.
std::string TSaDs::GetSqlText() const {
  std::string text = vcl::Trim(fQuerySql);
  if (text.empty()) text = fQuerySqlLines.Text();
  return text;
}

TSaParam* TSaDs::UserParam(int index) {
  EnsureParams();
  return fParams.UserParam(index);
}

// Parsing is put off until a parameter is asked for, and repeated only after ResetParams.
void TSaDs::EnsureParams() {
  if (!fParams.Parsed()) ParseParams(fDsType == dsTable ? fTblWhere : GetSqlText());
}

TSaTranslator TSaDs::Translator() const {
  return fSaDb != nullptr ? fSaDb->Translator() : stNone;
}

bool TSaDs::ConnectionActive() const { return fSaDb != nullptr && fSaDb->Active(); }

// ---- Statements.

void TSaDs::ExecPrepared() { Exec(true); }
void TSaDs::ExecImmediate() { Exec(false); }

void TSaDs::Exec(bool prepared) {
  // Executing without a connection would silently do nothing.
  if (!fConnActive || !ConnectionActive()) RaiseSaError(kSaUsageError, SNotConnected);
  Close();
  const std::string text = GetSqlText();
  if (!prepared) {
    // The text goes out as it stands, with no parameters bound, and fRowsAffected keeps its
    // earlier value.
    fCore->ExecImmediate(text);
    return;
  }
  // Must come before Execute: it fills fParams, whose items are handed over with the SQL it
  // returns.
  const std::string sql = ParseParams(text);
  try {
    fCore->Execute(sql, &fParams.Items());
    fRowsAffected = fCore->RowsAffected();
  } catch (...) {
    // The count is taken on failure too, so it does not stay at that of the previous statement.
    fRowsAffected = fCore->RowsAffected();
    if (fOptions.Contains(soAutoUnPrepare)) fCore->Prepare("", false, 0, nullptr);
    throw;
  }
  // The statement is unprepared; kept aside, the same text run next (a
  // statement run once a row) is not prepared and described again.
  if (fOptions.Contains(soAutoUnPrepare)) fCore->UnprepareKeeping();
}

// ---- Opening and closing.

void TSaDs::InternalOpen() {
  if (!ConnectionActive()) RaiseSaError(kSaUsageError, SNotConnected);
  OpenForward(true);
  // Set last, so an open that throws leaves it false.
  fCursorOpen = true;
}

void TSaDs::InternalClose() {
  // Pending entries point at rows of the window, so they must end before CloseWindow clears it.
  EndPending(false);
  CloseWindow(true);
  fCursorOpen = false;
}

// A full close also drops the columns, the layout and the default fields. A partial one keeps
// them, for running the SELECT again on an open dataset (Reopen, OpenAtEnd).
void TSaDs::CloseWindow(bool full) {
  fWindow.Clear();
  if (full) {
    fColumns.clear();
    // The window's rows stay spare for the next open, which takes them
    // when it lays its rows out the same way (DescribeFields).
    if (fLayout) fSpareLayout = std::move(fLayout);
    fLayout.reset();
    BindFields(false);
    if (DefaultFields()) DestroyFields();
  }
  fCore->CloseCursor();
  if (full && fOptions.Contains(soAutoUnPrepare)) fCore->Prepare("", false, 0, nullptr);
}

void TSaDs::OpenSelect(bool reversed, const TSaFlt* filter) {
  const std::string sql = ParseParams(BuildSelectSql(reversed, filter));
  // Binding needs the parameters that ParseParams has just set up.
  if (filter != nullptr) filter->BindParams(fParams);
  fCore->OpenCursor(sql, CursorFlags(), &fParams.Items());
  // Changed only once the cursor is open; FetchRow and MoveCursor turn their direction by it.
  fReversed = reversed;
}

int32_t TSaDs::OpenForward(bool full) {
  CloseWindow(full);
  const std::string sql = ParseParams(BuildSelectSql(false));
  // Row counts are requested only for the first open of a sequenced dataset whose statement is not
  // yet prepared.
  const bool counts = !Active() && fOptions.Contains(soSequenced) && !fCore->IsPrepared();
  if (counts) fSaDb->RowCountsOn();
  try {
    fCore->OpenCursor(sql, CursorFlags(), &fParams.Items());
  } catch (...) {
    // The setting belongs to fSaDb and not to this dataset, so it is switched back whether the
    // open succeeds or throws.
    if (counts) fSaDb->RowCountsOff();
    throw;
  }
  if (counts) fSaDb->RowCountsOff();
  fOpenRowCount = fCore->OpenRowCount();
  fReversed = false;
  // Must precede StartForward: rows read into the window are laid out by fLayout.
  if (full) DescribeFields();
  return fWindow.StartForward(fInitBufSize);
}

// Keyed mode reads a reversed SELECT from its start; the other modes open the normal SELECT and
// move to its end.
int32_t TSaDs::OpenAtEnd() {
  CloseWindow(false);
  if (FetchMode() == fmKeyed) {
    // Read backward from its start, the reversed SELECT gives the last rows.
    OpenSelect(true, nullptr);
  } else {
    OpenSelect(false, nullptr);
    // Absolute -1 stands on the last row and the step of 1 goes past it, so a fetch of -1 from
    // there gives the last row.
    fCore->Fetch(false, true, -1);
    fCore->Fetch(false, false, 1);
  }
  return fWindow.StartAtEnd(fInitBufSize, fOpenRowCount);
}

void TSaDs::DescribeFields() {
  auto layout = std::make_shared<TSaRowLayout>();
  // Shares the object with `layout`, so the loop below fills both.
  fLayout = layout;  // rows of a statement without result columns hold nothing
  std::vector<TSaColumn> columns;
  if (fCore->DescribeColumns(columns) == 0) {
    ForgetSpareRows();
    return;
  }
  fColumns = std::move(columns);
  for (const TSaColumn& column : fColumns) {
    // Cells lie one after another in the record, so the sum of their sizes is the record size.
    layout->RecordSize += column.BufSize;
    layout->CellOffsets.push_back(column.Offset);
    if (column.IsLong) layout->LongOffsets.push_back(column.Offset);
    fOrder.SetColumnIndex(column.Name, column.Index);
  }
  // The old layout object is taken back instead of its equal new copy, because ReadRowFrom
  // recognises a reusable row by the layout's address.
  if (fSpareLayout && SameLayout(*fSpareLayout, *layout)) {
    fLayout = std::move(fSpareLayout);  // the spare rows fit
  } else {
    ForgetSpareRows();
  }
  MarkNoUpdateColumns();

  FieldDefs().Clear();
  for (const TSaColumn& column : fColumns) {
    vcl::TFieldDef& def = FieldDefs().Add(column.Name, static_cast<vcl::TFieldType>(column.FieldType),
                                          column.Size,
                                          fOptions.Contains(soCheckReq) && !column.Nullable);
    // Field numbers start at 1, column indexes at 0.
    def.FieldNo = column.Index + 1;
    if (column.FieldType == vcl::ftBCD || column.FieldType == vcl::ftFMTBcd) {
      def.Precision = column.Precision;
    }
  }
  // Fields made here are destroyed again by a full CloseWindow; fields that are not default ones
  // are only bound and unbound.
  if (DefaultFields()) {
    CreateFields();
    if (fOptions.Contains(soResetValidChars)) {
      // Sets every bit, so no character is refused on input.
      for (int i = 0; i < FieldCount(); ++i) Fields(i).ValidChars().set();
    }
  }
  BindFields(true);
}

// Rows and layout go together: a spare row is of use only with the layout it was built from.
void TSaDs::ForgetSpareRows() {
  fWindow.DropSpares();
  fSpareLayout.reset();
}

// The columns stay as described; only the rows are read again, and Resync then refills the record
// buffers.
void TSaDs::Reopen() {
  OpenForward(false);
  Resync(0);
}

// ---- The window's host.

int32_t TSaDs::FetchRow(int32_t offset) {
  // In a reversed cursor the next record lies one row back: offset 1 is fetched as -1, and -1 as
  // 1.
  return fCore->Fetch(true, false, fReversed ? -offset : offset);
}

int32_t TSaDs::MoveCursor(bool absolute, int32_t offset) {
  // Absolute positions count in the cursor as it was opened, so only relative moves are turned
  // round.
  return fCore->Fetch(false, absolute, fReversed && !absolute ? -offset : offset);
}

// Takes ownership of the spare. It is reset and reused only if it was built on this very layout
// object; otherwise it is freed and a new row made.
std::unique_ptr<TSaRow> TSaDs::ReadRowFrom(TSaDsBase& core, std::unique_ptr<TSaRow> spare) {
  std::unique_ptr<TSaRow> row = std::move(spare);
  if (row != nullptr && &row->Layout() == fLayout.get()) {
    row->Reset();
  } else {
    row = std::make_unique<TSaRow>(fLayout);
  }
  core.GetRow(row->Cells(), fLayout->CellOffsets, Translator());
  return row;
}

bool TSaDs::MustGrow() const {
  // A no-scroll cursor cannot go back for a row given up, and pending changes point at window
  // rows, so in these cases the window may not make do with the slots it has.
  return fWindow.SlotCount() < BufferCount() || fCursorType == cNoScroll || HasPending() ||
         fForceGrow ||
         (Filtered() && OnFilterRecord);
}

// ---- Record buffers and bookmarks.

vcl::TRecordBuffer TSaDs::AllocRecordBuffer() {
  // Buffers may be asked for while no cursor is described; an empty layout serves until then.
  if (!fLayout) fLayout = std::make_shared<TSaRowLayout>();
  return reinterpret_cast<vcl::TRecordBuffer>(new TSaRow(fLayout));
}

// The buffer is really a TSaRow from AllocRecordBuffer and must be deleted as one, not released as
// raw bytes.
void TSaDs::FreeRecordBuffer(vcl::TRecordBuffer& buffer) {
  delete reinterpret_cast<TSaRow*>(buffer);
  buffer = nullptr;
}

int TSaDs::GetRecordSize() { return fLayout ? fLayout->RecordSize : 0; }

void TSaDs::InternalInitRecord(vcl::TRecordBuffer buffer) { Row(buffer).Init(); }

vcl::TBookmarkFlag TSaDs::GetBookmarkFlag(vcl::TRecordBuffer buffer) {
  if (buffer == nullptr) return vcl::bfCurrent;
  return static_cast<vcl::TBookmarkFlag>(Row(buffer).Header.BookmarkFlag);
}

void TSaDs::SetBookmarkFlag(vcl::TRecordBuffer buffer, vcl::TBookmarkFlag flag) {
  if (buffer != nullptr) Row(buffer).Header.BookmarkFlag = static_cast<uint8_t>(flag);
}

void TSaDs::GetBookmarkData(vcl::TRecordBuffer buffer, uint8_t* data) {
  const TSaBookmark b{Row(buffer).Header.Position, fWindow.BookmarkGeneration()};
  std::memcpy(data, &b, sizeof b);
}

void TSaDs::SetBookmarkData(vcl::TRecordBuffer buffer, const uint8_t* data) {
  // Only the position is taken; the generation has no place in the row header.
  Row(buffer).Header.Position = ReadBookmark(data).Position;
}

bool TSaDs::BookmarkValid(const vcl::TBookmark& bookmark) {
  // The size is tested first, since ReadBookmark reads 8 bytes whatever it is given.
  return bookmark.size() == sizeof(TSaBookmark) &&
         ReadBookmark(bookmark.data()).Generation == fWindow.BookmarkGeneration();
}

// Negative, zero or positive by position: 3 against 7 gives -4. A bookmark of the wrong size, an
// empty one included, compares as equal.
int TSaDs::CompareBookmarks(const vcl::TBookmark& a, const vcl::TBookmark& b) {
  if (a.size() != sizeof(TSaBookmark) || b.size() != sizeof(TSaBookmark)) return 0;
  return ReadBookmark(a.data()).Position - ReadBookmark(b.data()).Position;
}

void TSaDs::InternalGotoBookmark(const uint8_t* bookmark) {
  if (bookmark != nullptr) fWindow.GoTo(ReadBookmark(bookmark).Position);
}

void TSaDs::InternalSetToRecord(vcl::TRecordBuffer buffer) {
  fWindow.GoTo(Row(buffer).Header.Position);
}

void TSaDs::InternalFirst() { fWindow.First(); }
void TSaDs::InternalLast() { fWindow.Last(); }

// A closed or empty dataset has record number 0.
int TSaDs::GetRecNo() {
  vcl::TRecordBuffer buffer = ActiveBuffer();
  if (!Active() || buffer == nullptr || IsEmpty()) return 0;
  return Row(buffer).Header.Position;
}

// A query result can be edited only when changes are cached; a table always can while open.
bool TSaDs::GetCanModify() { return Active() && (fDsType == dsTable || fCached); }

// ---- Reading records.

vcl::TGetResult TSaDs::GetRecord(vcl::TRecordBuffer buffer, vcl::TGetMode mode, bool) {
  // The casts here and on return need the window's enums to hold the same values as the dataset's.
  auto window_mode = static_cast<TSaGetMode>(mode);
  for (;;) {
    const TSaRow* row = nullptr;
    int32_t position = 0;
    const TSaGetResult result = fWindow.GetRecordCore(window_mode, row, position);
    if (result != TSaGetResult::grOK) {
      if (result == TSaGetResult::grEOF) Row(buffer).Header.BookmarkFlag = vcl::bfEOF;
      if (result == TSaGetResult::grBOF) Row(buffer).Header.BookmarkFlag = vcl::bfBOF;
      return static_cast<vcl::TGetResult>(result);
    }
    TSaRow& target = Row(buffer);
    target.CopyFrom(*row);
    // State, position and bookmark flag are set in the buffer's header one by one, next to the
    // copied cells.
    target.Header.State = row->Header.State;
    target.Header.Position = position;
    target.Header.BookmarkFlag = vcl::bfCurrent;
    if (AcceptRecord(buffer)) return vcl::grOK;
    // Asking for the current record again would give the same rejected one forever, so the search
    // goes forward. Next and prior keep their direction.
    if (window_mode == TSaGetMode::gmCurrent) window_mode = TSaGetMode::gmNext;
  }
}

bool TSaDs::AcceptRecord(vcl::TRecordBuffer buffer) {
  if (!Filtered() || !OnFilterRecord) return true;
  fFilterBuffer = buffer;
  // In this state FieldBufferOfState returns fFilterBuffer, so the handler sees the candidate
  // record and not the active one.
  const vcl::TDataSetState saved = SetTempState(vcl::dsFilter);
  bool accept = true;
  try {
    OnFilterRecord(*this, accept);
  } catch (...) {
    // State and buffer are put back before the exception goes on, or later field reads would still
    // see the candidate.
    RestoreState(saved);
    fFilterBuffer = nullptr;
    throw;
  }
  RestoreState(saved);
  fFilterBuffer = nullptr;
  return accept;
}

// ---- Fields.

TSaRow* TSaDs::FieldBufferOfState() {
  if (State() == vcl::dsFilter && fFilterBuffer != nullptr) return &Row(fFilterBuffer);
  // While a change is applied: its new values and its window row.
  if (State() == vcl::dsNewValue || State() == vcl::dsOldValue) {
    PendingEntry* entry = ApplyingEntry();
    // The copy holds the new values, the window row the old ones. When no change is being applied,
    // both states fall through to the active row.
    if (entry != nullptr) return State() == vcl::dsNewValue ? entry->Copy.get() : entry->Row;
  }
  return ActiveRow();
}

void TSaDs::RaiseNoColumn() {
  RaiseSaError(kSaUsageError, SNotImplemented, {"calculated and lookup fields"});
}

bool TSaDs::IsUnboundedField(const vcl::TField& field) const {
  const int server = ColumnOf(field).ServerType;
  return server == SQLTYPE_LONGVARCHAR || server == SQLTYPE_LONGBINARY;
}

// False means null, which is also the answer when there is no cell.
bool TSaDs::GetFieldData(vcl::TField& field, void* buffer) {
  const uint8_t* cell = FieldCell(field);
  if (cell == nullptr) return false;
  // Long values travel through the blob stream; asked only whether null.
  if (buffer == nullptr && (cell[0] & kSaCellLong) != 0) return (cell[0] & kSaCellNull) == 0;
  return SaCellToNative(field.DataType(), cell, buffer);
}

// A short text cell holds its length and bytes: the text is those bytes
// as they stand, up to the first zero byte as the native form reads.
bool TSaDs::AppendFieldText(vcl::TField& field, std::string& out) {
  const uint8_t* cell = FieldCell(field);
  // Long values, other types and fields without a cell take the base class's general path.
  if (cell == nullptr || field.DataType() != vcl::ftString || (cell[0] & kSaCellLong) != 0) {
    return vcl::TDataSet::AppendFieldText(field, out);
  }
  if ((cell[0] & kSaCellNull) != 0) return false;
  out.append(ShortCellText(cell));
  return true;
}

// False sends the caller to another path; true with an empty view covers null and a missing cell.
// The view points into the row, so it must be used before the row changes.
bool TSaDs::FieldTextView(vcl::TField& field, std::string_view& text) {
  if (field.DataType() != vcl::ftString) return false;
  const uint8_t* cell = FieldCell(field);
  if (cell != nullptr && (cell[0] & kSaCellLong) != 0) return false;
  text = cell == nullptr || (cell[0] & kSaCellNull) != 0 ? std::string_view() : ShortCellText(cell);
  return true;
}

// A date-time cell holds the TDateTime the field returns: read as it
// stands, it needs no round trip through milliseconds.
bool TSaDs::FieldDateTime(vcl::TField& field, vcl::TDateTime& value) {
  if (field.DataType() != vcl::ftDateTime) return false;
  const uint8_t* cell = FieldCell(field);
  if (cell == nullptr || (cell[0] & kSaCellNull) != 0) {
    // Null reads as 0 and still counts as answered, so the return value does not tell null apart.
    value = 0;
    return true;
  }
  return SaCellToDateTime(cell, value);
}

// A decimal cell holds the TBcd the field reads: converted where it
// stands, it needs no copy through the native form.
bool TSaDs::FieldBcdAsFloat(vcl::TField& field, double& value) {
  if (field.DataType() != vcl::ftBCD && field.DataType() != vcl::ftFMTBcd) return false;
  const uint8_t* cell = FieldCell(field);
  if (cell == nullptr || (cell[0] & kSaCellNull) != 0) {
    value = 0;
    return true;
  }
  vcl::TBcd stored;
  // The value follows the flag byte and so may be unaligned; it is copied out before use.
  std::memcpy(&stored, cell + 1, sizeof stored);
  value = vcl::BcdToDouble(stored);
  return true;
}

void TSaDs::SetFieldData(vcl::TField& field, const void* buffer) {
  uint8_t* cell = FieldCell(field);
  if (cell == nullptr) return;
  // A long value has no native buffer form; clearing the field is the one
  // write that reaches it here, and it must go back as null.
  if (buffer == nullptr && (cell[0] & kSaCellLong) != 0) {
    // Already null: nothing changes, so no change event is sent.
    if ((cell[0] & kSaCellNull) != 0) return;
    SaClearLongCell(cell);
    cell[0] |= kSaCellNull;
    DataEvent(vcl::deFieldChange, &field);
    return;
  }
  // The event is sent only when the conversion reports true.
  if (SaNativeToCell(field.DataType(), field.Size(), cell, buffer)) {
    DataEvent(vcl::deFieldChange, &field);
  }
}

std::unique_ptr<vcl::TStream> TSaDs::CreateBlobStream(vcl::TField& field,
                                                      vcl::TBlobStreamMode mode) {
  return std::make_unique<TSABlobStream>(*this, field, mode);
}

// ---- Loading and filters.

void TSaDs::Loaded() {
  // Cleared first: while it is set, SetActive would only store the value again and open nothing.
  fLoading = false;
  if (fStreamedActive) SetActive(true);
}

void TSaDs::SetActive(bool value) {
  // While loading, the wish to open is only remembered; Loaded carries it out once the other
  // properties are in place.
  if (fLoading) {
    fStreamedActive = value;
    return;
  }
  vcl::TDataSet::SetActive(value);
}

void TSaDs::SetFiltered(bool value) {
  if (value == Filtered()) return;
  if (!Active()) {
    vcl::TDataSet::SetFiltered(value);
    return;
  }
  // Ends an edit in progress before the set of visible records changes.
  CheckBrowseMode();
  vcl::TDataSet::SetFiltered(value);
  // Rows are filtered as GetRecord reads them, so those already in the buffers must be read again
  // under the new setting.
  Reopen();
}
