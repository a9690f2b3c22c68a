/*
 * Keeps the library's state for each SQLCA in a map and turns internal results into the codes and
 * texts a caller reads from the SQLCA. A Call clears the old outcome, finds the context and its
 * selected connection and fires the start callback; its destructor writes the final status and
 * fires the finish callback. Lookups go through a per-thread cache checked against a global
 * version number, so a change to the map must raise that number under the map's lock. Session
 * events travel the other way, from a Connection to the callbacks in its context.
 */
#include "sqlany/client_context.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "sqlany/entry_guard.h"
#include "sqlany/sqlda_convert.h"
#include "vcl/StrConv.h"

namespace sqlany::client {
namespace {

vcl::Mutex g_contexts_mu;
// Allocated on first use and never destroyed, so a lookup made while the process exits still finds
// a live map.
std::unordered_map<SQLCA*, std::shared_ptr<ClientContext>>& Contexts() REQUIRES(g_contexts_mu) {
  static auto* contexts = new std::unordered_map<SQLCA*, std::shared_ptr<ClientContext>>();
  return *contexts;
}
// Changes with every context made or removed (under g_contexts_mu).
std::atomic<uint64_t> g_contexts_version{1};

// The context this thread found last: every call looks its context up, so
// the lookup seldom needs the lock. Valid while g_contexts_version is what
// it was then: the map still holds the context, and only db_fini on the
// same SQLCA, which no other thread may call meanwhile, would remove it.
// Plain data, so that the library can still be unloaded (a thread-local
// with a destructor would pin it).
struct RecentContext {
  SQLCA* sqlca = nullptr;
  uint64_t version = 0;
  ClientContext* context = nullptr;
};
thread_local RecentContext t_recent;

// Fills a fixed-size field: text longer than size is cut, shorter text is followed by zero bytes.
// Text that fills the field leaves no terminator, so readers need the length stored beside it.
void CopyField(char* field, size_t size, const char* text, size_t length) {
  std::memset(field, 0, size);
  std::memcpy(field, text, std::min(size, length));
}

void MarkTruncated(SQLCA* sqlca) {
  sqlca->sqlwarn[0] = 'W';
  sqlca->sqlwarn[1] = 'W';
}

}  // namespace

std::shared_ptr<Statement> FindStatement(Connection& c, const short* stat) {
  if (!stat) return nullptr;
  auto it = c.statements.find(*stat);
  return it == c.statements.end() ? nullptr : it->second;
}

bool NameLess::operator()(std::string_view a, std::string_view b) const {
  return vcl::CompareText(a, b) < 0;
}

Cursor* FindCursor(Connection& c, const char* name) {
  if (!name) return nullptr;
  // strcmp walks both once; comparing with the std::string measured the
  // name first, and every fetch asks here.
  if (c.recent_cursor && std::strcmp(c.recent_cursor_name.c_str(), name) == 0)
    return c.recent_cursor;
  auto it = c.cursors.find(std::string_view(name));
  if (it == c.cursors.end()) return nullptr;
  // Remembers the caller's spelling, not the map's key, since the quick test above compares exact
  // bytes: asking for C1 after c1 goes to the map once more. The pointer stays good while other
  // cursors come and go, because map nodes do not move.
  c.recent_cursor_name = name;
  c.recent_cursor = &it->second;
  return c.recent_cursor;
}

Status CursorNotDeclared(const char* name) {
  return Status::Error(sqlcode::kCursorNotDeclared,
                       std::string("Cursor '") + (name ? name : "") + "' has not been declared");
}

Status CursorNotOpen(const char* name) {
  return Status::Error(sqlcode::kCursorNotOpen,
                       std::string("Cursor '") + (name ? name : "") + "' not open");
}

Status PutRow(SQLCA* sqlca, const ValueView* row, size_t size, SQLDA* output) {
  bool truncated = false;
  Status s = WriteRow(row, size, output, &truncated);
  // A failed write sets no warning, so its error stands alone. The flags outlast the end of the
  // call because SetOutcome does not clear sqlwarn.
  if (s.ok() && truncated) MarkTruncated(sqlca);
  return s;
}

Status PutRow(SQLCA* sqlca, const std::vector<Value>& row, SQLDA* output) {
  std::vector<ValueView> views(row.begin(), row.end());
  return PutRow(sqlca, views.data(), views.size(), output);
}

std::shared_ptr<ClientContext> FindContext(SQLCA* sqlca) {
  RecentContext& recent = t_recent;
  // The acquire load pairs with the release increments in CreateContext and RemoveContext. If this
  // thread cached version 5 and another SQLCA is then set up, the number is 6 and the map is asked
  // again.
  if (recent.sqlca == sqlca && recent.version == g_contexts_version.load(std::memory_order_acquire))
    return recent.context ? recent.context->shared_from_this() : nullptr;
  vcl::MutexLock lock(g_contexts_mu);
  auto it = Contexts().find(sqlca);
  std::shared_ptr<ClientContext> context = it == Contexts().end() ? nullptr : it->second;
  // A missing context is remembered too, as nullptr, so repeated calls on such an SQLCA also skip
  // the lock. Relaxed order is enough because the number changes only under this lock.
  recent = RecentContext{sqlca, g_contexts_version.load(std::memory_order_relaxed), context.get()};
  return context;
}

ClientContext* OwnContext(SQLCA* sqlca) {
  const RecentContext& recent = t_recent;
  if (recent.sqlca == sqlca && recent.version == g_contexts_version.load(std::memory_order_acquire))
    return recent.context;
  // The map keeps the context alive after the reference is released.
  return FindContext(sqlca).get();
}

std::shared_ptr<ClientContext> CreateContext(SQLCA* sqlca) {
  auto context = std::make_shared<ClientContext>();
  vcl::MutexLock lock(g_contexts_mu);
  Contexts()[sqlca] = context;
  g_contexts_version.fetch_add(1, std::memory_order_release);
  return context;
}

// Hands the map's reference to the caller, so that the context and its connections can be torn
// down after g_contexts_mu is released.
std::shared_ptr<ClientContext> RemoveContext(SQLCA* sqlca) {
  vcl::MutexLock lock(g_contexts_mu);
  auto it = Contexts().find(sqlca);
  if (it == Contexts().end()) return nullptr;
  std::shared_ptr<ClientContext> context = std::move(it->second);
  Contexts().erase(it);
  g_contexts_version.fetch_add(1, std::memory_order_release);
  return context;
}

// Leaves sqlcaid and the context's last_message alone; a caller that returns success without
// SetOutcome must clear the message itself, as dbpp_setconnect does.
void ResetOutcome(SQLCA* sqlca) {
  sqlca->sqlcabc = sizeof(SQLCA);
  sqlca->sqlcode = 0;
  sqlca->sqlerrml = 0;
  std::memset(sqlca->sqlerrmc, 0, sizeof sqlca->sqlerrmc);
  std::memset(sqlca->sqlerrd, 0, sizeof sqlca->sqlerrd);
  std::memset(sqlca->sqlwarn, 0, sizeof sqlca->sqlwarn);
  std::memcpy(sqlca->sqlstate, "00000", 6);
}

void SetOutcome(SQLCA* sqlca, ClientContext* context, const Status& status) {
  sqlca->sqlcode = status.code;
  std::string_view text = status.text;
  if (status.code == sqlcode::kNotFound && text.empty()) text = "Row not found";
  CopyField(sqlca->sqlerrmc, sizeof sqlca->sqlerrmc, text.data(), text.size());
  // The length of what the field holds, not of the whole message; last_message keeps the full
  // text.
  sqlca->sqlerrml = static_cast<int16_t>(std::min(text.size(), sizeof sqlca->sqlerrmc));
  // 100 is positive too, so it must be tested before the general warning case; -101 falls through
  // to HY000. The copy below takes five characters and the terminator.
  const char* state = status.code == 0     ? "00000"
                      : status.code == 100 ? "02000"
                      : status.code > 0    ? "01000"
                                           : "HY000";
  std::memcpy(sqlca->sqlstate, state, 6);
  if (status.code > 0 && status.code != 100) sqlca->sqlwarn[0] = 'W';
  if (context) {
    if (text.empty()) {
      context->last_message.clear();  // every successful call: without a call to assign nothing
    } else {
      context->last_message.assign(text);
    }
  }
}

void ReportException(SQLCA* sqlca, const char* what) noexcept {
  if (!sqlca) return;
  static constexpr char kFixedText[] = "Run time SQL error";
  std::shared_ptr<ClientContext> context = FindContext(sqlca);
  try {
    SetOutcome(sqlca, context.get(),
               Status::Error(sqlcode::kRuntimeError, std::string(kFixedText) + " -- " + what));
    return;
  } catch (...) {
    // No memory even for the text: the code with a text that needs none.
  }
  // The fields are written again, since SetOutcome may have stored part of the outcome before it
  // threw.
  sqlca->sqlcode = sqlcode::kRuntimeError;
  CopyField(sqlca->sqlerrmc, sizeof sqlca->sqlerrmc, kFixedText, sizeof kFixedText - 1);
  sqlca->sqlerrml = static_cast<int16_t>(sizeof kFixedText - 1);
  std::memcpy(sqlca->sqlstate, "HY000", 6);
  if (context) {
    try {
      context->last_message = kFixedText;
    } catch (...) {
      context->last_message.clear();
    }
  }
}

void Connection::OnWait() {
  auto fn = reinterpret_cast<SQLANY_REQUEST_CALLBACK>(context_->callbacks[SQLANY_EVENT_WAIT]);
  if (fn) fn(sqlca_);
}

void Connection::OnMessage(int type, const std::string& text) {
  auto fn =
      reinterpret_cast<SQLANY_MESSAGE_CALLBACK>(context_->callbacks[SQLANY_EVENT_MESSAGE]);
  if (!fn) return;
  // The callback gets its own terminated copy, which is gone once it returns. The length is
  // capped: a text of 70000 bytes is reported as 65535, though the buffer holds it all.
  std::vector<char> copy(text.begin(), text.end());
  copy.push_back('\0');
  auto length = static_cast<unsigned short>(std::min<size_t>(text.size(), 0xffff));
  fn(sqlca_, static_cast<unsigned short>(type), 0, length, copy.data());
}

void Connection::OnDebug(const std::string& text) {
  auto fn =
      reinterpret_cast<SQLANY_DEBUG_CALLBACK>(context_->callbacks[SQLANY_EVENT_DEBUG_MESSAGE]);
  if (!fn) return;
  std::vector<char> copy(text.begin(), text.end());
  copy.push_back('\0');
  fn(sqlca_, copy.data());
}

void Connection::OnDropped() {
  auto fn =
      reinterpret_cast<SQLANY_DROPPED_CALLBACK>(context_->callbacks[SQLANY_EVENT_CONN_DROPPED]);
  if (!fn) return;
  std::vector<char> copy(name.begin(), name.end());
  copy.push_back('\0');
  fn(sqlca_, copy.data());
}

Call::Call(SQLCA* sqlca) : sqlca_(sqlca) {
  if (!sqlca) return;
  ResetOutcome(sqlca);
  context_ = OwnContext(sqlca);
  if (context_) connection_ = context_->selected;
  // A dropped session counts as no connection: Ready is false, and neither the start nor the
  // finish callback runs.
  if (connection_ && connection_->session->dropped()) connection_ = nullptr;
  if (!connection_) {
    status_ = Status::Error(sqlcode::kNotConnected, "Not connected to a database");
    return;
  }
  Fire(SQLANY_EVENT_START);
}

// Runs while the call returns and also while a throw leaves it, so it
// must not throw itself; what fails here becomes the call's outcome.
Call::~Call() {
  if (!sqlca_) return;
  vcl::CatchAll(
      [&] {
        int32_t rows = sqlca_->sqlerrd[2];
        SetOutcome(sqlca_, context_, status_);
        sqlca_->sqlerrd[2] = rows;
        // Fired after the outcome is stored, so the callback reads the final code in the SQLCA.
        if (connection_) Fire(SQLANY_EVENT_FINISH);
      },
      [&](const char* what) { ReportException(sqlca_, what); });
}

void Call::SetRowCount(int64_t count) {
  // Limits instead of wrapping: 3000000000 rows are stored as 2147483647.
  sqlca_->sqlerrd[2] = static_cast<int32_t>(std::clamp<int64_t>(count, INT32_MIN, INT32_MAX));
}

void Call::Fire(int event) {
  auto fn = reinterpret_cast<SQLANY_REQUEST_CALLBACK>(context_->callbacks[event]);
  if (fn) fn(sqlca_);
}

}  // namespace sqlany::client
