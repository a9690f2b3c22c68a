/*
 * Stands in for the database client library by filling a function table with free functions that
 * log each call and then act on the one live FakeClient. A typical entry records its line, lets
 * Finish throw or set the scripted SQL code, and only then produces output, so a failed call is
 * logged but delivers nothing. Descriptors are real heap blocks tracked in a set, which exposes
 * leaks and wrong frees. Long values sent by the bridge are rebuilt from two steps: an execute
 * with input stores a piece, and a later immediate statement appends it.
 */
#include "sabridge/tests/fake_client.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace sabridge_test {

// Set by the constructor and cleared by the destructor. The entries are plain functions without a
// context argument, so this is their only way to the object, and only one fake can be in use at a
// time.
FakeClient* FakeClient::current = nullptr;

namespace {

// Valid only while a FakeClient exists, since the pointer is not checked.
FakeClient& F() { return *FakeClient::current; }

std::string Str(const char* s) { return s == nullptr ? "nil" : std::string(s); }

// Shows just the first variable, as type/length: type 448 with length 13 and an indicator gives
// "448/13+ind".
std::string Desc(const SQLDA* da) {
  if (da == nullptr) return "nil";
  const SQLVAR& v = da->sqlvar[0];
  std::string text = std::to_string(v.sqltype) + "/" + std::to_string(v.sqllen);
  if (v.sqlind != nullptr) text += "+ind";
  return text;
}

std::string Stat(const short* stat) { return stat == nullptr ? "nil" : std::to_string(*stat); }

// Does not go through Finish, so neither Answer nor throw_from affects it.
unsigned VersionCheck(unsigned version) {
  F().Record("db_version_check " + std::to_string(version));
  return 1;
}
unsigned Init(SQLCA* sqlca) {
  F().Record("db_init");
  F().Finish("db_init", sqlca);
  // The return value is scripted apart from the SQL code, so a test can make either one fail
  // alone.
  return F().db_init_result;
}
unsigned Fini(SQLCA* sqlca) {
  F().Record("db_fini");
  F().Finish("db_fini", sqlca);
  return 1;
}
unsigned StringConnect(SQLCA* sqlca, char* str) {
  F().Record("db_string_connect " + Str(str));
  F().Finish("db_string_connect", sqlca);
  // Warnings count as success: a code of 100 returns 1, while -130 returns 0.
  return sqlca->sqlcode >= 0;
}
void SetConnect(SQLCA* sqlca, char* name) {
  F().Record("dbpp_setconnect " + Str(name));
  F().Finish("dbpp_setconnect", sqlca);
}
void Disconnect(SQLCA* sqlca, char* name) {
  F().Record("dbpp_disconnect " + Str(name));
  F().Finish("dbpp_disconnect", sqlca);
}
void PrepareDescribe(SQLCA* sqlca, char* reserved, char* progname, short* stat, char* sql,
                     SQLDA* reserved_da, SQLDA* da, unsigned flags, unsigned longnames) {
  // Logged before Finish, so the line survives a throw and shows the statement number as the
  // caller passed it. Any use of the reserved arguments adds a visible marker that breaks an exact
  // comparison.
  F().Record("dbpp_prepare_describe " + Str(progname) + " stat=" + Stat(stat) + " '" + Str(sql) +
             "' out=" + (da == nullptr ? "nil" : "da") + " flags=" + std::to_string(flags) +
             (reserved || reserved_da || longnames ? " RESERVED!" : ""));
  F().Finish("dbpp_prepare_describe", sqlca);
  // A failed prepare uses up no statement number and leaves the caller's one alone.
  if (sqlca->sqlcode < 0) return;
  *stat = F().NextStatement();
  if (da != nullptr) {
    da->sqld = 1;
    da->sqlvar[0].sqltype = SQLTYPE_FIXCHAR;
    da->sqlvar[0].sqllen = 34;
  }
}
void Select(SQLCA* sqlca, char*, char*, short* stat, SQLDA* input, SQLDA* output) {
  F().Record("dbpp_select stat=" + Stat(stat) + " in=" + Desc(input) + " out=" + Desc(output));
  F().Finish("dbpp_select", sqlca);
  if (sqlca->sqlcode < 0 || output == nullptr) return;
  // The length bounds the copy including its terminator, so a long answer is cut to fit.
  std::snprintf(static_cast<char*>(output->sqlvar[0].sqldata), output->sqlvar[0].sqllen, "%s",
                F().blank_padding.c_str());
}
void ExecuteInto(SQLCA* sqlca, char*, char*, short* stat, SQLDA* input, SQLDA* output) {
  F().Record("dbpp_execute_into stat=" + Stat(stat) + " in=" + Desc(input) +
             " out=" + Desc(output));
  F().Finish("dbpp_execute_into", sqlca);
  // Keeps the input value so that a later dbpp_execute_imm can append it.
  if (sqlca->sqlcode >= 0 && input != nullptr) F().TakePiece(input);
}
void ExecuteImm(SQLCA* sqlca, char* sql, unsigned short kind) {
  F().Record("dbpp_execute_imm '" + Str(sql) + "' kind=" + std::to_string(kind));
  F().Finish("dbpp_execute_imm", sqlca);
  if (sqlca->sqlcode >= 0) F().Execute(sql);
}
void DropStmt(SQLCA* sqlca, char*, char*, short* stat) {
  F().Record("dbpp_dropstmt stat=" + Stat(stat));
  F().Finish("dbpp_dropstmt", sqlca);
}
void Declare(SQLCA* sqlca, char* name, char*, char* progname, short* stat, unsigned options) {
  char option[16];
  std::snprintf(option, sizeof option, "0x%04x", options);
  F().Record("dbpp_declare " + Str(name) + " " + Str(progname) + " stat=" + Stat(stat) +
             " option=" + option);
  F().Finish("dbpp_declare", sqlca);
}
void Open(SQLCA* sqlca, char* name, char*, char* progname, short* stat, SQLDA* input, short block,
          short isolation, unsigned options) {
  F().Record("dbpp_open " + Str(name) + " " + Str(progname) + " stat=" + Stat(stat) +
             " in=" + Desc(input) + " " + std::to_string(block) + "," + std::to_string(isolation) +
             "," + std::to_string(options));
  F().Finish("dbpp_open", sqlca);
}
void FetchEntry(SQLCA* sqlca, char* name, unsigned short kind, int32_t offset, SQLDA* output,
                short block, unsigned short reserved) {
  F().Record("dbpp_fetch " + Str(name) + " kind=" + std::to_string(kind) +
             " offset=" + std::to_string(offset) + " out=" + (output ? "da" : "nil") + " " +
             std::to_string(block) + "," + std::to_string(reserved));
  F().Finish("dbpp_fetch", sqlca);
  // Needs exactly 0: a scripted warning such as 100 must leave the output untouched, unlike the
  // entries that accept any non-negative code.
  if (sqlca->sqlcode == 0 && output != nullptr) F().Fetch(output);
}
void Close(SQLCA* sqlca, char* name) {
  F().Record("dbpp_close " + Str(name));
  F().Finish("dbpp_close", sqlca);
}
void DescribeStmt(SQLCA* sqlca, char*, char* progname, short* stat, SQLDA* da, unsigned kind) {
  F().Record("dbpp_describe " + Str(progname) + " stat=" + Stat(stat) +
             " sqln=" + std::to_string(da->sqln) + " kind=" + std::to_string(kind));
  F().Finish("dbpp_describe", sqlca);
  if (sqlca->sqlcode >= 0) F().Describe(da);
}
void DescribeCursor(SQLCA* sqlca, char* name, SQLDA* da, unsigned kind) {
  F().Record("dbpp_describe_cursor " + Str(name) + " sqln=" + std::to_string(da->sqln) +
             " kind=" + std::to_string(kind));
  F().Finish("dbpp_describe_cursor", sqlca);
  if (sqlca->sqlcode >= 0) F().Describe(da);
}
void PutInto(SQLCA* sqlca, char* name, SQLDA* da, SQLDA* second) {
  F().Record("dbpp_put_into " + Str(name) + " " + Desc(da) + " " + Desc(second));
  F().Finish("dbpp_put_into", sqlca);
}
void Update(SQLCA* sqlca, char* name, SQLDA* da) {
  F().Record("dbpp_update " + Str(name) + " " + Desc(da));
  F().Finish("dbpp_update", sqlca);
}
void Delete(SQLCA* sqlca, char* name, char* r1, char* r2) {
  F().Record("dbpp_delete " + Str(name) + " " + Str(r1) + " " + Str(r2));
  F().Finish("dbpp_delete", sqlca);
}
void GetDataEntry(SQLCA* sqlca, char* name, unsigned short column, int32_t offset, SQLDA* da,
                  unsigned short reserved) {
  F().Record("dbpp_get_data " + Str(name) + " col=" + std::to_string(column) +
             " offset=" + std::to_string(offset) + " " + Desc(da) + " " + std::to_string(reserved));
  F().Finish("dbpp_get_data", sqlca);
  // Has to follow Finish, which zeroes sqlerrd; GetData then stores the value's full size there.
  if (sqlca->sqlcode >= 0) F().GetData(sqlca, offset, da);
}
void Resume(SQLCA* sqlca, char* name) {
  F().Record("dbpp_resume " + Str(name));
  F().Finish("dbpp_resume", sqlca);
}
void Commit(SQLCA* sqlca, unsigned reserved) {
  F().Record("dbpp_commit " + std::to_string(reserved));
  F().Finish("dbpp_commit", sqlca);
}
void Rollback(SQLCA* sqlca, unsigned reserved) {
  F().Record("dbpp_rollback " + std::to_string(reserved));
  F().Finish("dbpp_rollback", sqlca);
}
// Leaves the SQLCA and the last error code unchanged.
int CancelRequest(SQLCA*) {
  F().Record("db_cancel_request");
  return F().cancel_result;
}
char* ErrorMessage(SQLCA*, char* buffer, int max) {
  std::snprintf(buffer, max, "%s", F().ErrorText().c_str());
  return buffer;
}
void RegisterCallback(SQLCA*, int index, SQLANY_CALLBACK cb) {
  F().Record("db_register_a_callback " + std::to_string(index) + (cb ? " stub" : " nil"));
  F().Register(index, cb);
}
SQLDA* AllocSqlda(unsigned n) {
  F().Record("alloc_sqlda " + std::to_string(n));
  return F().alloc_returns_null ? nullptr : F().Alloc(n);
}
void FreeSqlda(SQLDA* da) {
  F().Record("free_sqlda");
  F().Free(da);
}
SQLDA* FillSqlda(SQLDA* da) {
  F().Record("fill_sqlda");
  // Returns before any buffer is attached, and the descriptor stays allocated and owned by the
  // caller.
  if (F().fill_returns_null) return nullptr;
  F().Fill(da);
  return da;
}
void FreeFilledSqlda(SQLDA* da) {
  F().Record("free_filled_sqlda");
  // Both free entries share the same cleanup; only the logged name tells them apart.
  F().Free(da);
}

}  // namespace

