// The table of open registry keys; used only by registry_posix.cpp.
//
// A handle stands for one key of one hive, with its own connection and the
// access it was opened with. Handle values stay below the hive handles and
// are not reused while open. Safe to use from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "platform/registry.h"
#include "vcl/Mutex.h"

namespace plat::reg {

class HiveDb;

struct OpenKey {
  HKEY hive;
  std::shared_ptr<HiveDb> db;
  int64_t id;
  uint32_t access;
};

class HandleTable {
 public:
  // A new handle for `key`.
  HKEY Add(OpenKey key);

  // The key `key` stands for; nullptr when it is not an open handle. The key
  // stays valid after a Remove().
  std::shared_ptr<OpenKey> Find(HKEY key);

  // False when `key` is not an open handle.
  bool Remove(HKEY key);

 private:
  vcl::Mutex mu_;
  uint32_t next_ GUARDED_BY(mu_) = 0;
  std::unordered_map<uint32_t, std::shared_ptr<OpenKey>> keys_ GUARDED_BY(mu_);
};

// The process's one table.
HandleTable& Handles();

}  // namespace plat::reg
