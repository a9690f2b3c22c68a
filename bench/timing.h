// What the plain timing benchmarks share: a millisecond clock, the median
// of their rounds, and the reading of their "--name=value" flags.
#pragma once

#include <functional>
#include <vector>

namespace bench {

// Milliseconds on the steady clock.
double NowMs();
// The milliseconds `work` takes once.
double Timed(const std::function<void()>& work);
double Median(std::vector<double> values);
// The value of `arg` when it is `flag` ("--rows=") followed by it; nullptr
// for another argument.
const char* FlagValue(const char* arg, const char* flag);

}  // namespace bench