// The table is filled by position, so this order must match the members of ClientApi. Entries with
// equal signatures, such as Commit and Rollback, could be swapped without a compile error.
FakeClient::FakeClient()
    : api_{VersionCheck,
           Init,
           Fini,
           StringConnect,
           SetConnect,
           Disconnect,
           PrepareDescribe,
           Select,
           ExecuteInto,
           ExecuteImm,
           DropStmt,
           Declare,
           Open,
           FetchEntry,
           Close,
           DescribeStmt,
           DescribeCursor,
           PutInto,
           Update,
           Delete,
           GetDataEntry,
           Resume,
           Commit,
           Rollback,
           CancelRequest,
           ErrorMessage,
           RegisterCallback,
           AllocSqlda,
           FreeSqlda,
           FillSqlda,
           FreeFilledSqlda} {
  current = this;
  sabridge::SetClientForTesting(&api_);
}

FakeClient::~FakeClient() {
  // Uninstalls first, then frees what is left. Free removes each descriptor from the set, which
  // ends the loop.
  sabridge::SetClientForTesting(nullptr);
  while (!descriptors_.empty()) Free(*descriptors_.begin());
  current = nullptr;
}

std::vector<std::string> FakeClient::Take() {
  std::vector<std::string> taken;
  for (std::string& line : calls_) {
    // Connection switches are left out so that expected call lists need not repeat them. Matching
    // still finds them until the log is cleared.
    if (line.rfind("dbpp_setconnect", 0) != 0) taken.push_back(std::move(line));
  }
  calls_.clear();
  return taken;
}

