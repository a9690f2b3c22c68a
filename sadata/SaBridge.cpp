#include "sadata/SaBridge.h"

namespace {

constexpr int32_t kLoadFailed = SA_BAD_ARGUMENT;

bool BindAll(plat::HMODULE module, TSaBridge& b) {
  bool all = true;
  all &= plat::GetProcAddressAs(module, "sa_init_dll", &b.sa_init_dll);
  all &= plat::GetProcAddressAs(module, "sa_getsqlcount", &b.sa_getsqlcount);
  all &= plat::GetProcAddressAs(module, "sa_fetch", &b.sa_fetch);
  all &= plat::GetProcAddressAs(module, "sa_getlasterror", &b.sa_getlasterror);
  all &= plat::GetProcAddressAs(module, "sa_getdebmsg", &b.sa_getdebmsg);
  all &= plat::GetProcAddressAs(module, "sa_connect", &b.sa_connect);
  all &= plat::GetProcAddressAs(module, "sa_transact", &b.sa_transact);
  all &= plat::GetProcAddressAs(module, "sa_prepare", &b.sa_prepare);
  all &= plat::GetProcAddressAs(module, "sa_unprepare", &b.sa_unprepare);
  all &= plat::GetProcAddressAs(module, "sa_declare", &b.sa_declare);
  all &= plat::GetProcAddressAs(module, "sa_open", &b.sa_open);
  all &= plat::GetProcAddressAs(module, "sa_close", &b.sa_close);
  all &= plat::GetProcAddressAs(module, "sa_curschange", &b.sa_curschange);
  all &= plat::GetProcAddressAs(module, "sa_fillda", &b.sa_fillda);
  all &= plat::GetProcAddressAs(module, "sa_freefilledda", &b.sa_freefilledda);
  all &= plat::GetProcAddressAs(module, "sa_exec", &b.sa_exec);
  all &= plat::GetProcAddressAs(module, "sa_execimm", &b.sa_execimm);
  all &= plat::GetProcAddressAs(module, "sa_describe", &b.sa_describe);
  all &= plat::GetProcAddressAs(module, "sa_getdata", &b.sa_getdata);
  all &= plat::GetProcAddressAs(module, "sa_set", &b.sa_set);
  all &= plat::GetProcAddressAs(module, "sa_cancel_request", &b.sa_cancel_request);
  all &= plat::GetProcAddressAs(module, "sa_getidentity", &b.sa_getidentity);
  all &= plat::GetProcAddressAs(module, "sa_resume", &b.sa_resume);
  return all;
}

}  // namespace

std::string SaBridgeFileName(TSaVersion version) {
  static constexpr const char* kGenerations[] = {"50", "60", "70", "80", "90"};
  return std::string("libsabridge") + kGenerations[version] + ".so";
}

int32_t LoadBridge(const std::string& file_name, const std::string& folder,
                   std::unique_ptr<TSaBridge>& bridge) {
  plat::HMODULE module = plat::LoadLibrary(file_name);
  if (module == nullptr && !folder.empty()) module = plat::LoadLibrary(folder + file_name);
  if (module == nullptr) return kLoadFailed;
  auto loaded = std::make_unique<TSaBridge>();
  loaded->Module = module;
  if (!BindAll(module, *loaded)) {
    plat::FreeLibrary(module);
    return kLoadFailed;
  }
  const int32_t result = loaded->sa_init_dll(-1, folder.c_str());
  if (result != SA_OK) {
    plat::FreeLibrary(module);
    return result;
  }
  bridge = std::move(loaded);
  return SA_OK;
}

void UnloadBridge(std::unique_ptr<TSaBridge>& bridge) {
  if (!bridge) return;
  bridge->sa_init_dll(0, nullptr);
  plat::FreeLibrary(bridge->Module);
  bridge.reset();
}
