// What the timing benchmarks share: millisecond clocks, the median
// of their rounds, and the reading of their "--name=value" flags.
#pragma once

#include <functional>
#include <vector>

namespace bench {

// Milliseconds on the steady clock.
double NowMs();
// Milliseconds of this thread's own CPU time, which a machine busy with
// other work disturbs far less than the wall clock.
double ThreadCpuMs();
// The milliseconds `work` takes once.
double Timed(const std::function<void()>& work);
double Median(std::vector<double> values);
// The value of `arg` when it is `flag` ("--rows=") followed by it; nullptr
// for another argument.
const char* FlagValue(const char* arg, const char* flag);

}  // namespace bench
