// Session: what a running request reports and how it is stopped: the
// progress handler (waits, cancelling), Cancel from any thread, and
// MESSAGE ... TO CLIENT.
#include <sqlite3.h>

#include "vcl/BoundaryGuard.h"
#include "sqlany/engine/session.h"

namespace sqlany {

bool Session::Cancel() {
  vcl::MutexLock lock(cancel_mu_);
  if (!running_ || !db_.get()) return false;
  cancel_ = true;  // the progress handler stops the running statement
  if (streaming_ == 0) sqlite3_interrupt(db_.get());  // sooner, where nothing else is active
  return true;
}

// SQLite calls this as C code: nothing may be thrown back into it. A throw
// (from a wait callback) stops the statement; SqliteError then reports it.
int Session::ProgressThunk(void* self) {
  auto* session = static_cast<Session*>(self);
  return vcl::CatchAll([&] { return session->OnProgress(); },
                  [&](const char* what) {
                    session->RememberCallbackFailure(what);
                    return 1;
                  });
}

void Session::RememberCallbackFailure(const char* what) noexcept {
  callback_failed_ = true;
  try {
    callback_failure_ = what;
  } catch (...) {
    callback_failure_.clear();
  }
}

int Session::OnProgress() {
  if (cancel_) return 1;
  auto now = std::chrono::steady_clock::now();
  if (last_wait_ == std::chrono::steady_clock::time_point()) {
    last_wait_ = now;  // the request's first progress
  } else if (now - last_wait_ >= options_.wait_interval) {
    last_wait_ = now;
    if (events_) events_->OnWait();
  }
  return cancel_ ? 1 : 0;
}

// MESSAGE expr [, expr ...] [TYPE INFO|WARNING|ACTION|STATUS] [TO CLIENT|CONSOLE|LOG]
Status Session::Message(const Command& command, const std::vector<Value>& params) {
  std::vector<Token> expression;
  int type = 0;
  bool to_client = false;
  bool in_expression = false;
  int depth = 0;
  for (size_t i = 0; i < command.tokens.size(); ++i) {
    const Token& t = command.tokens[i];
    if (!in_expression) {
      if (t.IsWord("message")) in_expression = true;
      continue;
    }
    if (t.IsSymbol("(")) ++depth;
    if (t.IsSymbol(")")) --depth;
    if (depth == 0 && t.IsWord("type")) {
      in_expression = false;
      for (size_t j = i + 1; j < command.tokens.size(); ++j) {
        const Token& k = command.tokens[j];
        if (k.IsWord("warning")) type = 1;
        if (k.IsWord("action")) type = 2;
        if (k.IsWord("status")) type = 3;
        if (k.IsWord("client")) to_client = true;
      }
      break;
    }
    if (depth == 0 && t.IsWord("to")) {
      for (size_t j = i + 1; j < command.tokens.size(); ++j)
        if (command.tokens[j].IsWord("client")) to_client = true;
      break;
    }
    expression.push_back(t);
  }
  std::vector<Value> values;
  Status s = Evaluate(expression, command.first_param, params, &values);
  if (!s.ok()) return s;
  if (!to_client) return Status::Ok();  // console and log messages have no reader here
  std::string text;
  for (const Value& v : values) text += v.AsText();
  if (events_) events_->OnMessage(type, text);
  return Status::Ok();
}

}  // namespace sqlany