std::vector<std::string> FakeClient::Matching(const std::string& prefix) const {
  std::vector<std::string> lines;
  for (const std::string& line : calls_) {
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  }
  return lines;
}

void FakeClient::Finish(const std::string& entry, SQLCA* sqlca) {
  // Comes before the code queue, so a throw consumes no scripted answer and leaves the SQLCA as it
  // was. Clearing the name first makes the throw happen once.
  if (entry == throw_from) {
    throw_from.clear();
    throw std::runtime_error("fake failure in " + entry);
  }
  // With nothing queued for the entry, the call succeeds with 0.
  int code = 0;
  auto it = codes_.find(entry);
  if (it != codes_.end() && !it->second.empty()) {
    code = it->second.front();
    it->second.pop_front();
  }
  std::memset(sqlca->sqlerrd, 0, sizeof sqlca->sqlerrd);
  sqlca->sqlcode = code;
  // One value serves all connections, and any later entry that gets here overwrites it. After -130
  // the text is "fake error -130"; after a success it is empty.
  last_code_ = code;
}

std::string FakeClient::ErrorText() const {
  return last_code_ == 0 ? std::string() : "fake error " + std::to_string(last_code_);
}

SQLDA* FakeClient::Alloc(unsigned n) {
  // Zeroed memory means sqld starts at 0 and the data and indicator pointers start null, which
  // Desc relies on.
  auto* da = static_cast<SQLDA*>(std::calloc(1, SQLDASIZE(n)));
  std::memcpy(da->sqldaid, "SQLDA   ", 8);
  da->sqldabc = static_cast<int32_t>(SQLDASIZE(n));
  da->sqln = static_cast<int16_t>(n);
  descriptors_.insert(da);
  return da;
}

