#include "testing/ClassesRoot.h"

#include "platform/registry.h"

namespace testing_gw {

std::string ClassesRootValue(const std::string& key, const std::string& name) {
  plat::HKEY handle;
  if (plat::RegOpenKeyEx(plat::HKEY_CLASSES_ROOT, key, plat::KEY_READ, &handle) != plat::ERROR_SUCCESS) {
    return "(missing)";
  }
  std::string value;
  const uint32_t err = plat::RegQueryString(handle, name, &value);
  plat::RegCloseKey(handle);
  return err == plat::ERROR_SUCCESS ? value : "(missing)";
}

}  // namespace testing_gw
