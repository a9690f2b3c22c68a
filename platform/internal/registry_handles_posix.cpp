#include "platform/internal/registry_handles.h"

namespace plat::reg {

HKEY HandleTable::Add(OpenKey key) {
  vcl::MutexLock lock(mu_);
  // Handle values stay below the hive handles and are not reused while open.
  do {
    next_ = next_ >= 0x7fffffffu ? 1 : next_ + 1;
  } while (keys_.count(next_) != 0);
  keys_[next_] = std::make_shared<OpenKey>(std::move(key));
  return HKEY{next_};
}

std::shared_ptr<OpenKey> HandleTable::Find(HKEY key) {
  vcl::MutexLock lock(mu_);
  auto it = keys_.find(static_cast<uint32_t>(key));
  return it == keys_.end() ? nullptr : it->second;
}

bool HandleTable::Remove(HKEY key) {
  vcl::MutexLock lock(mu_);
  return keys_.erase(static_cast<uint32_t>(key)) != 0;
}

HandleTable& Handles() {
  static HandleTable table;
  return table;
}

}  // namespace plat::reg
