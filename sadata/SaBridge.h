// The bridge library of a server generation, loaded at run time and bound
// by name: the only way the components reach the database.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/library.h"
#include "sabridge/sabridge.h"
#include "sadata/SaCommon.h"

// The loaded bridge: its module (one load, freed with the record) and one
// entry per export.
struct TSaBridge {
  plat::UniqueModule Module;
  decltype(&::sa_init_dll) sa_init_dll = nullptr;
  decltype(&::sa_getsqlcount) sa_getsqlcount = nullptr;
  decltype(&::sa_fetch) sa_fetch = nullptr;
  decltype(&::sa_getlasterror) sa_getlasterror = nullptr;
  decltype(&::sa_getdebmsg) sa_getdebmsg = nullptr;
  decltype(&::sa_connect) sa_connect = nullptr;
  decltype(&::sa_transact) sa_transact = nullptr;
  decltype(&::sa_prepare) sa_prepare = nullptr;
  decltype(&::sa_unprepare) sa_unprepare = nullptr;
  decltype(&::sa_declare) sa_declare = nullptr;
  decltype(&::sa_open) sa_open = nullptr;
  decltype(&::sa_close) sa_close = nullptr;
  decltype(&::sa_curschange) sa_curschange = nullptr;
  decltype(&::sa_fillda) sa_fillda = nullptr;
  decltype(&::sa_freefilledda) sa_freefilledda = nullptr;
  decltype(&::sa_exec) sa_exec = nullptr;
  decltype(&::sa_execimm) sa_execimm = nullptr;
  decltype(&::sa_describe) sa_describe = nullptr;
  decltype(&::sa_getdata) sa_getdata = nullptr;
  decltype(&::sa_set) sa_set = nullptr;
  decltype(&::sa_cancel_request) sa_cancel_request = nullptr;
  decltype(&::sa_getidentity) sa_getidentity = nullptr;
  decltype(&::sa_resume) sa_resume = nullptr;
};

// The bridge library's file of each generation ("libsabridge80.so").
std::string SaBridgeFileName(TSaVersion version);

// Loads `file_name` by its bare name (beside the program, then through the
// system's search), else from `folder` (ends with a separator, or empty),
// binds all 23 exports and initialises the bridge with
// sa_init_dll(-1, folder), which finds the client library. 0 and `bridge`
// set; -3 when the library cannot be loaded or lacks an export; else what
// sa_init_dll answered. Nothing stays loaded on failure; `failure`, when
// given, then says what was looked at: the loader's message for each place
// tried ("not loaded: ..."), the library and the entry it lacks, or the
// library and the folder its sa_init_dll was given.
int32_t LoadBridge(const std::string& file_name, const std::string& folder,
                   std::unique_ptr<TSaBridge>& bridge, std::string* failure = nullptr);
// Undoes LoadBridge: sa_init_dll(0, nullptr), whatever it answers, then
// frees the library. Nothing for an empty `bridge`.
void UnloadBridge(std::unique_ptr<TSaBridge>& bridge);
