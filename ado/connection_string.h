// Connection strings of the provider: "key=value" items joined by ";",
// keys without regard to case, a value enclosed in double or single quotes
// when it holds ";", a quote or outer blanks (a doubled quote inside stands
// for itself). The items the provider reads:
//
//   Provider               "ASAProv.80" (the only one; may be left out)
//   Data Source            the database file ("\" read as "/")
//   Location               the database server; accepted, nothing is
//                          started or reached by it
//   User ID, Password      the login, checked by the database file
//   Persist Security Info  accepted and ignored
//
// Any other key is refused, so that a typo never goes unnoticed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sqlany/engine/connect_string.h"

namespace ado {

struct ConnectionItem {
  std::string key;
  std::string value;
};

// The items as a connection string, in their order, each value quoted as
// it needs (vcl::QuoteConnectValue): whatever a value holds, it reads
// back as written and adds no item.
std::string BuildConnectionString(const std::vector<ConnectionItem>& items);

// The login that `text` names. Raises EOleException (provider_error.h):
// kBadConnectionString "Parse error: ... in item N" for text that is no
// list of items or holds an unknown key (items named by place only, never
// by their text, as a value cut at an unquoted ";" may hold a password);
// kProviderNotFound, naming its item by place, for a provider other than
// "ASAProv.80".
sqlany::ConnectParams ParseConnectionString(std::string_view text);

}  // namespace ado
