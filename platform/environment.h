// Settings the layers take from the environment.
#pragma once

#include <string>

namespace plat {

// The value of environment variable `name`, or `fallback` when it is unset
// or empty.
std::string EnvOr(const char* name, const char* fallback);

}  // namespace plat
