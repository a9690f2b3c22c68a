/*
 * Loads a bridge library at run time, looks up its entries and initialises it before handing it
 * out. LoadAndInit fills a record of its own and moves it to the caller only after loading,
 * binding and sa_init_dll have all succeeded, so a failure leaves the caller's bridge as it was.
 * The record owns the library, so its function pointers are valid only while the record lives.
 */
#include "sadata/SaBridge.h"

namespace {

constexpr int32_t kLoadFailed = SA_BAD_ARGUMENT;

// Binds every export; `missing` gets the first one the library lacks.
bool BindAll(plat::HMODULE module, TSaBridge& b, std::string& missing) {
  bool all = true;
  // The entry's type comes from the record's member, so a member's declared signature must match
  // the library's function: a lookup by name cannot check it.
  const auto bind = [&](const char* name, auto* entry) {
    if (plat::GetProcAddressAs(module, name, entry)) return true;
    if (missing.empty()) missing = name;
    return false;
  };
  // The &= form does not short-circuit, so binding goes on after a miss. The name reported is
  // still the first one, because missing is filled only while empty.
  all &= bind("sa_init_dll", &b.sa_init_dll);
  all &= bind("sa_getsqlcount", &b.sa_getsqlcount);
  all &= bind("sa_fetch", &b.sa_fetch);
  all &= bind("sa_getlasterror", &b.sa_getlasterror);
  all &= bind("sa_getdebmsg", &b.sa_getdebmsg);
  all &= bind("sa_connect", &b.sa_connect);
  all &= bind("sa_transact", &b.sa_transact);
  all &= bind("sa_prepare", &b.sa_prepare);
  all &= bind("sa_unprepare", &b.sa_unprepare);
  all &= bind("sa_declare", &b.sa_declare);
  all &= bind("sa_open", &b.sa_open);
  all &= bind("sa_close", &b.sa_close);
  all &= bind("sa_curschange", &b.sa_curschange);
  all &= bind("sa_fillda", &b.sa_fillda);
  all &= bind("sa_freefilledda", &b.sa_freefilledda);
  all &= bind("sa_exec", &b.sa_exec);
  all &= bind("sa_execimm", &b.sa_execimm);
  all &= bind("sa_describe", &b.sa_describe);
  all &= bind("sa_getdata", &b.sa_getdata);
  all &= bind("sa_set", &b.sa_set);
  all &= bind("sa_cancel_request", &b.sa_cancel_request);
  all &= bind("sa_getidentity", &b.sa_getidentity);
  all &= bind("sa_resume", &b.sa_resume);
  return all;
}

int32_t LoadAndInit(const std::string& file_name, const std::string& folder,
                    std::unique_ptr<TSaBridge>& bridge, std::string& why) {
  // The library as it was found: by its bare name, else in the folder.
  std::string path = file_name;
  auto loaded = std::make_unique<TSaBridge>();
  loaded->Module.Reset(plat::LoadLibrary(path));
  if (!loaded->Module.valid()) why = plat::LibraryErrorMessage();
  if (!loaded->Module.valid() && !folder.empty()) {
    // The two parts are joined without a separator, so folder must end with one: "/opt/sa/" and
    // "libsabridge90.so" give "/opt/sa/libsabridge90.so".
    path = folder + file_name;
    loaded->Module.Reset(plat::LoadLibrary(path));
    // Appends to the first message, so the caller learns why both attempts failed.
    if (!loaded->Module.valid()) why += "; " + plat::LibraryErrorMessage();
  }
  if (!loaded->Module.valid()) {
    why = "not loaded: " + why;
    return kLoadFailed;
  }
  // On failure below, the record and its load go together.
  std::string missing;
  if (!BindAll(loaded->Module.get(), *loaded, missing)) {
    why = path + " has no entry " + missing;
    return kLoadFailed;
  }
  // Comes after BindAll, since the call goes through a pointer bound there. A failing result is
  // passed on unchanged.
  const int32_t result = loaded->sa_init_dll(-1, folder.c_str());
  if (result != SA_OK) {
    why = path + ": sa_init_dll failed for the client library folder \"" + folder + "\"";
    return result;
  }
  bridge = std::move(loaded);
  return SA_OK;
}

}  // namespace

std::string SaBridgeFileName(TSaVersion version) {
  static constexpr const char* kGenerations[] = {"50", "60", "70", "80", "90"};
  // The version is used directly as an index, so the table must keep the order of TSaVersion, with
  // values from 0 to 4. Value 4 gives "libsabridge90.so".
  return std::string("libsabridge") + kGenerations[version] + ".so";
}

int32_t LoadBridge(const std::string& file_name, const std::string& folder,
                   std::unique_ptr<TSaBridge>& bridge, std::string* failure) {
  std::string why;
  const int32_t result = LoadAndInit(file_name, folder, bridge, why);
  // Callers that need only the result code may pass null for failure.
  if (failure) *failure = why;
  return result;
}
void UnloadBridge(std::unique_ptr<TSaBridge>& bridge) {
  if (!bridge) return;
  // This runs code inside the library, so it must come before the reset. The pointer is null
  // afterwards, and a second call returns at once.
  bridge->sa_init_dll(0, nullptr);
  bridge.reset();  // frees the library
}
