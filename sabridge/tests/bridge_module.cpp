#include "sabridge/tests/bridge_module.h"

#include <filesystem>

namespace sabridge_test {

BridgeModule::BridgeModule(const std::string& path) {
  module_ = plat::LoadLibrary(path);
  if (module_ == nullptr) return;
  bool all = true;
  all &= plat::GetProcAddressAs(module_, "sa_init_dll", &init_dll);
  all &= plat::GetProcAddressAs(module_, "sa_getsqlcount", &getsqlcount);
  all &= plat::GetProcAddressAs(module_, "sa_fetch", &fetch);
  all &= plat::GetProcAddressAs(module_, "sa_getlasterror", &getlasterror);
  all &= plat::GetProcAddressAs(module_, "sa_getdebmsg", &getdebmsg);
  all &= plat::GetProcAddressAs(module_, "sa_connect", &connect);
  all &= plat::GetProcAddressAs(module_, "sa_transact", &transact);
  all &= plat::GetProcAddressAs(module_, "sa_prepare", &prepare);
  all &= plat::GetProcAddressAs(module_, "sa_unprepare", &unprepare);
  all &= plat::GetProcAddressAs(module_, "sa_declare", &declare);
  all &= plat::GetProcAddressAs(module_, "sa_open", &open);
  all &= plat::GetProcAddressAs(module_, "sa_close", &close);
  all &= plat::GetProcAddressAs(module_, "sa_curschange", &curschange);
  all &= plat::GetProcAddressAs(module_, "sa_fillda", &fillda);
  all &= plat::GetProcAddressAs(module_, "sa_freefilledda", &freefilledda);
  all &= plat::GetProcAddressAs(module_, "sa_exec", &exec);
  all &= plat::GetProcAddressAs(module_, "sa_execimm", &execimm);
  all &= plat::GetProcAddressAs(module_, "sa_describe", &describe);
  all &= plat::GetProcAddressAs(module_, "sa_getdata", &getdata);
  all &= plat::GetProcAddressAs(module_, "sa_set", &set);
  all &= plat::GetProcAddressAs(module_, "sa_cancel_request", &cancel_request);
  all &= plat::GetProcAddressAs(module_, "sa_getidentity", &getidentity);
  all &= plat::GetProcAddressAs(module_, "sa_resume", &resume);
  ok_ = all;
}

BridgeModule::~BridgeModule() {
  if (module_ != nullptr) plat::FreeLibrary(module_);
}

std::string BuiltBridgePath() { return std::string(GW_BIN_DIR) + "/libsabridge80.so"; }

std::string CopyBridgeInto(const std::string& folder) {
  std::string copy = folder + "/libsabridge80.so";
  std::filesystem::copy_file(BuiltBridgePath(), copy);
  return copy;
}

}  // namespace sabridge_test
