// TSaDs: the dataset component of the data access components. It runs one
// statement over a connection component (TSaDb) through its own cursor core
// (TSaDsBase) and serves the fetched rows to the dataset machinery (Open,
// Next, Eof, FieldByName, Close) from a fetch window (TSaFetchWindow).
//
// The query mode (dsQuery) runs QuerySql, or QuerySqlLines when QuerySql is
// blank. The table mode (dsTable) generates its SELECT from the Tbl*
// properties (SaDsSql.cpp). Both share the window, record and field access
// and bookmarks (this unit); editing goes through pending copies of window
// rows written with generated statements (SaDsPending.cpp); locating and
// refreshing are in SaDsLocate.cpp.
//
// Generated statements take every value as a parameter; table and column
// names come only from the dataset's own properties and its described
// columns.
//
// A dataset and its connection are used by one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sadata/SaColumn.h"
#include "sadata/SaCommon.h"
#include "sadata/SaDb.h"
#include "sadata/SaDsBase.h"
#include "sadata/SaFetchWindow.h"
#include "sadata/SaFlt.h"
#include "sadata/SaLocate.h"
#include "sadata/SaNullSubs.h"
#include "sadata/SaOrder.h"
#include "sadata/SaParams.h"
#include "sadata/SaRow.h"
#include "vcl/DataSet.h"
#include "vcl/Field.h"
#include "vcl/StringList.h"

enum TSaDsType : uint8_t { dsQuery, dsTable };
enum TSaCursorType : uint8_t { cDynScroll, cNoScroll, cInsensitive };
enum TSaDsOpt : uint8_t {
  soInsertInToCursor,  // an inserted row goes through the open cursor
  soCheckReq,          // columns that are not nullable make required fields
  soResetValidChars,   // every field accepts all 256 character codes
  soAutoUnPrepare,     // unprepare after ExecPrepared and at every full close
  soSequenced,         // IsSequenced; exact row counts at the first open
  soForReadOnly,       // the cursor is declared read-only
};
using TSaDsOpts = TSaSet<TSaDsOpt>;

// How the window is repositioned (FetchMode).
enum TSaFetchMode : uint8_t { fmKeyed, fmScrollable, fmForwardOnly };

// The action of OnUpdateRecord: kSaUpdateApply (its value on entry) writes
// the change with ApplyImmediate, kSaUpdateStop ends the apply, anything
// else skips the change as handled.
inline constexpr int32_t kSaUpdateApply = 0;
inline constexpr int32_t kSaUpdateStop = 2;

// ExLocate option bits.
inline constexpr uint8_t kSaLocPrefix = 1;       // the value is a prefix
inline constexpr uint8_t kSaLocAnywhere = 2;     // the value may occur anywhere
inline constexpr uint8_t kSaLocBackward = 4;     // search backward from the current row
inline constexpr uint8_t kSaLocForward = 8;      // search forward from the current row
inline constexpr uint8_t kSaLocNullIsEmpty = 16;  // an empty text also matches NULL

class TSaDs;
using TSaUpdateRecordEvent =
    std::function<void(TSaDs& dataset, TSaDs& update_dataset, vcl::TUpdateKind kind, int32_t& action)>;

class TSaDs : public vcl::TDataSet, private TSaWindowHost, private TSaDbDataSetLink {
 public:
  TSaDs();
  ~TSaDs() override;