void FakeClient::Free(SQLDA* da) {
  // An unknown or already freed pointer is logged instead of being freed again, so the mistake
  // shows up in the call list.
  if (descriptors_.erase(da) == 0) {
    Record("FREE OF UNKNOWN DESCRIPTOR");
    return;
  }
  // The lookup creates an empty entry for a descriptor that was never filled; the erase below
  // removes it either way.
  for (void* p : storage_[da]) std::free(p);
  storage_.erase(da);
  std::free(da);
}

// Works from sqld, so the descriptor must have been described first. Each buffer gets two bytes
// beyond sqllen, 12 for a length of 10, and Free releases them with the descriptor.
void FakeClient::Fill(SQLDA* da) {
  for (int i = 0; i < da->sqld; ++i) {
    void* data = std::calloc(1, da->sqlvar[i].sqllen + 2);
    storage_[da].push_back(data);
    da->sqlvar[i].sqldata = data;
  }
}

void FakeClient::Describe(SQLDA* da) {
  const int n = static_cast<int>(columns.size());
  // Writes no more than sqln entries, yet sqld reports the full count below. With 12 columns and
  // room for 10, ten are filled and sqld is 12, which tells the caller to retry.
  for (int i = 0; i < n && i < da->sqln; ++i) {
    SQLVAR& v = da->sqlvar[i];
    v.sqltype = columns[i].type;
    v.sqllen = columns[i].length;
    v.sqlname.length = static_cast<int16_t>(columns[i].name.size());
    // The name is copied without a terminator, so readers must use sqlname.length.
    std::memcpy(v.sqlname.data, columns[i].name.data(), columns[i].name.size());
  }
  da->sqld = static_cast<int16_t>(n);
}

