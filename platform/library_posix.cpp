#include "platform/library.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/internal/thread_text.h"
#include "platform/process_args.h"
#include "vcl/Mutex.h"

namespace plat {

namespace {

thread_local internal::ThreadText t_message;

// Open handles and how many loads each holds. The system loader counts too;
// this table is what lets a stray handle fail instead of reaching dlclose.
// A plain pointer, never a static object: static destructors may still free
// libraries. The table goes when its last handle is freed, so a library
// that loads and frees others leaves nothing behind when it is unloaded
// itself.
vcl::Mutex g_mutex;
std::unordered_map<void*, int>* g_counts GUARDED_BY(g_mutex) = nullptr;

HMODULE ToModule(void* handle) { return static_cast<HMODULE>(handle); }
void* ToHandle(HMODULE module) { return static_cast<void*>(module); }

bool Holds(void* handle) {
  vcl::MutexLock lock(g_mutex);
  return g_counts != nullptr && g_counts->count(handle) > 0;
}

// dlopen's message for the failure just seen, "" when it has none.
std::string LoaderMessage() {
  const char* text = dlerror();
  return text != nullptr ? text : "";
}

// The folder of the running program with a trailing "/", "" when unknown.
std::string ProgramFolder() {
  std::string path = ProgramPath();
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// dlopen of each place for `name` in turn; the first handle, or nullptr with
// the loader's messages in t_message.
void* OpenFirst(const std::string& name) {
  std::vector<std::string> places;
  if (name.find('/') == std::string::npos) {
    std::string folder = ProgramFolder();
    if (!folder.empty()) places.push_back(folder + name);
  }
  places.push_back(name);
  std::string messages;
  for (const std::string& place : places) {
    void* handle = dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle != nullptr) return handle;
    messages += (messages.empty() ? "" : "; ") + LoaderMessage();
  }
  t_message.Set(messages);
  return nullptr;
}

}  // namespace

HMODULE LoadLibrary(std::string_view file_name) {
  t_message.Clear();
  if (file_name.empty() || file_name.find('\0') != std::string_view::npos) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string name(file_name);
  std::replace(name.begin(), name.end(), '\\', '/');
  void* handle = OpenFirst(name);
  if (handle == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  {
    vcl::MutexLock lock(g_mutex);
    if (g_counts == nullptr) g_counts = new std::unordered_map<void*, int>();
    ++(*g_counts)[handle];
  }
  return ToModule(handle);
}

FARPROC GetProcAddress(HMODULE module, std::string_view name) {
  t_message.Clear();
  if (name.find('\0') != std::string_view::npos) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!Holds(ToHandle(module))) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  dlerror();  // a null entry tells a failure only by a fresh message
  void* entry = dlsym(ToHandle(module), std::string(name).c_str());
  if (entry == nullptr) {
    t_message.Set(LoaderMessage());
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(entry);
}

bool FreeLibrary(HMODULE module) {
  t_message.Clear();
  void* handle = ToHandle(module);
  {
    vcl::MutexLock lock(g_mutex);
    if (g_counts == nullptr || g_counts->count(handle) == 0) return FailWith(ERROR_INVALID_HANDLE);
    if (--(*g_counts)[handle] == 0) g_counts->erase(handle);
    if (g_counts->empty()) {
      delete g_counts;
      g_counts = nullptr;
    }
  }
  // Outside the lock: a library's destructors may load or free libraries.
  if (dlclose(handle) != 0) {
    t_message.Set(LoaderMessage());
    return FailWith(ERROR_INVALID_HANDLE);
  }
  return true;
}

std::string ModuleFileName(const void* address) {
  Dl_info info{};
  link_map* module = nullptr;
  if (dladdr1(address, &info, reinterpret_cast<void**>(&module), RTLD_DL_LINKMAP) == 0 || module == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return "";
  }
  // The loader names the program itself with an empty name.
  const std::string path = module->l_name[0] != '\0' ? module->l_name : ProgramPath();
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(path, error);
  return error ? path : absolute.lexically_normal().string();
}

std::string LibraryErrorMessage() { return t_message.Get(); }

UniqueModule& UniqueModule::operator=(UniqueModule&& other) noexcept {
  if (this != &other) Reset(other.Release());
  return *this;
}

HMODULE UniqueModule::Release() {
  HMODULE module = module_;
  module_ = nullptr;
  return module;
}

void UniqueModule::Reset(HMODULE module) {
  if (module_ != nullptr) {
    const uint32_t saved = GetLastError();
    FreeLibrary(module_);
    SetLastError(saved);
  }
  module_ = module;
}

bool UniqueModule::Free() {
  if (module_ == nullptr) return true;
  return FreeLibrary(Release());
}

}  // namespace plat
