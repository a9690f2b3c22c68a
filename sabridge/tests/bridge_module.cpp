/*
 * Loads a bridge library at run time and looks up its exported functions by name, filling one
 * typed pointer for each. The object owns the module, and ok() turns true only when the load and
 * every lookup succeeded, so check it before calling through a pointer. Two helpers give the built
 * library's path and put a copy of it into another folder.
 */
#include "sabridge/tests/bridge_module.h"

#include <filesystem>

namespace sabridge_test {

BridgeModule::BridgeModule(const std::string& path) {
  module_.Reset(plat::LoadLibrary(path));
  // After a failed load ok_ stays false and every pointer keeps its initial nullptr.
  if (!module_.valid()) return;
  // &= does not short-circuit, so one missing name does not keep the later ones from being looked
  // up.
  bool all = true;
  all &= plat::GetProcAddressAs(module_.get(), "sa_init_dll", &init_dll);
  all &= plat::GetProcAddressAs(module_.get(), "sa_getsqlcount", &getsqlcount);
  all &= plat::GetProcAddressAs(module_.get(), "sa_fetch", &fetch);
  all &= plat::GetProcAddressAs(module_.get(), "sa_getlasterror", &getlasterror);
  all &= plat::GetProcAddressAs(module_.get(), "sa_getdebmsg", &getdebmsg);
  all &= plat::GetProcAddressAs(module_.get(), "sa_connect", &connect);
  all &= plat::GetProcAddressAs(module_.get(), "sa_transact", &transact);
  all &= plat::GetProcAddressAs(module_.get(), "sa_prepare", &prepare);
  all &= plat::GetProcAddressAs(module_.get(), "sa_unprepare", &unprepare);
  all &= plat::GetProcAddressAs(module_.get(), "sa_declare", &declare);
  all &= plat::GetProcAddressAs(module_.get(), "sa_open", &open);
  all &= plat::GetProcAddressAs(module_.get(), "sa_close", &close);
  all &= plat::GetProcAddressAs(module_.get(), "sa_curschange", &curschange);
  all &= plat::GetProcAddressAs(module_.get(), "sa_fillda", &fillda);
  all &= plat::GetProcAddressAs(module_.get(), "sa_freefilledda", &freefilledda);
  all &= plat::GetProcAddressAs(module_.get(), "sa_exec", &exec);
  all &= plat::GetProcAddressAs(module_.get(), "sa_execimm", &execimm);
  all &= plat::GetProcAddressAs(module_.get(), "sa_describe", &describe);
  all &= plat::GetProcAddressAs(module_.get(), "sa_getdata", &getdata);
  all &= plat::GetProcAddressAs(module_.get(), "sa_set", &set);
  all &= plat::GetProcAddressAs(module_.get(), "sa_cancel_request", &cancel_request);
  all &= plat::GetProcAddressAs(module_.get(), "sa_getidentity", &getidentity);
  all &= plat::GetProcAddressAs(module_.get(), "sa_resume", &resume);
  ok_ = all;
}

std::string BuiltBridgePath() { return std::string(GW_BIN_DIR) + "/libsabridge80.so"; }

std::string CopyBridgeInto(const std::string& folder) {
  std::string copy = folder + "/libsabridge80.so";
  // Without copy options this throws when the target file already exists, so each folder takes one
  // copy.
  std::filesystem::copy_file(BuiltBridgePath(), copy);
  return copy;
}

}  // namespace sabridge_test
