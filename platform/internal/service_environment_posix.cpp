/*
 * Builds a service's environment from nothing, so no variable of the caller slips in unlisted.
 * Shared settings come first, then fixed values, the account's identity and the dispatcher's name
 * and token. The account is looked up afresh on each call.
 */
#include "platform/internal/service_environment.h"

#include <pwd.h>
#include <unistd.h>

#include "platform/environment.h"
#include "platform/internal/service_database.h"

namespace plat::scm {

namespace {

struct Account {
  std::string name;
  std::string home = "/";
};

// The account of this process's effective user; the service runs as it.
Account ThisAccount() {
  // An account without a passwd entry keeps its numeric user id as name and "/" as home.
  Account account;
  account.name = std::to_string(geteuid());
  std::vector<char> buffer(16384);
  passwd entry;
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
    account.name = entry.pw_name;
    if (entry.pw_dir && *entry.pw_dir) account.home = entry.pw_dir;
  }
  return account;
}

}  // namespace

std::vector<std::string> ServiceEnvironment(const std::string& root, const std::string& name,
                                            const std::string& token) {
  std::vector<std::string> env;
  for (const SharedSetting* setting : kSharedSettings) {
    // The service must use the database it was started from, even if this process's own setting
    // resolves to another.
    std::string value = setting == &kServiceRootSetting ? root : SettingValue(*setting);
    env.push_back(std::string(setting->variable) + "=" + value);
  }
  Account account = ThisAccount();
  env.push_back(std::string("PATH=") + kServiceSearchPath);
  env.push_back("LANG=C.UTF-8");
  env.push_back("HOME=" + account.home);
  env.push_back("USER=" + account.name);
  env.push_back("LOGNAME=" + account.name);
  env.push_back(std::string(kServiceNameVariable) + "=" + name);
  env.push_back(std::string(kStartTokenVariable) + "=" + token);
  return env;
}

}  // namespace plat::scm
