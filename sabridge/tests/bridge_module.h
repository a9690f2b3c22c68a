// The built bridge library, loaded and bound by name the way the data
// components bind it.
#pragma once

#include <string>

#include "platform/library.h"
#include "sabridge/sabridge.h"

namespace sabridge_test {

class BridgeModule {
 public:
  // Loads the library at `path`; ok() tells whether it loaded with all 23.
  explicit BridgeModule(const std::string& path);
  BridgeModule(const BridgeModule&) = delete;
  BridgeModule& operator=(const BridgeModule&) = delete;

  bool ok() const { return ok_; }
  plat::HMODULE module() const { return module_.get(); }

  decltype(&::sa_init_dll) init_dll = nullptr;
  decltype(&::sa_getsqlcount) getsqlcount = nullptr;
  decltype(&::sa_fetch) fetch = nullptr;
  decltype(&::sa_getlasterror) getlasterror = nullptr;
  decltype(&::sa_getdebmsg) getdebmsg = nullptr;
  decltype(&::sa_connect) connect = nullptr;
  decltype(&::sa_transact) transact = nullptr;
  decltype(&::sa_prepare) prepare = nullptr;
  decltype(&::sa_unprepare) unprepare = nullptr;
  decltype(&::sa_declare) declare = nullptr;
  decltype(&::sa_open) open = nullptr;
  decltype(&::sa_close) close = nullptr;
  decltype(&::sa_curschange) curschange = nullptr;
  decltype(&::sa_fillda) fillda = nullptr;
  decltype(&::sa_freefilledda) freefilledda = nullptr;
  decltype(&::sa_exec) exec = nullptr;
  decltype(&::sa_execimm) execimm = nullptr;
  decltype(&::sa_describe) describe = nullptr;
  decltype(&::sa_getdata) getdata = nullptr;
  decltype(&::sa_set) set = nullptr;
  decltype(&::sa_cancel_request) cancel_request = nullptr;
  decltype(&::sa_getidentity) getidentity = nullptr;
  decltype(&::sa_resume) resume = nullptr;

 private:
  plat::UniqueModule module_;
  bool ok_ = false;
};

// The bridge as built, in the programs' folder.
std::string BuiltBridgePath();
// Copies the built bridge into `folder`; returns the copy's path.
std::string CopyBridgeInto(const std::string& folder);

}  // namespace sabridge_test
