/*
 * Turns a server's description into registry keys below HKEY_CLASSES_ROOT and removes them again.
 * Registration sends every write through one Writer, which remembers the first failure and ignores
 * what follows, so the functions that build the keys need no checks of their own. Removal carries
 * an HRESULT from step to step to the same effect. Each side builds its own key paths, so a change
 * to a key's form must be made in both.
 */
#include "platform/com/com_registration.h"

#include <cstdio>
#include <string>

#include "platform/com/com_dispatch.h"
#include "platform/com/com_error_info.h"
#include "platform/com/com_guid.h"
#include "platform/library.h"
#include "platform/registry.h"
#include "platform/unique_hkey.h"

namespace plat {

namespace {

std::string VersionText(const ComServerInfo& server) {
  char text[16];
  // Hexadecimal without padding: version 10.2 gives "a.2". The longest text, "ffff.ffff", fits the
  // buffer with its terminator.
  std::snprintf(text, sizeof text, "%x.%x", server.major_version, server.minor_version);
  return text;
}

std::string ProgId(const ComServerInfo& server, const ComClass& cls) {
  return std::string(server.library_name) + "." + cls.name;
}

// The failure of a registry call on HKCR\`path` as the HRESULT to answer,
// with error information that names the key and what was at fault.
HRESULT Failed(uint32_t err, const ComServerInfo& server, const std::string& doing, const std::string& path) {
  std::string text = "Cannot " + doing + " HKEY_CLASSES_ROOT\\" + path + ": " + SystemErrorMessage(err);
  const std::string at_fault = RegistryErrorPath();
  if (!at_fault.empty()) text += " (" + at_fault + ")";
  SetErrorInfoText(IID_NULL, server.library_name, text);
  // An error number of 5, for example, becomes 0x80070005, which is E_ACCESSDENIED.
  return HRESULT_FROM_WIN32(err);
}

// Writes the values of one server's keys, stopping at the first failure.
class Writer {
 public:
  explicit Writer(const ComServerInfo& server) : server_(server) {}

  // Sets value `name` (the default value for "") of HKCR\`path`, creating
  // the key.
  void Set(const std::string& path, const std::string& name, const std::string& value) {
    // Skipping after a failure also keeps that failure's error information from being replaced by
    // a later one.
    if (FAILED(result_)) return;
    UniqueHkey key;
    uint32_t err = RegCreateKeyEx(HKEY_CLASSES_ROOT, path, KEY_WRITE, key.Put());
    if (err == ERROR_SUCCESS) {
      err = RegSetString(key.get(), name, value);
      // Reported before the close, which forgets what the store was at fault.
      if (err != ERROR_SUCCESS) result_ = Failed(err, server_, "write", path);
    } else {
      result_ = Failed(err, server_, "create", path);
    }
  }

  HRESULT Result() const { return result_; }

 private:
  // Held by reference, so the description must outlive the Writer.
  const ComServerInfo& server_;
  HRESULT result_ = S_OK;
};

void WriteTypeLib(Writer& w, const ComServerInfo& server, const std::string& path) {
  const std::string libid = GuidToString(server.libid);
  const std::string version = VersionText(server);
  const std::string key = "TypeLib\\" + libid + "\\" + version;
  w.Set(key, "", server.help);
  w.Set(key + "\\0\\linux64", "", path);
  w.Set(key + "\\FLAGS", "", "0");
  // Keeps the final slash: "/opt/srv/libfoo.so" gives "/opt/srv/".
  w.Set(key + "\\HELPDIR", "", path.substr(0, path.rfind('/') + 1));
  for (const DispInterface* itf : server.interfaces) {
    const std::string itf_key = "Interface\\" + GuidToString(itf->iid);
    w.Set(itf_key, "", itf->name);
    w.Set(itf_key + "\\TypeLib", "", libid);
    w.Set(itf_key + "\\TypeLib", "Version", version);
  }
}

void WriteClass(Writer& w, const ComServerInfo& server, const ComClass& cls, const std::string& path) {
  const std::string clsid = GuidToString(cls.clsid);
  const std::string key = "CLSID\\" + clsid;
  const std::string prog_id = ProgId(server, cls);
  // A class without a description must give "", not null, because the first character is read
  // here.
  if (cls.description[0] != '\0') w.Set(key, "", cls.description);
  w.Set(key + "\\InprocServer32", "", path);
  w.Set(key + "\\InprocServer32", "ThreadingModel", "Apartment");
  w.Set(key + "\\ProgID", "", prog_id);
  w.Set(key + "\\TypeLib", "", GuidToString(server.libid));
  w.Set(key + "\\Version", "", VersionText(server));
  if (cls.description[0] != '\0') w.Set(prog_id, "", cls.description);
  w.Set(prog_id + "\\CLSID", "", clsid);
}

// Deletes HKCR\`path` with everything below it; a missing key is no
// failure.
HRESULT DeleteTree(const ComServerInfo& server, const std::string& path) {
  const uint32_t err = RegDeleteTree(HKEY_CLASSES_ROOT, path);
  if (err == ERROR_SUCCESS || err == ERROR_FILE_NOT_FOUND) return S_OK;
  return Failed(err, server, "delete", path);
}

// True when HKCR\`prog_id`\CLSID names `clsid`.
bool ProgIdNames(const std::string& prog_id, const CLSID& clsid) {
  UniqueHkey key;
  // A failure to open, read or parse counts as no match, so UnregisterServer leaves alone a ProgID
  // it cannot confirm as its own.
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, prog_id + "\\CLSID", KEY_QUERY_VALUE, key.Put()) != ERROR_SUCCESS) return false;
  std::string text;
  const uint32_t err = RegQueryString(key.get(), "", &text);
  CLSID named{};
  // Compares the parsed identifiers rather than their text, so two spellings of one CLSID still
  // match.
  return err == ERROR_SUCCESS && SUCCEEDED(CLSIDFromString(text, &named)) && named == clsid;
}

