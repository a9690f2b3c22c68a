/*
 * Writes and reads the provider's connection strings. Parsing lets the engine split the text into
 * items, then sorts them by lower-cased key into the ConnectParams that a session is opened with.
 */
#include "ado/connection_string.h"

#include "ado/provider_error.h"
#include "vcl/Quoting.h"
#include "vcl/StrConv.h"

namespace ado {

std::string BuildConnectionString(const std::vector<ConnectionItem>& items) {
  std::string text;
  for (const ConnectionItem& item : items) {
    if (!text.empty()) text += ';';
    // The value is quoted but the key goes in as it stands, so a key must not hold "=" or ";".
    text += item.key + "=" + vcl::QuoteConnectValue(item.value);
  }
  return text;
}

sqlany::ConnectParams ParseConnectionString(std::string_view text) {
  std::vector<sqlany::ConnectItem> items;
  const sqlany::Status s = sqlany::SplitConnectString(text, &items);
  if (!s.ok()) RaiseEngineError(s, kBadConnectionString);
  // An item left out leaves its field as ConnectParams starts it; if a key comes twice, the later
  // item overwrites the earlier one.
  sqlany::ConnectParams params;
  for (const sqlany::ConnectItem& item : items) {
    const std::string key = vcl::LowerCase(item.key);
    if (key == "provider") {
      if (vcl::LowerCase(item.value) != vcl::LowerCase(kProvider))
        RaiseProviderError(kProviderNotFound, "The provider of item " + std::to_string(item.place) +
                                                  " cannot be found: only " + kProvider + " is available");
    } else if (key == "data source") {
      params.database_file = item.value;
      // Applies to the file path alone: "data\x.db" becomes "data/x.db", while a password keeps
      // its backslashes.
      for (char& c : params.database_file)
        if (c == '\\') c = '/';
    } else if (key == "location") {
      params.server_name = item.value;
    } else if (key == "user id") {
      params.user = item.value;
    } else if (key == "password") {
      params.password = item.value;
    } else if (key != "persist security info") {
      RaiseProviderError(kBadConnectionString,
                         "Parse error: unknown keyword in item " + std::to_string(item.place));
    }
  }
  return params;
}

}  // namespace ado