void FakeClient::GetData(SQLCA* sqlca, int32_t offset, SQLDA* da) {
  SQLVAR& v = da->sqlvar[0];
  auto* piece = static_cast<SQLANY_VARCHAR*>(v.sqldata);
  if (!long_value) {
    *v.sqlind = -1;
    piece->len = 0;
    return;
  }
  const int32_t size = static_cast<int32_t>(long_value->size());
  sqlca->sqlerrd[2] = size;
  if (empty_pieces) {
    piece->len = 0;
    *v.sqlind = static_cast<int16_t>(size);
    return;
  }
  // Two bytes of sqllen belong to the length field in front of the data.
  const size_t capacity = v.sqllen - 2;
  // Limiting the offset to the size keeps substr from throwing. For 10 bytes and sqllen 6, offset
  // 4 gives 4 bytes and an indicator of 10, as more remains; offset 8 gives the last 2 and an
  // indicator of 0.
  std::string part = long_value->substr(std::min<size_t>(offset, size), capacity);
  std::memcpy(piece->array, part.data(), part.size());
  piece->len = static_cast<uint16_t>(part.size());
  *v.sqlind = offset + static_cast<int32_t>(part.size()) < size ? static_cast<int16_t>(size) : 0;
}

void FakeClient::Fetch(SQLDA* da) {
  // Writes only into descriptors handed out by Alloc whose first column is a string; a descriptor
  // the bridge built itself is left alone.
  if (descriptors_.count(da) && SQLTYPE_CODE(da->sqlvar[0].sqltype) == SQLTYPE_STRING) {
    std::snprintf(static_cast<char*>(da->sqlvar[0].sqldata), da->sqlvar[0].sqllen, "%s",
                  identity.c_str());
  }
}

void FakeClient::TakePiece(const SQLDA* input) {
  const SQLVAR& v = input->sqlvar[0];
  if (SQLTYPE_CODE(v.sqltype) == SQLTYPE_BINARY) {
    const auto* piece = static_cast<const SQLANY_VARCHAR*>(v.sqldata);
    // Binary data is copied by its stored length and may contain zero bytes, while a string ends
    // at its terminator. Other types leave the previous piece in place.
    piece_.assign(piece->array, piece->len);
  } else if (SQLTYPE_CODE(v.sqltype) == SQLTYPE_STRING) {
    piece_ = static_cast<const char*>(v.sqldata);
  }
}

void FakeClient::Execute(const std::string& sql) {
  if (sql.find("|| sUniBuf") != std::string::npos) {
    assembled_ += piece_;
  } else if (sql.size() > 5 && sql.compare(sql.size() - 5, 5, " = ''") == 0) {
    assembled_.clear();
  }
}

int FakeClient::Fire(SQLCA* sqlca, int event) {
  // Stubs are stored under one general function type. Each case must cast back to the signature
  // the bridge registered for that event, because calling through a different type is undefined
  // behaviour.
  SQLANY_CALLBACK stub = stubs_[event];
  if (stub == nullptr) return -999;
  switch (event) {
    case SQLANY_EVENT_MESSAGE:
      return reinterpret_cast<SQLANY_MESSAGE_CALLBACK>(stub)(
          sqlca, 2, 1234, static_cast<unsigned short>(message_text.size()), message_text.data());
    case SQLANY_EVENT_CONN_DROPPED:
      return reinterpret_cast<SQLANY_DROPPED_CALLBACK>(stub)(sqlca, const_cast<char*>("cn"));
    case SQLANY_EVENT_DEBUG_MESSAGE:
      return reinterpret_cast<SQLANY_DEBUG_CALLBACK>(stub)(sqlca, const_cast<char*>("debug text"));
    default:
      return reinterpret_cast<SQLANY_REQUEST_CALLBACK>(stub)(sqlca);
  }
}

}  // namespace sabridge_test