  // ---- Properties.
  TSaDb* SaDb() const { return fSaDb; }
  // Detaches from the old connection (treating it as gone inactive) and
  // attaches to the new one, which tells whether it is active.
  void SetSaDb(TSaDb* db);
  TSaDsType DsType() const { return fDsType; }
  void SetDsType(TSaDsType type);
  const std::string& QuerySql() const { return fQuerySql; }
  // A different text (exact comparison) closes the dataset and forgets the
  // parameters.
  void SetQuerySql(const std::string& sql);
  // The statement as lines, used when QuerySql is blank. The lines change
  // only through SetQuerySqlLines, which closes the dataset and forgets the
  // parameters; a nil list is ignored.
  const vcl::TStringList& QuerySqlLines() const { return fQuerySqlLines; }
  void SetQuerySqlLines(const vcl::TStringList* lines);
  const std::string& TblNames() const { return fTblNames; }
  void SetTblNames(const std::string& value);
  const std::string& TblFields() const { return fTblFields; }
  void SetTblFields(const std::string& value);
  const std::string& TblKeys() const { return fTblKeys; }
  void SetTblKeys(const std::string& value);
  const std::string& TblWhere() const { return fTblWhere; }
  void SetTblWhere(const std::string& value);
  const std::string& TblUpdNames() const { return fTblUpdNames; }
  void SetTblUpdNames(const std::string& value) { fTblUpdNames = value; }
  // A different (trimmed) value rebuilds the order list (TblOrder, then
  // TblKeys); an open dataset is refreshed.
  const std::string& TblOrder() const { return fTblOrder; }
  void SetTblOrder(const std::string& value);
  // "name substitute, ...": ORDER BY and key conditions use
  // ISNULL(name, substitute). A different (trimmed) value closes.
  const std::string& TblNullSubs() const { return fTblNullSubs; }
  void SetTblNullSubs(const std::string& value);
  // Comma-separated columns generated statements never write or compare.
  const std::string& TblNoUpdFields() const { return fTblNoUpdFields; }
  void SetTblNoUpdFields(const std::string& value);
  // Changes stay pending until Cached goes off, which undoes them.
  bool Cached() const { return fCached; }
  void SetCached(bool value);
  // Runs for each pending change before it is written.
  TSaUpdateRecordEvent OnUpdateRecord;
  // Runs once the window was read again by a refresh, before the dataset
  // moves its record buffers to it.
  TDataSetNotifyEvent OnRefresh;
  TSaDsOpts Options() const { return fOptions; }
  void SetOptions(TSaDsOpts options) { fOptions = options; }
  TSaCursorType CursorType() const { return fCursorType; }
  // A different type closes the dataset and unprepares its statement.
  void SetCursorType(TSaCursorType type);
  // The window's slot count at the next open (at least 2).
  int32_t InitBufSize() const { return fInitBufSize; }
  void SetInitBufSize(int32_t size) { fInitBufSize = size; }
  TSaFetchMode FetchMode() const;
  // The flags the cursor is declared with: cDynScroll 1, cNoScroll 2,
  // cInsensitive 4, plus 8 with soForReadOnly.
  int32_t CursorFlags() const;

  // ---- Statements without a result. Both raise SaException kind 1 "Not
  // connected to database" while the connection is not active.
  // Runs the statement with its parameters; RowsAffected afterwards.
  void ExecPrepared();
  // Runs the statement text as it stands: no parameters, no prepared
  // statement.
  void ExecImmediate();
  int32_t RowsAffected() const { return fRowsAffected; }

  // The SELECT of the mode: in dsQuery the statement text; in dsTable the
  // text generated from the Tbl* properties, read backward when `reversed`,
  // with `filter`'s condition added.
  std::string BuildSelectSql(bool reversed, const TSaFlt* filter = nullptr) const;
  // The target of generated statements: TblUpdNames, else TblNames.
  std::string UpdateTableName() const;

  // ---- Locating. True when a row was found; it is current then.
  bool Locate(std::string_view key_fields, const vcl::Variant& key_values,
              vcl::TLocateOptions options) override;
  // `options`: kSaLoc* bits. `filter` (may be null) takes the conditions
  // when the search runs on the server; with a filter it must be able to
  // (SaException kind 1 otherwise). `values`: one value, or an array with
  // one per key field.
  bool ExLocate(uint8_t options, std::string_view key_fields, TSaFlt* filter,
                const vcl::Variant& values);
  // The window can be searched with a query: a keyed table.
  bool CanSeekOnServer() const { return FetchMode() == fmKeyed; }

