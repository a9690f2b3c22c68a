// A shared-memory folder for one test: GW_SHM_ROOT names a fresh folder in
// /dev/shm while the object lives, and the folder goes with its contents
// afterwards. The folder has mode 01777 (like /dev/shm itself), so that a
// program the test runs as another user can make objects there too.
#pragma once

#include <memory>
#include <string>

#include "testing/TempDir.h"

namespace testing_gw {

class SharedMemoryRoot {
 public:
  SharedMemoryRoot();
  ~SharedMemoryRoot();
  SharedMemoryRoot(const SharedMemoryRoot&) = delete;
  SharedMemoryRoot& operator=(const SharedMemoryRoot&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  std::unique_ptr<ScopedEnv> env_;
};

}  // namespace testing_gw
