// TSaConnectParams: what the connection string of a connection is built
// from.
#pragma once

#include <string>

#include "sadata/SaCommon.h"

class TSaConnectParams {
 public:
  // The connection string for the client software in `folder` (its server
  // programs' folder; may be empty) and the server generation `version`:
  // "key=value" items joined by ";" in a fixed order, ConnectParamStr last
  // and unchanged. A value holding ";", a quote, or blanks at either end is
  // enclosed in double quotes with inner double quotes doubled, so that it
  // reads back as written and never adds an item.
  std::string GetConnectStr(const std::string& folder, TSaVersion version) const;

  bool operator==(const TSaConnectParams&) const = default;

  std::string LoginUid;
  std::string LoginPwd;
  std::string DatabaseFile;
  std::string DatabaseName;  // network agent only
  std::string ServerName;
  std::string ConnectParamStr;
  TSaAgent Agent = saLocal;
  TSaLinks Links;
  TSaOptions Options;
};

// The server program of each generation, named in the "start=" item.
const char* SaServerProgram(TSaVersion version);

// `folder` ending with a separator: unchanged when empty or when it ends
// with one; else with "\\" when it is written with backslashes only, "/"
// otherwise.
std::string SaFolderWithSeparator(const std::string& folder);
