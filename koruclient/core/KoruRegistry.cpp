#include "koruclient/core/KoruRegistry.h"

#include "platform/last_error.h"
#include "platform/registry.h"
#include "platform/unique_hkey.h"
#include "vcl/FilePaths.h"
#include "vcl/Format.h"

namespace koruclient {

namespace {

// The library's key, open for reading while the object lives; HKEY_NULL
// when it is missing or cannot be opened.
class TKoruKey {
 public:
  TKoruKey() { plat::RegOpenKeyEx(plat::HKEY_LOCAL_MACHINE, kKoruRegistryKey, plat::KEY_READ, fKey.Put()); }

  bool IsOpen() const { return fKey.valid(); }
  plat::HKEY Handle() const { return fKey.get(); }

 private:
  plat::UniqueHkey fKey;
};

// Raises for the result `rc` of reading value `name`, unless it was read or
// does not exist.
void CheckRead(uint32_t rc, const char* name) {
  if (rc == plat::ERROR_SUCCESS || rc == plat::ERROR_FILE_NOT_FOUND) return;
  if (rc == plat::ERROR_INVALID_DATA) {
    throw ERegistryException(vcl::Format("Invalid data type for '%s'", {name}));
  }
  throw ERegistryException(vcl::Format("Failed to get data for '%s': %s",
                                       {name, plat::SystemErrorMessage(rc)}));
}

// Reads DWORD `name` into *value when it exists.
void ReadDword(const TKoruKey& key, const char* name, uint32_t* value) {
  uint32_t read = 0;
  const uint32_t rc = plat::RegQueryDword(key.Handle(), name, &read);
  CheckRead(rc, name);
  if (rc == plat::ERROR_SUCCESS) *value = read;
}

// Reads the path in text value `name` into *value when it exists.
void ReadPath(const TKoruKey& key, const char* name, std::string* value) {
  std::string read;
  const uint32_t rc = plat::RegQueryString(key.Handle(), name, &read);
  CheckRead(rc, name);
  if (rc == plat::ERROR_SUCCESS) *value = vcl::NormalizePath(read);
}

}  // namespace

TTransactionSettings ReadTransactionSettings() {
  TTransactionSettings settings;
  TKoruKey key;
  if (!key.IsOpen()) return settings;
  uint32_t detail = 0;
  uint32_t allow_http = 0;
  ReadDword(key, "WinInetRecieveTimeOut", &settings.fReceiveTimeout);
  ReadDword(key, "WinInetSendTimeOut", &settings.fSendTimeout);
  ReadDword(key, "WinInetConnectTimeOut", &settings.fConnectTimeout);
  ReadDword(key, "ReturnExceptionDetail", &detail);
  ReadDword(key, "AllowHttp", &allow_http);
  ReadPath(key, "ExtraCaFile", &settings.fExtraCaFile);
  settings.fReturnExceptionDetail = detail != 0;
  settings.fAllowHttp = allow_http == 1;
  return settings;
}

TLogSettings ReadLogSettings() {
  TLogSettings settings;
  TKoruKey key;
  if (!key.IsOpen()) return settings;
  uint32_t level = 0;
  std::string path;
  if (plat::RegQueryDword(key.Handle(), "LoggingLevel", &level) != plat::ERROR_SUCCESS ||
      plat::RegQueryString(key.Handle(), "LogPath", &path) != plat::ERROR_SUCCESS) {
    return settings;
  }
  settings.fLoggingLevel = static_cast<int32_t>(level);
  settings.fLogPath = vcl::NormalizePath(path);
  return settings;
}

}  // namespace koruclient
