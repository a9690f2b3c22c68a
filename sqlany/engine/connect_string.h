// Connection strings: "key=value;key=value". Keys compare without regard to
// case and have long and short spellings; a value may be enclosed in " or '
// with the quote doubled inside. Unknown keys are rejected so a typo never
// goes unnoticed; a repeated key keeps its last value.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sqlany/engine/status.h"

namespace sqlany {

inline constexpr size_t kMaxConnectStringLength = 4096;

struct ConnectParams {
  std::string user;           // uid, userid
  std::string password;       // pwd, password
  std::string database_file;  // dbf, databasefile ("\" read as "/")
  std::string database_name;  // dbn, databasename
  std::string server_name;    // eng, enginename, servername
  std::string connection_name;  // con, connectionname
  bool debug = false;         // debug=yes|on|true|1
  // start, autostart, agent, autostop, links, commlinks, integrated,
  // charset, idle, logfile: accepted and ignored (nothing is ever started).
};

// -95 on failure. The text names the offending item only by its place
// ("... in item 3", counting the non-empty items from 1), never by any of
// its text: an unquoted ";" inside a value splits that value, and its tail
// would otherwise be reported as a keyword ("pwd=se;cret" names no "cret").
Status ParseConnectString(std::string_view text, ConnectParams* params);

// One "key=value" item as written: the key with its outer blanks removed,
// the value unquoted (a quoted value exactly as quoted, an unquoted one
// without outer blanks), and its place among the non-empty items from 1.
struct ConnectItem {
  std::string key;
  std::string value;
  int place = 0;
};

// The items of `text` in order, whatever their keys (other connection
// strings of the same syntax read them); -95 as ParseConnectString for
// text that is no list of items.
Status SplitConnectString(std::string_view text, std::vector<ConnectItem>* items);

}  // namespace sqlany
