/*
 * Ties a fresh folder to an environment variable, which is put back before the folder is deleted.
 */
#include "testing/SharedMemoryRoot.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace testing_gw {

SharedMemoryRoot::SharedMemoryRoot() {
  std::string templ = "/dev/shm/gwtest.XXXXXX";
  // mkdtemp creates the folder for its owner alone; chmod, unlike mkdir, ignores the umask.
  if (!mkdtemp(templ.data()) || chmod(templ.c_str(), 01777) != 0) {
    throw std::runtime_error("cannot make a folder in /dev/shm");
  }
  path_ = templ;
  env_ = std::make_unique<ScopedEnv>("GW_SHM_ROOT", path_);
}

SharedMemoryRoot::~SharedMemoryRoot() {
  env_.reset();
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace testing_gw
