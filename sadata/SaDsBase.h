// TSaDsBase: the statement and cursor core under every dataset and under
// the connection's own after-connect query. One instance holds one prepared
// statement of one connection, with its optional cursor and its two
// descriptors (input: the parameters; output: the result columns), and
// converts between the descriptors' SQL types and row buffer cells or
// values.
//
// Used by the thread that owns its connection. Every bridge failure raises
// SaException through the connection's CheckResult, except where a call
// says it drops failures.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sabridge/sabridge.h"
#include "sadata/SaColumn.h"
#include "sadata/SaCommon.h"
#include "sadata/SaLongValue.h"
#include "vcl/Variant.h"

class TSaDbBase;
class TSaParam;

// Cursor flags (sa_declare).
inline constexpr int32_t kSaCursorDynamicScroll = 1;
inline constexpr int32_t kSaCursorNoScroll = 2;
inline constexpr int32_t kSaCursorInsensitive = 4;
inline constexpr int32_t kSaCursorReadOnly = 8;

// For the output descriptor: the fixed-character lengths to restore and
// the data addresses of the long columns, taken away for each fetch.
struct TSaLongColumns {
  struct Entry {
    int32_t SavedLen = -1;     // length of a 452/460 column, else -1
    void* SavedData = nullptr;  // data address of a 456/528 column, else none
  };
  int32_t Count = 0;  // columns with SavedData
  std::vector<Entry> Columns;
};

class TSaDsBase {
 public:
  TSaDsBase() = default;
  // Unprepares (a failure is dropped).
  ~TSaDsBase();
  TSaDsBase(const TSaDsBase&) = delete;
  TSaDsBase& operator=(const TSaDsBase&) = delete;

  // Another connection: everything is unprepared first.
  void SetDbBase(TSaDbBase* db);
  TSaDbBase* Db() const { return fDb; }

  // Prepares `sql` (when it or `flags` differ from what is prepared; an
  // empty text unprepares), declares a cursor of `flags` when `declare`, and
  // describes the input. The input of the statement prepared already is
  // described once: its descriptor is kept for the next runs (the same
  // statement describes the same way) unless a parameter's type is left to
  // its value, a variable is one whose length a run changes (fixed or long
  // text), or a statement that may change the schema ran on the connection
  // since; then it is described anew. Nothing without a connection.
  void Prepare(const std::string& sql, bool declare, int32_t flags, std::vector<TSaParam>* params);
  // Unprepares as Prepare with an empty text does (IsPrepared() is false
  // afterwards), but keeps a statement prepared without a cursor aside on
  // the connection: the next Prepare of the same text and flags takes it
  // back, with its descriptors, instead of preparing it again; any other
  // Prepare unprepares it first, and so do a statement on the connection
  // that may change the schema (which it is then prepared again after), a
  // new connection and the destructor. For a statement run again and again
  // by a dataset that unprepares after each run.
  void UnprepareKeeping();
  void ExecImmediate(const std::string& sql);
  // Closes the cursor first; sets RowsAffected. Commits after success and
  // rolls back after a failure as the connection's transaction rule says.
  void Execute(const std::string& sql, std::vector<TSaParam>* params);
  void OpenCursor(const std::string& sql, int32_t flags, std::vector<TSaParam>* params);
  // One of the kSaFetch* codes (SaDbBase.h); kSaFetchNoRow when no cursor is
  // open. `into_row`: the row's values land in the output descriptor (long
  // values stay behind, read by GetColumn); else the cursor only moves.
  // absolute False: offset 1 next, -1 previous; absolute True: -1 last, 0
  // before the first.
  int32_t Fetch(bool into_row, bool absolute, int32_t offset);
  // Failures are dropped.
  void CloseCursor();
  void Redescribe();
  // Inserts the values PutColumn wrote into the output descriptor through
  // the open cursor; sets RowsAffected.
  void InsertRow();
  void RestoreLengths();
  bool IsPrepared() const { return fStmtNo != 0; }

