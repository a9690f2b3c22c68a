// Session: the SQL functions a connection adds to SQLite:
// connection_property(name), and getdate() / now(), today() and curtime(),
// which read the session's clock.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <ctime>

#include "sqlany/engine/decimal_functions.h"
#include "sqlany/engine/session.h"
#include "vcl/BoundaryGuard.h"

namespace sqlany {
namespace {

// Breaks the time down in the machine's local zone. strftime has no field for milliseconds, so
// they are appended after it: "%H:%M:%S" at 5 ms past the second gives a text like "14:03:09.005".
// The longest pattern used here makes 19 characters; if a text did not fit buf, strftime would
// leave its contents unspecified.
std::string FormatTime(std::chrono::system_clock::time_point now, const char* pattern,
                       bool millis) {
  std::time_t secs = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&secs, &local);
  char buf[64];
  std::strftime(buf, sizeof buf, pattern, &local);
  std::string text = buf;
  if (millis) {
    // The remainder drops the whole seconds already written: 1234567 ms since the epoch leaves
    // 567, printed as ".567".
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) %
              1000;
    char frac[8];
    std::snprintf(frac, sizeof frac, ".%03d", static_cast<int>(ms.count()));
    text += frac;
  }
  return text;
}

// SQLite calls the functions as C code: a throw inside one becomes the
// function's error instead of passing back into SQLite.
template <typename Body>
void Guarded(sqlite3_context* ctx, Body&& body) {
  // The -1 makes SQLite read the message up to its terminating zero. SQLite takes its own copy, so
  // the text need not outlive the handler.
  vcl::CatchAll(body, [ctx](const char* what) { sqlite3_result_error(ctx, what, -1); });
}

}  // namespace

Status Session::RegisterFunctions() {
  // The thunks cast this user data back to a Session, so the session must stay at its address
  // while the connection can still call them.
  sqlite3_create_function(db_.get(), "connection_property", 1, SQLITE_UTF8, this, PropertyThunk,
                          nullptr, nullptr);
  // Not flagged deterministic, so SQLite may call it again for each row, and the times within one
  // statement can differ.
  for (const char* fn : {"getdate", "now"})
    sqlite3_create_function(db_.get(), fn, 0, SQLITE_UTF8, this, DateThunk, nullptr, nullptr);
  sqlite3_create_function(db_.get(), "today", 0, SQLITE_UTF8, this, TodayThunk, nullptr, nullptr);
  sqlite3_create_function(db_.get(), "curtime", 0, SQLITE_UTF8, this, TimeThunk, nullptr, nullptr);
  // Without the collation, no statement could compare a decimal column.
  if (int rc = RegisterDecimalFunctions(db_.get()); rc != SQLITE_OK) return SqliteError(rc);
  return Status::Ok();
}

void Session::PropertyThunk(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  Guarded(ctx, [&] {
    auto* self = static_cast<Session*>(sqlite3_user_data(ctx));
    const unsigned char* name = sqlite3_value_text(argv[0]);
    // An SQL NULL argument arrives as a null pointer and is answered with NULL, without asking
    // Property.
    Value v = name ? self->Property(reinterpret_cast<const char*>(name)) : Value::Null();
    if (v.kind == Value::Kind::kInteger) {
      sqlite3_result_int64(ctx, v.integer);
    } else if (v.kind == Value::Kind::kText) {
      // SQLITE_TRANSIENT makes SQLite copy the bytes, since v is gone when the lambda returns.
      sqlite3_result_text(ctx, v.bytes.c_str(), static_cast<int>(v.bytes.size()), SQLITE_TRANSIENT);
    } else {
      sqlite3_result_null(ctx);
    }
  });
}

void Session::DateThunk(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  Guarded(ctx, [&] {
    auto* self = static_cast<Session*>(sqlite3_user_data(ctx));
    std::string text = FormatTime(self->options_.clock(), "%Y-%m-%d %H:%M:%S", true);
    sqlite3_result_text(ctx, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  });
}

void Session::TodayThunk(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  Guarded(ctx, [&] {
    auto* self = static_cast<Session*>(sqlite3_user_data(ctx));
    std::string text = FormatTime(self->options_.clock(), "%Y-%m-%d", false);
    sqlite3_result_text(ctx, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  });
}

void Session::TimeThunk(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  Guarded(ctx, [&] {
    auto* self = static_cast<Session*>(sqlite3_user_data(ctx));
    std::string text = FormatTime(self->options_.clock(), "%H:%M:%S", true);
    sqlite3_result_text(ctx, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  });
}

}  // namespace sqlany
