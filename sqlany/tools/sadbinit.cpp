// sadbinit: creates a database file with its first user.
//
//   sadbinit [--password-env VAR] [--no-blank-padding] FILE USER
//
// The password comes from the environment variable VAR, or SADB_PASSWORD
// when no --password-env is given; never from the command line, where
// other users could read it. An existing FILE is never overwritten.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sqlany/database_file.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: sadbinit [--password-env VAR] [--no-blank-padding] FILE USER\n"
               "  the password is read from the environment variable VAR "
               "(default SADB_PASSWORD)\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string password_env = "SADB_PASSWORD";
  sqlany::DatabaseOptions options;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--password-env" && i + 1 < argc) {
      password_env = argv[++i];
    } else if (arg == "--no-blank-padding") {
      options.blank_padding = false;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return Usage();
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 2) return Usage();
  const char* password = std::getenv(password_env.c_str());
  if (!password || !*password) {
    std::fprintf(stderr, "sadbinit: environment variable %s holds no password\n",
                 password_env.c_str());
    return 1;
  }
  sqlany::Status s = sqlany::CreateDatabase(positional[0], positional[1], password, options);
  if (!s.ok()) {
    std::fprintf(stderr, "sadbinit: %s\n", s.text.c_str());
    return 1;
  }
  std::printf("created %s with user %s\n", positional[0].c_str(), positional[1].c_str());
  return 0;
}