// Deletes TypeLib\{libid} when no version is left below it.
HRESULT DeleteEmptyTypeLib(const ComServerInfo& server) {
  const std::string key = "TypeLib\\" + GuidToString(server.libid);
  bool empty = false;
  {
    // The inner scope closes this key before DeleteTree is asked to remove it.
    UniqueHkey libid;
    if (RegOpenKeyEx(HKEY_CLASSES_ROOT, key, KEY_READ, libid.Put()) != ERROR_SUCCESS) return S_OK;
    std::string version;
    // Asking for the first subkey is enough. Only ERROR_NO_MORE_ITEMS counts as empty; any other
    // error keeps the key.
    empty = RegEnumKeyEx(libid.get(), 0, &version) == ERROR_NO_MORE_ITEMS;
  }
  return empty ? DeleteTree(server, key) : S_OK;
}

}  // namespace

HRESULT RegisterServer(const ComServerInfo& server) {
  // The address of the description selects the library whose file is looked up, so `server` must
  // be an object inside that library, such as its constant, and not a copy on the stack.
  const std::string path = ModuleFileName(&server);
  if (path.empty()) {
    SetErrorInfoText(IID_NULL, server.library_name, "Cannot find the file of the server library");
    return HRESULT_FROM_WIN32(GetLastError());
  }
  Writer w(server);
  WriteTypeLib(w, server, path);
  for (const ComClass& cls : server.classes) WriteClass(w, server, cls, path);
  // Success clears the thread's error information, so a caller does not find text left by an
  // earlier failure.
  if (SUCCEEDED(w.Result())) SetErrorInfo(0, nullptr);
  return w.Result();
}

HRESULT UnregisterServer(const ComServerInfo& server) {
  HRESULT hr = S_OK;
  for (const ComClass& cls : server.classes) {
    const std::string prog_id = ProgId(server, cls);
    // The check spares a ProgID that now names another class; the CLSID key below is deleted
    // either way.
    if (SUCCEEDED(hr) && ProgIdNames(prog_id, cls.clsid)) hr = DeleteTree(server, prog_id);
    if (SUCCEEDED(hr)) hr = DeleteTree(server, "CLSID\\" + GuidToString(cls.clsid));
  }
  for (const DispInterface* itf : server.interfaces) {
    if (SUCCEEDED(hr)) hr = DeleteTree(server, "Interface\\" + GuidToString(itf->iid));
  }
  if (SUCCEEDED(hr)) hr = DeleteTree(server, "TypeLib\\" + GuidToString(server.libid) + "\\" + VersionText(server));
  // Must follow the deletion of this version's key, which would otherwise be found as a remaining
  // version. With 1.0 and 2.0 registered, removing 1.0 leaves TypeLib\{libid} in place for 2.0.
  if (SUCCEEDED(hr)) hr = DeleteEmptyTypeLib(server);
  if (SUCCEEDED(hr)) SetErrorInfo(0, nullptr);
  return hr;
}

}  // namespace plat
