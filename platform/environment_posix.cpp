/*
 * Resolves a setting in two steps: the variable or its fallback, then, for a folder, an absolute
 * path built from text alone, without asking whether anything stands there.
 */
#include "platform/environment.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace plat {

std::string EnvOr(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value && *value ? value : fallback;
}

std::string AbsolutePath(const std::string& path) {
  if (path.empty()) return path;
  std::string joined = path;
  if (path[0] != '/') {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return "";
    joined = std::string(cwd) + "/" + path;
  }
  std::string out;
  size_t start = 0;
  while (start <= joined.size()) {
    size_t slash = joined.find('/', start);
    if (slash == std::string::npos) slash = joined.size();
    std::string part = joined.substr(start, slash - start);
    // Empty and "." parts drop out, so /srv/./a//b/ becomes /srv/a/b.
    if (!part.empty() && part != ".") out += "/" + part;
    start = slash + 1;
  }
  // A path such as /./ leaves no parts and means the root.
  return out.empty() ? "/" : out;
}

std::string SettingValue(const SharedSetting& setting) {
  std::string value = EnvOr(setting.variable, setting.fallback);
  return setting.is_folder ? AbsolutePath(value) : value;
}

}  // namespace plat
