#include "sabridge/tests/bridge_module.h"

#include <dlfcn.h>

#include <filesystem>

namespace sabridge_test {
namespace {

template <typename Fn>
bool Bind(void* module, const char* name, Fn* slot) {
  *slot = reinterpret_cast<Fn>(dlsym(module, name));
  return *slot != nullptr;
}

}  // namespace

BridgeModule::BridgeModule(const std::string& path) {
  module_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module_ == nullptr) return;
  bool all = true;
  all &= Bind(module_, "sa_init_dll", &init_dll);
  all &= Bind(module_, "sa_getsqlcount", &getsqlcount);
  all &= Bind(module_, "sa_fetch", &fetch);
  all &= Bind(module_, "sa_getlasterror", &getlasterror);
  all &= Bind(module_, "sa_getdebmsg", &getdebmsg);
  all &= Bind(module_, "sa_connect", &connect);
  all &= Bind(module_, "sa_transact", &transact);
  all &= Bind(module_, "sa_prepare", &prepare);
  all &= Bind(module_, "sa_unprepare", &unprepare);
  all &= Bind(module_, "sa_declare", &declare);
  all &= Bind(module_, "sa_open", &open);
  all &= Bind(module_, "sa_close", &close);
  all &= Bind(module_, "sa_curschange", &curschange);
  all &= Bind(module_, "sa_fillda", &fillda);
  all &= Bind(module_, "sa_freefilledda", &freefilledda);
  all &= Bind(module_, "sa_exec", &exec);
  all &= Bind(module_, "sa_execimm", &execimm);
  all &= Bind(module_, "sa_describe", &describe);
  all &= Bind(module_, "sa_getdata", &getdata);
  all &= Bind(module_, "sa_set", &set);
  all &= Bind(module_, "sa_cancel_request", &cancel_request);
  all &= Bind(module_, "sa_getidentity", &getidentity);
  all &= Bind(module_, "sa_resume", &resume);
  ok_ = all;
}

BridgeModule::~BridgeModule() {
  if (module_ != nullptr) dlclose(module_);
}

std::string BuiltBridgePath() { return std::string(GW_BIN_DIR) + "/libsabridge80.so"; }

std::string CopyBridgeInto(const std::string& folder) {
  std::string copy = folder + "/libsabridge80.so";
  std::filesystem::copy_file(BuiltBridgePath(), copy);
  return copy;
}

}  // namespace sabridge_test
