// The library's settings in the registry: HKEY_LOCAL_MACHINE, key
// "\SOFTWARE\merrow\koruclient.dll", opened for reading and never created.
#pragma once

#include <cstdint>
#include <string>

#include "vcl/Exception.h"

namespace koruclient {

inline constexpr char kKoruRegistryKey[] = "\\SOFTWARE\\merrow\\koruclient.dll";

// A registry value of the wrong type, or a store that cannot be read.
using vcl::ERegistryException;

// Read at every construction of a transaction object.
struct TTransactionSettings {
  uint32_t fReceiveTimeout = 150000;  // "WinInetRecieveTimeOut", ms
  uint32_t fSendTimeout = 0;          // "WinInetSendTimeOut", ms; 0: default
  uint32_t fConnectTimeout = 0;       // "WinInetConnectTimeOut", ms; 0: default
  bool fReturnExceptionDetail = false;  // "ReturnExceptionDetail" not 0
  // "AllowHttp" exactly 1: card data may go over plain http to hosts other
  // than loopback ones.
  bool fAllowHttp = false;
  // "ExtraCaFile" (text, "\" read as "/"): a PEM file of certificates the
  // HTTPS transport trusts besides the system's, for a service whose
  // certificate comes from an authority of its own; empty for none.
  // Certificates are checked either way.
  std::string fExtraCaFile;
};

// Each value is read when it exists; the defaults stand for missing ones and
// for a key that is missing or cannot be opened. Raises ERegistryException
// "Invalid data type for '<name>'" for a value of another type than the
// one above (the object then cannot be created), and with the store's
// reason when a value cannot be read.
TTransactionSettings ReadTransactionSettings();

// Read once when the library is loaded.
struct TLogSettings {
  int32_t fLoggingLevel = 0;  // "LoggingLevel": the log is on above 0
  std::string fLogPath;       // "LogPath", with "\" read as "/"

  bool LogWanted() const { return fLoggingLevel > 0 && !fLogPath.empty(); }
};

// Never raises: whatever cannot be read leaves the log off.
TLogSettings ReadLogSettings();

}  // namespace koruclient
