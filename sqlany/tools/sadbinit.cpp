// sadbinit: creates a database file with its first user.
//
//   sadbinit [--password-env VAR] [--no-blank-padding] FILE USER
//   sadbinit --help
//
// The password comes from the environment variable VAR, or SADB_PASSWORD
// when no --password-env is given; never from the command line, where
// other users could read it. An existing FILE is never overwritten.
// Anything starting with "-" is an option, never a FILE or USER: a file of
// such a name is given as "./-name".
//
// Exit codes: 0 the file was created; 1 it was not (no password in the
// variable, the file exists or cannot be made); 2 the command line is
// wrong (the usage goes to standard error). --help prints the usage to
// standard output and exits 0.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sqlany/engine/database_file.h"

namespace {

enum ExitCode { kOk = 0, kNotCreated = 1, kBadUsage = 2 };

constexpr char kUsage[] =
    "usage: sadbinit [--password-env VAR] [--no-blank-padding] FILE USER\n"
    "  the password is read from the environment variable VAR "
    "(default SADB_PASSWORD)\n"
    "  exit codes: 0 created, 1 not created, 2 wrong command line\n";

int BadUsage() {
  std::fputs(kUsage, stderr);
  return kBadUsage;
}

}  // namespace

int main(int argc, char** argv) {
  std::string password_env = "SADB_PASSWORD";
  sqlany::DatabaseOptions options;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return kOk;
    } else if (arg == "--password-env" && i + 1 < argc) {
      password_env = argv[++i];
    } else if (arg == "--no-blank-padding") {
      options.blank_padding = false;
    } else if (arg.empty() || arg[0] == '-') {
      return BadUsage();
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 2) return BadUsage();
  const char* password = std::getenv(password_env.c_str());
  if (!password || !*password) {
    std::fprintf(stderr, "sadbinit: environment variable %s holds no password\n",
                 password_env.c_str());
    return kNotCreated;
  }
  sqlany::Status s = sqlany::CreateDatabase(positional[0], positional[1], password, options);
  if (!s.ok()) {
    std::fprintf(stderr, "sadbinit: %s\n", s.text.c_str());
    return kNotCreated;
  }
  std::printf("created %s with user %s\n", positional[0].c_str(), positional[1].c_str());
  return kOk;
}
