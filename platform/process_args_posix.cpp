/*
 * Keeps the arguments of main() and an optional path override in globals guarded by one mutex, and
 * hands out copies of them. The real program path is read from /proc on first need and cached.
 */
#include "platform/process_args.h"

#include <unistd.h>

#include <climits>
#include <vector>

#include "vcl/Mutex.h"

namespace plat {

namespace {
vcl::Mutex g_mutex;
std::vector<std::string> g_args GUARDED_BY(g_mutex);
std::string g_program_override GUARDED_BY(g_mutex);

std::string ReadSelfExe() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  // readlink writes no terminating NUL, so the string is built from the returned length.
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}
}  // namespace

void SetProcessArgs(int argc, char** argv) {
  vcl::MutexLock lock(g_mutex);
  g_args.clear();
  // argv[0] is skipped, so argument 1 sits at g_args[0].
  for (int i = 1; i < argc; ++i) g_args.emplace_back(argv[i] ? argv[i] : "");
}

int ParamCount() {
  vcl::MutexLock lock(g_mutex);
  return static_cast<int>(g_args.size());
}

std::string ParamStr(int index) {
  // ProgramPath() locks g_mutex itself, so it is called before the lock is taken here.
  if (index == 0) return ProgramPath();
  vcl::MutexLock lock(g_mutex);
  if (index < 0 || index > static_cast<int>(g_args.size())) return std::string();
  return g_args[static_cast<size_t>(index - 1)];
}

std::string ProgramPath() {
  {
    vcl::MutexLock lock(g_mutex);
    if (!g_program_override.empty()) return g_program_override;
  }
  static const std::string self = ReadSelfExe();
  return self;
}

void SetProgramPath(const std::string& path) {
  vcl::MutexLock lock(g_mutex);
  g_program_override = path;
}

uint32_t GetCurrentProcessId() { return static_cast<uint32_t>(getpid()); }

}  // namespace plat