  // ---- Cached updates (SaDsPending.cpp).
  void BeginPending();
  // Undoes what was not committed and ends the pending list.
  void EndPending(bool resync);
  void CancelPending(bool resync);
  bool AnyPending() const { return !fPending.empty(); }
  void CommitPending(bool resync);
  // Writes the pending changes in order; 1 written, 0 stopped or nothing
  // to write. A failure rolls back (AutoRollback) and passes on; the
  // pending changes stay.
  int32_t ApplyPending();
  void PendingEdit();
  void PendingInsert();
  void PendingDelete();
  // Writes the change being applied (only inside ApplyPending) with a
  // generated UPDATE, INSERT or DELETE.
  void ApplyImmediate();
  // The dataset that runs the generated statements; nullptr before the
  // first apply.
  TSaDs* UpdateDataSet() { return fUpdateDs.get(); }

  // QuerySql trimmed; when that is empty, the text of QuerySqlLines.
  std::string GetSqlText() const;
  // The parameter at `index` among those whose name does not begin with
  // "_" (the statement is parsed first); nullptr outside.
  TSaParam* UserParam(int index);
  TSaParamList& Params() { return fParams; }
  // The connection's notice, before it disconnects (false) and after it
  // has connected (true). Going inactive unprepares and closes, dropping
  // any failure, and forgets the parameters.
  void ConnectionChanged(bool active) override;
  // The connection is being destroyed: the dataset lets go of it.
  void ConnectionDestroyed() override { SetSaDb(nullptr); }
  // The result columns of the open dataset.
  const std::vector<TSaColumn>& Columns() const { return fColumns; }
  TSaDsBase& Core() { return *fCore; }

 public:
  // ---- The dataset machinery's operations.
  bool GetFieldData(vcl::TField& field, void* buffer) override;
  bool AppendFieldText(vcl::TField& field, std::string& out) override;
  bool FieldTextView(vcl::TField& field, std::string_view& text) override;
  bool FieldDateTime(vcl::TField& field, vcl::TDateTime& value) override;
  bool FieldBcdAsFloat(vcl::TField& field, double& value) override;
  void SetFieldData(vcl::TField& field, const void* buffer) override;
  bool BookmarkValid(const vcl::TBookmark& bookmark) override;
  int CompareBookmarks(const vcl::TBookmark& a, const vcl::TBookmark& b) override;
  std::unique_ptr<vcl::TStream> CreateBlobStream(vcl::TField& field,
                                                 vcl::TBlobStreamMode mode) override;
  bool IsSequenced() override { return fOptions.Contains(soSequenced); }
  void SetActive(bool value) override;
  void SetFiltered(bool value) override;

  // Reading from a stored form: between BeginLoading and Loaded, writing
  // Active only remembers the value; Loaded then opens when it was true (a
  // failure passes on).
  void BeginLoading() { fLoading = true; }
  void Loaded();

  // The row whose cells a field reads and writes now (FieldBuffer):
  // nullptr when the dataset shows no record. Inline for browsing, the
  // state of every read of a walk.
  TSaRow* FieldBuffer() {
    return State() == vcl::dsBrowse ? ActiveRow() : FieldBufferOfState();
  }
  // The cell of `field` in FieldBuffer(), or nullptr when there is none.
  // Raises SaException kind 1 for a field that is no result column
  // (calculated and lookup fields). Inline: every read of a field's value
  // asks it.
  uint8_t* FieldCell(const vcl::TField& field) {
    const TSaColumn& column = ColumnOf(field);
    TSaRow* row = FieldBuffer();
    return row != nullptr ? row->Cells() + column.Offset : nullptr;
  }
  // Whether the field shows a long text or binary column of the server,
  // whose values are not held to the field's Size. Raises as FieldCell.
  bool IsUnboundedField(const vcl::TField& field) const;

