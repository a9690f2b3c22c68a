// What registration left in HKEY_CLASSES_ROOT, for the tests of COM server
// libraries.
#pragma once

#include <string>

namespace testing_gw {

// The text value `name` ("" for the default value) of HKCR\`key` in the
// registry store of GW_REGISTRY_ROOT; "(missing)" when the key or the value
// is not there.
std::string ClassesRootValue(const std::string& key, const std::string& name = "");

}  // namespace testing_gw