  // The columns of the output descriptor, with their cells laid out one
  // after the other; 0 (and nothing made) without result columns.
  int32_t DescribeColumns(std::vector<TSaColumn>& columns);
  // Size of variable `index`'s cell, flag byte included; negative for the
  // long form. 0 for a missing descriptor or an index out of range.
  int32_t ColumnBufferSize(const SQLDA* descriptor, int32_t index) const;
  // True when variable `index` of the output descriptor is held in the long
  // form.
  bool IsLongColumn(int32_t index) const;

  // Reads variable `index` of the output (from_output) or input descriptor
  // into a row buffer cell (into_row: flag byte first, `cell` may not be
  // null) or into *value. Text is translated from the database as the
  // translator says. `by_server_type`: long columns of the fetched row are
  // read in pieces with sa_getdata; a long cell owns its data, so its old
  // value is freed (the dataset zeroes new row buffers). Nothing happens for
  // a missing descriptor or an index out of range.
  void GetColumn(bool from_output, bool by_server_type, int32_t index, bool into_row,
                 uint8_t* cell, vcl::Variant* value, TSaTranslator translator);
  // Reads the output variables of the fetched row into the cells of a row
  // buffer, variable i into the cell at cells + offsets[i] (for the first
  // offsets.size() variables), as GetColumn(true, true, i, true, ...)
  // reads each; what depends only on the description is worked out once.
  // The cells are those of a cleared row (TSaRow::Reset) laid out by
  // DescribeColumns: the flag bytes of all but the long values read in
  // pieces are written whole, kSaCellLong where IsLongColumn says so.
  void GetRow(uint8_t* cells, const std::vector<int32_t>& offsets, TSaTranslator translator);
  // Writes a row buffer cell (from_row; none or null writes null) or *value
  // (none, unassigned or null write null) into variable `index` of the
  // output (into_output) or input descriptor. A value that does not fit the
  // variable (text longer than it holds, a decimal with more integer digits,
  // an integer out of range) or cannot be converted raises SaException kind
  // 2; nothing is cut.
  void PutColumn(bool into_output, int32_t index, TSaTranslator translator,
                 const vcl::Variant* value, const uint8_t* cell, bool from_row);
  // The text of output variable `index` of the fetched row ("" for null).
  std::string ColumnText(int32_t index) const;
  // Input variable `index` as the monitor shows it: "Null", or the value's
  // text between single quotes.
  std::string InputValueLogText(int32_t index);

  // ---- State.
  int32_t CursorFlags() const { return fCursorFlags; }
  int16_t StmtNo() const { return fStmtNo; }
  const std::string& Sql() const { return fSql; }
  const std::string& CursorName() const { return fCursorName; }
  SQLDA* OutDa() const { return fOutDa; }
  SQLDA* InDa() const { return fInDa; }
  bool CursorOpen() const { return fCursorOpen; }
  int32_t RowsAffected() const { return fRowsAffected; }
  int32_t OpenRowCount() const { return fOpenRowCount; }
  const TSaLongColumns* LongColumns() const { return fLongColumns.get(); }

