#include "platform/environment.h"

#include <cstdlib>

namespace plat {

std::string EnvOr(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

}  // namespace plat
