/*
 * Opens the key for reading, then queries the value; an error of either step, whatever its code,
 * gives "(missing)", so a refused access looks like an absent key.
 */
#include "testing/ClassesRoot.h"

#include "platform/registry.h"
#include "platform/unique_hkey.h"

namespace testing_gw {

std::string ClassesRootValue(const std::string& key, const std::string& name) {
  plat::UniqueHkey handle;
  if (plat::RegOpenKeyEx(plat::HKEY_CLASSES_ROOT, key, plat::KEY_READ, handle.Put()) != plat::ERROR_SUCCESS) {
    return "(missing)";
  }
  std::string value;
  const uint32_t err = plat::RegQueryString(handle.get(), name, &value);
  return err == plat::ERROR_SUCCESS ? value : "(missing)";
}

}  // namespace testing_gw