 private:
  void FreeOutput();
  // AutoRollback after a failed statement; its own failure is dropped.
  void RollBackKeepingError() noexcept;
  void DescribeOutput();
  void BuildLongColumns();
  void DescribeParam(int32_t index, TSaParam& param);
  // Whether the input just described can serve the next runs of the
  // statement as it stands: no type left to the values, no variable whose
  // length a run changes.
  bool InputReusable() const;
  // fInDa still serves a run with `param_count` parameters.
  bool InputStillDescribed(int32_t param_count) const;
  void BindParams(std::vector<TSaParam>* params);
  SQLDA* Descriptor(bool output) const { return output ? fOutDa : fInDa; }
  // Variable `index` of `da`, or none.
  static SQLVAR* Var(SQLDA* da, int32_t index);
  // Reads a long column of the fetched row in pieces.
  TSaLongValue ReadLongData(int32_t index, TSaTranslator translator);
  void GetToCell(const SQLVAR& var, int type, int32_t index, uint8_t* cell,
                 TSaTranslator translator);
  // The type GetColumn reads output variable `index` as (by server type),
  // and whether it is a long value read in pieces.
  struct TReadPlan {
    int Type = 0;
    bool LongRead = false;
    bool LongForm = false;  // GetRow: IsLongColumn
  };
  TReadPlan ReadPlanOf(const SQLVAR& var) const;
  void GetToValue(const SQLVAR& var, int type, int32_t index, vcl::Variant& value,
                  TSaTranslator translator);
  // `area`: the bytes the variable's data area holds.
  void PutFromCell(SQLVAR& var, int type, int32_t index, int32_t area,
                   const uint8_t* value_bytes, bool long_form, TSaTranslator translator);
  void PutFromValue(SQLVAR& var, int type, int32_t index, int32_t area,
                    const vcl::Variant& value, TSaTranslator translator);
  // Bytes the data area of variable `index` holds (fixed characters may have
  // had their length changed by PutColumn).
  int32_t DataAreaSize(bool output, const SQLVAR& var, int32_t index) const;
  // Writes text into a 456/528 variable in the long input form; its data
  // address then points at a buffer of fLongInputs.
  void StoreLongInput(SQLVAR& var, int type, std::string_view text, TSaTranslator translator);
  // The bytes StoreLongInput last gave the variable; none when it has none.
  std::string_view LongInputText(const SQLVAR& var) const;
  // Frees a descriptor and the long input buffers its variables point at.
  void FreeDescriptor(SQLDA*& da);
  void ReadOutParams(std::vector<TSaParam>* params);

  // Forgets a statement of a connection that has been closed since (its
  // descriptors are released).
  void ForgetStaleStatement();

  // The statement UnprepareKeeping put aside: its number, text and output
  // descriptor with what was built on it; StmtNo 0 when none.
  struct TKeptStatement {
    int16_t StmtNo = 0;
    std::string Sql;
    int32_t CursorFlags = 0;
    uint32_t ConnectionSerial = 0;
    SQLDA* OutDa = nullptr;
    std::unique_ptr<TSaLongColumns> LongColumns;
    std::vector<TReadPlan> RowPlan;
    SQLDA* InDa = nullptr;  // when reusable
    int32_t InputParamCount = 0;
    uint32_t SchemaSerial = 0;  // of the connection when it was kept
    std::vector<uint8_t> InputKinds;
  };
  // Takes the kept statement back when it is `sql` with `flags` on the
  // current connection; else unprepares it. True when taken back.
  bool TakeKept(const std::string& sql, int32_t flags);
  // Unprepares the kept statement (failures dropped); nothing kept after.
  void DropKept();
  TKeptStatement fKept;

  int32_t fCursorFlags = 0;
  uint32_t fConnectionSerial = 0;  // of the connection StmtNo belongs to
  TSaDbBase* fDb = nullptr;
  int16_t fStmtNo = 0;
  std::string fSql;
  std::string fCursorName;
  SQLDA* fOutDa = nullptr;
  SQLDA* fInDa = nullptr;
  // fInDa serves the next runs of the statement (InputReusable), with the
  // parameter kinds its describe gave, while no statement that may change
  // the schema ran on the connection since (TSaDbBase::SchemaSerial).
  bool fInputReusable = false;
  uint32_t fInputSchemaSerial = 0;
  int32_t fInputParamCount = 0;  // of the parameter list it was described with
  std::vector<uint8_t> fInputKinds;
  bool fCursorOpen = false;
  std::unique_ptr<TSaLongColumns> fLongColumns;
  // GetRow's plan for the output descriptor: one entry a variable, made on
  // first use and dropped with the descriptor.
  std::vector<TReadPlan> fRowPlan;
  // The long input values of 456/528 variables, by variable: a
  // SQLANY_LONGVARCHAR each, since the descriptor's own data area has no
  // room for a value of any length.
  std::map<const SQLVAR*, std::string> fLongInputs;
  int32_t fRowsAffected = 0;
  int32_t fOpenRowCount = 0;
};