 protected:
  bool GetCanModify() override;
  int GetRecordCount() override { return fOpenRowCount; }
  int GetRecNo() override;
  vcl::TRecordBuffer AllocRecordBuffer() override;
  void FreeRecordBuffer(vcl::TRecordBuffer& buffer) override;
  void GetBookmarkData(vcl::TRecordBuffer buffer, uint8_t* data) override;
  vcl::TBookmarkFlag GetBookmarkFlag(vcl::TRecordBuffer buffer) override;
  int GetRecordSize() override;
  void InternalDelete() override;
  void InternalRefresh() override;
  void DoAfterPost() override;
  void InternalFirst() override;
  void InternalGotoBookmark(const uint8_t* bookmark) override;
  void InternalInitRecord(vcl::TRecordBuffer buffer) override;
  void InternalLast() override;
  void InternalPost() override;
  void InternalSetToRecord(vcl::TRecordBuffer buffer) override;
  void SetBookmarkFlag(vcl::TRecordBuffer buffer, vcl::TBookmarkFlag flag) override;
  void SetBookmarkData(vcl::TRecordBuffer buffer, const uint8_t* data) override;
  vcl::TGetResult GetRecord(vcl::TRecordBuffer buffer, vcl::TGetMode mode,
                            bool check_error) override;
  void InternalClose() override;
  void InternalOpen() override;
  bool IsCursorOpen() const override { return fCursorOpen; }

 private:
  // ---- Parameters.
  std::string ParseParams(const std::string& text) { return fParams.Parse(text); }
  void ResetParams() { fParams.Reset(); }
  void EnsureParams();
  // Both statements: nothing while the connection is inactive.
  void Exec(bool prepared);

  // ---- The window operations that open and close the cursor.
  void CloseWindow(bool full);
  int32_t OpenForward(bool full);
  int32_t OpenAtEnd();
  void DescribeFields();
  // Frees the rows the last window left spare.
  void ForgetSpareRows();
  void Reopen();
  // Opens `sql` with the filter's parameters bound.
  void OpenSelect(bool reversed, const TSaFlt* filter);

  // ---- Table mode.
  void RebuildOrder();
  void MarkNoUpdateColumns();
  // Adds, under a new "and" node, the condition selecting the rows at or
  // after `row` in the order list's order (strictly after when `strict`).
  TSaFltItem* AddKeyRange(TSaRow& row, TSaFlt& filter, bool strict);
  // The WHERE of an UPDATE or DELETE of `row`; the columns whose cells
  // become :W_ parameters are appended to `bound`.
  std::string KeyCondition(TSaRow& row, std::vector<std::pair<const TSaColumn*, uint8_t*>>& bound) const;
  void RepositionByKey(TSaRow& row);
  // Flips a keyed window's reading direction for a chunk (TSaWindowHost).
  bool TurnForChunk(bool next, TSaRow* edge) override;
  void RefreshWindow();
  // The conditions go under a new "and" node of `filter` (returned), or
  // into `locate` when `filter` is null.
  TSaFltItem* AddLocateConditions(std::string_view key_fields, const vcl::Variant& values,
                                  uint8_t options, TSaFlt* filter, TSaLocate* locate);
  int32_t SearchWindow(uint8_t options, const TSaLocate& locate);
  int32_t SearchByQuery(uint8_t options, TSaFlt& filter);
  void LoadNeighbours();
  // The pending entry at the apply index, or nullptr.
  struct PendingEntry;
  PendingEntry* ApplyingEntry();
  void RunApplyStatement(const std::string& sql,
                         const std::vector<std::pair<const TSaColumn*, uint8_t*>>& bound);
  TSaRow* MakePendingCopy(TSaRow& row);
  // Frees the copies (their rows no longer refer to them), removes the rows
  // marked for removal, and resyncs when asked.
  void FinishPending(bool resync);

