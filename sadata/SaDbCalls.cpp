// The bridge calls the cursor core makes, each turned into SaException by
// CheckResult.
#include <cstring>
#include <string_view>

#include "sadata/SaConsts.h"
#include "sadata/SaDbBase.h"
#include "sadata/SaException.h"
#include "vcl/StrConv.h"

namespace {

// Length offered to the bridge for an error text; the buffer in RaiseResult is one byte longer for
// its terminator.
constexpr int32_t kErrorTextLength = 3000;

// Error codes that Fetch reports as fetch results; any other code is raised as an exception.
constexpr int32_t kSqlNoRow = 100;
constexpr int32_t kSqlRowGone = -197;
constexpr int32_t kSqlRowChanged = 104;

bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Whether `sql` holds one of the words that change a schema. Quotes are not
// looked at: a word inside a literal only costs a describe.
bool MayChangeSchema(std::string_view sql) {
  // Compared with whole words and without regard to case: "select created from t" splits into
  // select, created, from and t, so "create" does not match.
  static constexpr std::string_view kWords[] = {"create", "drop", "alter"};
  size_t i = 0;
  while (i < sql.size()) {
    if (!IsWordChar(sql[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < sql.size() && IsWordChar(sql[end])) ++end;
    const std::string_view word = sql.substr(i, end - i);
    for (std::string_view w : kWords) {
      if (vcl::SameText(word, w)) return true;
    }
    i = end;
  }
  return false;
}

}  // namespace

// A failure parked by NoteEventFailure comes first: it is rethrown even when the result is SA_OK
// or `raise` is false. So the calls that pass false can still throw what an event handler threw.
void TSaDbBase::CheckResult(int32_t result, bool raise) {
  if (fEventFailure) {
    std::exception_ptr failure = fEventFailure;
    // Cleared before the throw, or the next bridge call would raise the same failure again.
    fEventFailure = nullptr;
    std::rethrow_exception(failure);
  }
  if (result == SA_OK || !raise) return;
  RaiseResult(result);
}

// The cases have no break: each relies on RaiseSaError throwing.
void TSaDbBase::RaiseResult(int32_t result) {
  switch (result) {
    case SA_BAD_ARGUMENT:
      RaiseSaError(kSaValueError, SInvalidArguments);
    case SA_DATABASE_ERROR: {
      char text[kErrorTextLength + 1];
      // Spaces with a terminator behind them: whatever the bridge leaves unwritten is trimmed
      // away, and strnlen stops at an earlier zero byte if there is one.
      std::memset(text, ' ', kErrorTextLength);
      text[kErrorTextLength] = '\0';
      // Without a bridge the code is 0 and the text trims down to nothing.
      const int32_t code =
          fBridge ? fBridge->sa_getlasterror(fHandle, text, kErrorTextLength) : 0;
      RaiseSaError(kSaDatabaseError, code, vcl::Trim(std::string(text, ::strnlen(text, kErrorTextLength))));
    }
    case SA_FREE_FAILED:
      RaiseSaError(kSaValueError, SCommonError);
    default:
      RaiseSaError(kSaValueError, SUnknownError);
  }
}

void TSaDbBase::Prepare(const std::string& sql, int16_t& statement) {
  // Counted before the bridge call, so the serial moves even when the statement then fails.
  if (MayChangeSchema(sql)) ++fSchemaSerial;
  CheckResult(B().sa_prepare(fHandle, sql.c_str(), &statement), true);
}

void TSaDbBase::Unprepare(int16_t statement) {
  // A failed unprepare is ignored; only a parked event failure gets out.
  CheckResult(B().sa_unprepare(fHandle, statement), false);
}

void TSaDbBase::DeclareCursor(const std::string& cursor, int16_t statement, int32_t flags) {
  CheckResult(B().sa_declare(fHandle, cursor.c_str(), statement, flags), true);
}

void TSaDbBase::OpenCursor(const std::string& cursor, SQLDA* input) {
  CheckResult(B().sa_open(fHandle, cursor.c_str(), input), true);
}

void TSaDbBase::CloseCursor(const std::string& cursor) {
  CheckResult(B().sa_close(fHandle, cursor.c_str()), false);
}

// A missing, deleted or changed row is an ordinary answer here, returned as a kSaFetch value;
// everything else that fails throws.
int32_t TSaDbBase::Fetch(const std::string& cursor, SQLDA* output, bool absolute, int32_t offset) {
  const TSaBridge& b = B();
  const int32_t result = b.sa_fetch(fHandle, cursor.c_str(), output, absolute ? -1 : 0, offset);
  if (result == SA_OK) {
    // With SA_OK this can only raise a failure parked by an event handler during the fetch.
    CheckResult(result, true);
    return kSaFetchRow;
  }
  // With a failure parked, the error code is not asked for: the CheckResult below must raise the
  // failure rather than have a row status hide it.
  if (result == SA_DATABASE_ERROR && !fEventFailure) {
    // Only the code is wanted, so no text buffer is passed.
    switch (b.sa_getlasterror(fHandle, nullptr, 0)) {
      case kSqlNoRow:
        return kSaFetchNoRow;
      case kSqlRowGone:
        return kSaFetchRowGone;
      case kSqlRowChanged:
        return kSaFetchRowChanged;
      default:
        break;
    }
  }
  CheckResult(result, true);
  return kSaFetchRow;  // not reached: result is not 0
}

void TSaDbBase::CursorChange(const std::string& cursor, int32_t operation, SQLDA* descriptor,
                             SQLDA* second) {
  CheckResult(B().sa_curschange(fHandle, cursor.c_str(), operation, descriptor, second), true);
}

void TSaDbBase::Describe(bool input, const std::string& cursor, int16_t statement,
                         SQLDA*& descriptor) {
  // An empty cursor name reaches the bridge as null, not as a zero-length name.
  const char* name = cursor.empty() ? nullptr : cursor.c_str();
  CheckResult(B().sa_describe(fHandle, input ? -1 : 0, name, statement, &descriptor), true);
}

void TSaDbBase::FillDescriptor(SQLDA* descriptor) {
  CheckResult(B().sa_fillda(fHandle, descriptor), true);
}

void TSaDbBase::FreeDescriptor(SQLDA* descriptor) {
  CheckResult(B().sa_freefilledda(descriptor), false);
}

void TSaDbBase::ExecStatement(int16_t statement, SQLDA* input, SQLDA* output) {
  CheckResult(B().sa_exec(fHandle, statement, input, output), true);
}

void TSaDbBase::ExecImmediate(const std::string& sql) {
  if (MayChangeSchema(sql)) ++fSchemaSerial;
  CheckResult(B().sa_execimm(fHandle, sql.c_str()), true);
}

void TSaDbBase::GetData(const std::string& cursor, int32_t column, void* destination,
                        sa_piece_callback receiver, intptr_t user) {
  CheckResult(B().sa_getdata(fHandle, cursor.c_str(), column, destination, receiver, user), true);
}

// Does not pass through CheckResult, so a parked failure stays parked; without a bridge the count
// is 0.
int32_t TSaDbBase::SqlCount() { return fBridge ? fBridge->sa_getsqlcount(fHandle) : 0; }

// HandleBridgeEvent calls this while another bridge call is still running. It leaves CheckResult
// out, so a parked failure waits for that outer call.
bool TSaDbBase::CancelRequest() {
  return fBridge && fBridge->sa_cancel_request(fHandle) == SA_OK;
}
