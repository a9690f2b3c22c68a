// Outcome of an engine call in the client library's terms: an SQL code
// (0 success, 100 no row, other positive values warnings, negative values
// errors) with the full message text.
#pragma once

#include <string>

namespace sqlany {

// SQL codes the engine gives, with the texts it pairs them with.
namespace sqlcode {
inline constexpr int kOk = 0;
inline constexpr int kNotFound = 100;              // "Row not found"
inline constexpr int kRowUpdated = 104;            // not produced: cursors see no later changes
inline constexpr int kRowDeleted = -197;           // "No current row of cursor" (off a row, or gone)
inline constexpr int kCannotStartDatabase = -82;   // "Unable to start specified database: ..."
inline constexpr int kDatabaseNotFound = -83;      // "Specified database not found"
inline constexpr int kDatabaseInvalid = -84;       // "Specified database is invalid"
inline constexpr int kParseError = -95;            // connection-string errors
inline constexpr int kConnectionNameInUse = -99;
inline constexpr int kServerNotFound = -100;       // no dbf: there is no server to reach
inline constexpr int kNotConnected = -101;
inline constexpr int kBadLogin = -103;             // "Invalid user ID or password"
inline constexpr int kConnectionNotFound = -108;
inline constexpr int kInvalidStatement = -130;
inline constexpr int kSyntaxError = -131;
inline constexpr int kNotImplemented = -134;
inline constexpr int kTableNotFound = -141;
inline constexpr int kColumnNotFound = -143;
inline constexpr int kConversionError = -157;
inline constexpr int kValueOutOfRange = -158;      // "Value %s out of range for destination"
inline constexpr int kCursorNotDeclared = -170;
inline constexpr int kCursorAlreadyOpen = -172;
inline constexpr int kCursorNotOpen = -180;
inline constexpr int kCursorRestricted = -668;     // a move back on a no-scroll cursor
inline constexpr int kNoIndicator = -181;
inline constexpr int kMoreThanOneRow = -185;
inline constexpr int kNotEnoughValues = -188;
inline constexpr int kNotUnique = -193;
inline constexpr int kForeignKey = -194;
inline constexpr int kNullNotAllowed = -195;
inline constexpr int kCheckFailed = -209;
inline constexpr int kLocked = -210;
inline constexpr int kVariableNotFound = -260;
inline constexpr int kVariableExists = -261;
inline constexpr int kInterrupted = -299;
inline constexpr int kRuntimeError = -300;
inline constexpr int kPermissionDenied = -121;
}  // namespace sqlcode

struct Status {
  int code = 0;
  std::string text;

  static Status Ok() { return Status{}; }
  static Status Error(int code, std::string text) { return Status{code, std::move(text)}; }
  bool ok() const { return code >= 0; }
};

// -197: the cursor stands on no row, or its row has gone.
inline Status NoCurrentRow() {
  return Status::Error(sqlcode::kRowDeleted, "No current row of cursor");
}

}  // namespace sqlany