  // ---- TSaWindowHost.
  int32_t FetchRow(int32_t offset) override;
  int32_t MoveCursor(bool absolute, int32_t offset) override;
  std::unique_ptr<TSaRow> ReadRow(std::unique_ptr<TSaRow> spare) override {
    return ReadRowFrom(*fCore, std::move(spare));
  }
  // A row with the values in `core`'s output: `spare` filled anew, or a
  // new row when it is null.
  std::unique_ptr<TSaRow> ReadRowFrom(TSaDsBase& core, std::unique_ptr<TSaRow> spare = nullptr);
  bool MustGrow() const override;
  bool ForwardOnly() const override { return fCursorType == cNoScroll; }
  bool HasPending() const override { return !fPending.empty(); }
  int32_t ReopenForward() override { return OpenForward(false); }
  int32_t ReopenAtEnd() override { return OpenAtEnd(); }

  static TSaRow& Row(vcl::TRecordBuffer buffer) { return *reinterpret_cast<TSaRow*>(buffer); }
  // FieldBuffer in any state.
  TSaRow* FieldBufferOfState();
  // The active record's row, or nullptr when the dataset shows no record.
  TSaRow* ActiveRow() {
    return IsEmpty() || ActiveBuffer() == nullptr ? nullptr : &Row(ActiveBuffer());
  }
  // Inline: every read of a field's value asks it.
  const TSaColumn& ColumnOf(const vcl::TField& field) const {
    if (field.FieldNo() < 1 || field.FieldNo() > static_cast<int>(fColumns.size())) {
      RaiseNoColumn();
    }
    return fColumns[static_cast<size_t>(field.FieldNo() - 1)];
  }
  // ColumnOf's failure: the field shows no result column.
  [[noreturn]] static void RaiseNoColumn();
  // OnFilterRecord's answer for the record in `buffer` (true when no
  // filter is on).
  bool AcceptRecord(vcl::TRecordBuffer buffer);
  TSaTranslator Translator() const;
  bool ConnectionActive() const;

  std::unique_ptr<TSaDsBase> fCore;
  TSaDb* fSaDb = nullptr;
  bool fConnActive = false;
  TSaDsType fDsType = dsQuery;
  std::string fQuerySql;
  vcl::TStringList fQuerySqlLines;
  std::string fTblNames;
  std::string fTblFields;
  std::string fTblKeys;
  std::string fTblWhere;
  std::string fTblUpdNames;
  TSaDsOpts fOptions{soInsertInToCursor, soResetValidChars, soAutoUnPrepare};
  TSaCursorType fCursorType = cDynScroll;
  int32_t fInitBufSize = 0;

  TSaParamList fParams;
  int32_t fRowsAffected = 0;
  std::vector<TSaColumn> fColumns;
  std::shared_ptr<TSaRowLayout> fLayout;
  // The layout of the rows the window keeps spare since the last full
  // close; none when it keeps none of another layout.
  std::shared_ptr<TSaRowLayout> fSpareLayout;
  TSaFetchWindow fWindow;
  int32_t fOpenRowCount = 0;
  bool fReversed = false;  // table mode: a keyed window read backward
  bool fCursorOpen = false;
  bool fLoading = false;
  bool fStreamedActive = false;
  vcl::TRecordBuffer fFilterBuffer = nullptr;  // the record OnFilterRecord looks at
  TSaOrder fOrder;

  std::string fTblOrder;
  std::string fTblNullSubs;
  std::unique_ptr<TSaNullSubs> fNullSubs;  // made at the first write of TblNullSubs
  std::string fTblNoUpdFields;
  bool fCached = false;
  bool fPendingOpen = false;  // between BeginPending and EndPending
  struct PendingEntry {
    std::unique_ptr<TSaRow> Copy;  // the new values
    TSaRow* Row = nullptr;         // the window row it belongs to
  };
  std::vector<PendingEntry> fPending;  // in the order first stored
  int32_t fApplyIndex = 0;             // 1-based while applying
  std::unique_ptr<TSaDs> fUpdateDs;
  bool fRefreshAfterPost = false;
  bool fForceGrow = false;  // load neighbours: the window grows
};
