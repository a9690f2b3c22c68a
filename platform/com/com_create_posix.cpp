#include "platform/com/com_create.h"

#include <string>
#include <vector>

#include "platform/com/com_guid.h"
#include "platform/com/com_init.h"
#include "platform/com/com_ptr.h"
#include "platform/library.h"
#include "platform/registry.h"
#include "platform/unique_hkey.h"
#include "vcl/Mutex.h"

namespace plat {

namespace {

// A server library this module loaded, with one load counted.
struct LoadedServer {
  UniqueModule module;
  DllGetClassObjectFunc get_class_object;
  DllCanUnloadNowFunc can_unload_now;  // may be null
};

vcl::Mutex g_mutex;
std::vector<LoadedServer>& Servers() REQUIRES(g_mutex) {
  // Never destroyed: objects may outlive the program's static destructors.
  static auto* servers = new std::vector<LoadedServer>();
  return *servers;
}

// The default value of HKCR\`path` into *value.
HRESULT ReadClassesValue(const std::string& path, std::string* value, HRESULT missing) {
  UniqueHkey key;
  uint32_t err = RegOpenKeyEx(HKEY_CLASSES_ROOT, path, KEY_QUERY_VALUE, key.Put());
  if (err == ERROR_SUCCESS) err = RegQueryString(key.get(), "", value);
  if (err == ERROR_SUCCESS) return value->empty() ? missing : S_OK;
  return err == ERROR_FILE_NOT_FOUND || err == ERROR_INVALID_DATA ? missing : REGDB_E_READREGDB;
}

// The DllGetClassObject of the server at `path`, loading it the first time.
// A load the table does not keep is freed as the owner goes, outside the
// lock.
HRESULT ServerEntry(const std::string& path, DllGetClassObjectFunc* entry) {
  UniqueModule module(LoadLibrary(path));
  if (!module.valid()) return HRESULT_FROM_WIN32(GetLastError());
  vcl::MutexLock lock(g_mutex);
  for (const LoadedServer& server : Servers()) {
    if (server.module.get() == module.get()) {  // the table holds its one load already
      *entry = server.get_class_object;
      return S_OK;
    }
  }
  LoadedServer server{std::move(module), nullptr, nullptr};
  if (!GetProcAddressAs(server.module.get(), "DllGetClassObject", &server.get_class_object)) {
    module = std::move(server.module);
    return CO_E_ERRORINDLL;
  }
  GetProcAddressAs(server.module.get(), "DllCanUnloadNow", &server.can_unload_now);
  *entry = server.get_class_object;
  Servers().push_back(std::move(server));
  return S_OK;
}

}  // namespace

HRESULT CoGetClassObject(const CLSID& clsid, DWORD context, void*, const IID& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (!CoIsInitialized()) return CO_E_NOTINITIALIZED;
  if ((context & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
  std::string path;
  HRESULT hr = ReadClassesValue("CLSID\\" + GuidToString(clsid) + "\\InprocServer32", &path, REGDB_E_CLASSNOTREG);
  if (FAILED(hr)) return hr;
  DllGetClassObjectFunc entry = nullptr;
  hr = ServerEntry(path, &entry);
  if (FAILED(hr)) return hr;
  return entry(clsid, iid, object);
}

HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, DWORD context, const IID& iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  ComPtr<IClassFactory> factory;
  const HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, factory.PutVoid());
  if (FAILED(hr)) return hr;
  return factory->CreateInstance(outer, iid, object);
}

HRESULT CLSIDFromProgID(std::string_view prog_id, CLSID* clsid) {
  if (clsid == nullptr) return E_POINTER;
  *clsid = IID_NULL;
  if (prog_id.empty() || prog_id.find_first_of(std::string_view("\\\0", 2)) != std::string_view::npos) {
    return CO_E_CLASSSTRING;
  }
  std::string text;
  const HRESULT hr = ReadClassesValue(std::string(prog_id) + "\\CLSID", &text, CO_E_CLASSSTRING);
  if (FAILED(hr)) return hr;
  return CLSIDFromString(text, clsid);
}

void CoFreeUnusedLibraries() {
  // Freed as this goes, outside the lock: a library's destructors may create
  // or free objects.
  std::vector<UniqueModule> unload;
  vcl::MutexLock lock(g_mutex);
  std::vector<LoadedServer>& servers = Servers();
  for (auto it = servers.begin(); it != servers.end();) {
    if (it->can_unload_now != nullptr && it->can_unload_now() == S_OK) {
      unload.push_back(std::move(it->module));
      it = servers.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace plat
