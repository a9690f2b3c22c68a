/*
 * Measures a case's memory from the kernel's figures for the process. The child prints them as a
 * "memory" line, and the parent, which started it from the same executable, finds that line in the
 * captured output.
 */
#include "bench/peak_memory.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "testing/Process.h"

namespace bench {
namespace {

// A "Vm...:   123 kB" line of /proc/self/status, in kB.
long StatusKb(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  size_t n = std::strlen(field);
  while (std::getline(status, line)) {
    // The colon has to follow at once, so a longer field name that begins the same way does not
    // match.
    if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
      return std::stol(line.substr(n + 1));
  }
  return -1;
}

void ResetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

}  // namespace

long ResidentKb() { return StatusKb("VmRSS"); }
long PeakKb() { return StatusKb("VmHWM"); }

void ProbeThisProcess(const std::function<void()>& run_case) {
  MemoryUse use;
  // Reset first, so the peak does not include what the process used before the case.
  ResetPeak();
  use.before_kb = ResidentKb();
  run_case();
  use.peak_kb = PeakKb();
  std::printf("memory %ld %ld\n", use.before_kb, use.peak_kb);
}

MemoryUse ProbeInChild(const std::vector<std::string>& args) {
  std::vector<std::string> argv{std::filesystem::read_symlink("/proc/self/exe").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  testing_gw::ProcessResult result = testing_gw::RunProcess(argv, 20 * 60 * 1000);
  MemoryUse use;
  use.output = result.out;
  std::istringstream out(result.out);
  std::string word;
  while (out >> word) {
    // Other words are skipped: "memory 5120 9216" gives before_kb 5120 and peak_kb 9216.
    if (word == "memory") out >> use.before_kb >> use.peak_kb;
  }
  if (result.exit_code != 0) {
    std::fprintf(stderr, "probe %s failed: %s\n", args.empty() ? "" : args[0].c_str(),
                 result.err.c_str());
    // A fresh object discards figures and output that a failed child had already printed.
    return MemoryUse{};
  }
  return use;
}

}  // namespace bench
