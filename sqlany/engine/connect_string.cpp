/*
 * Turns a connection string into connection parameters in two steps. The text is first cut into
 * key and value items, with quotes resolved and places counted, and each item is then matched
 * against the known keys. Both steps build their result in a local variable and hand it over only
 * at the end, so on failure the caller's output is unchanged.
 */
#include "sqlany/engine/connect_string.h"

#include <cctype>

#include "vcl/StrConv.h"

namespace sqlany {
namespace {

std::string Trim(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  return std::string(text.substr(b, e - b));
}

// Anything else, an empty value included, counts as no.
bool IsYes(const std::string& value) {
  std::string v = vcl::LowerCase(value);
  return v == "yes" || v == "on" || v == "true" || v == "1";
}

// Stores one item; false for an unknown key.
bool Apply(const std::string& key, const std::string& value, ConnectParams* p) {
  std::string k = vcl::LowerCase(key);
  if (k == "uid" || k == "userid") {
    p->user = value;
  } else if (k == "pwd" || k == "password") {
    p->password = value;
  } else if (k == "dbf" || k == "databasefile") {
    p->database_file = value;
    for (char& c : p->database_file)
      if (c == '\\') c = '/';
  } else if (k == "dbn" || k == "databasename") {
    p->database_name = value;
  } else if (k == "eng" || k == "enginename" || k == "servername") {
    p->server_name = value;
  } else if (k == "con" || k == "connectionname") {
    p->connection_name = value;
  } else if (k == "debug") {
    p->debug = IsYes(value);
  } else if (k == "start" || k == "autostart" || k == "agent" || k == "autostop" ||
             k == "links" || k == "commlinks" || k == "integrated" || k == "charset" ||
             k == "idle" || k == "logfile") {
    // Accepted for compatibility; nothing is started or changed.
  } else {
    // The caller turns this into an error that gives the item's place.
    return false;
  }
  return true;
}

Status ParseError(const std::string& what) {
  return Status::Error(sqlcode::kParseError, "Parse error: " + what);
}

// Items are named by their place, never by their text (see the header).
Status ItemError(const char* what, int item) {
  return ParseError(std::string(what) + " in item " + std::to_string(item));
}

}  // namespace

Status SplitConnectString(std::string_view text, std::vector<ConnectItem>* items) {
  // Checked before any parsing. An empty text is valid and gives no items.
  if (text.size() > kMaxConnectStringLength)
    return ParseError("connection string longer than " +
                      std::to_string(kMaxConnectStringLength) + " characters");
  std::vector<ConnectItem> result;
  int item = 0;  // 1-based place of the item being read; empty items do not count
  size_t i = 0;
  while (i < text.size()) {
    size_t semi = text.find(';', i);
    // Only provisional: a quoted value may contain this semicolon, so the quoted branch finds its
    // own end.
    size_t end = semi == std::string_view::npos ? text.size() : semi;
    // Blank items take no number: in "uid=a;;dbn=b" the second key is item 2.
    if (Trim(text.substr(i, end - i)).empty()) {
      i = end + 1;
      continue;
    }
    ++item;
    size_t eq = text.find('=', i);
    // The search for "=" runs over the whole text, so one found past the end belongs to a later
    // item, as in "abc;uid=x".
    if (eq == std::string_view::npos || eq > end) return ItemError("no keyword", item);
    std::string key = Trim(text.substr(i, eq - i));
    if (key.empty()) return ItemError("no keyword", item);
    size_t j = eq + 1;
    while (j < text.size() && text[j] == ' ') ++j;
    std::string value;
    if (j < text.size() && (text[j] == '"' || text[j] == '\'')) {
      char quote = text[j];
      size_t k = j + 1;
      bool closed = false;
      while (k < text.size()) {
        if (text[k] == quote) {
          // A doubled quote stands for one quote character and does not end the value: 'it''s'
          // gives it's.
          if (k + 1 < text.size() && text[k + 1] == quote) {
            value.push_back(quote);
            k += 2;
            continue;
          }
          closed = true;
          ++k;
          break;
        }
        value.push_back(text[k++]);
      }
      if (!closed) return ItemError("unterminated quoted value", item);
      while (k < text.size() && text[k] == ' ') ++k;
      // Only blanks may stand between the closing quote and the next semicolon.
      if (k < text.size() && text[k] != ';')
        return ItemError("text after the quoted value", item);
      // k is at the semicolon or at the end of the text, so the next item starts one further on.
      i = k + 1;
    } else {
      value = Trim(text.substr(j, end - j));
      i = end + 1;
    }
    result.push_back(ConnectItem{std::move(key), std::move(value), item});
  }
  *items = std::move(result);
  return Status::Ok();
}

Status ParseConnectString(std::string_view text, ConnectParams* params) {
  std::vector<ConnectItem> items;
  Status s = SplitConnectString(text, &items);
  if (!s.ok()) return s;
  // Starts from the defaults, so keys that are not given do not keep what params held before.
  // Items are applied in order, which is why a repeated key ends with its last value.
  ConnectParams result;
  for (const ConnectItem& item : items) {
    if (!Apply(item.key, item.value, &result)) return ItemError("unknown keyword", item.place);
  }
  *params = std::move(result);
  return Status::Ok();
}

}  // namespace sqlany
