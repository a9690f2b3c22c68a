// Peak memory of one case, measured in a process of its own so that no case
// sees what another allocated: the benchmark starts itself again with
// --probe, the child runs the case once and prints its resident set just
// before the case and its peak (VmHWM, reset to the current size through
// /proc/self/clear_refs just before the case where the kernel allows it).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace bench {

struct MemoryUse {
  long before_kb = -1;  // resident set right before the case
  long peak_kb = -1;    // peak resident set of the process while it ran
  std::string output;   // all the child printed, for cases that print more
};

// This process's resident set now and its peak so far (since the probe's
// reset), in kB; -1 when they cannot be read.
long ResidentKb();
long PeakKb();

// In the child: runs the case and prints its MemoryUse on standard output.
void ProbeThisProcess(const std::function<void()>& run_case);

// In the parent: starts this program with args and reads what the child
// printed; -1 fields when the child failed.
MemoryUse ProbeInChild(const std::vector<std::string>& args);

}  // namespace bench
