// OutputDebugString: a trace line a program hands to a debugger.
//
// Windows passes the text to an attached debugger and drops it when none
// listens. Here standard error stands in for the debugger: the text goes
// there as one line, "[debug <pid>] <text>", while the environment variable
// GW_DEBUG_OUTPUT is "1" at the time of the call, and nowhere otherwise.
// Services started by the service manager get a fixed environment without
// it, as a service on Windows has no debugger attached.
//
// Any thread. Each line is one write, so lines of several threads never
// mix. Never fails and never throws.
#pragma once

#include <string_view>

namespace plat {

inline constexpr char kDebugOutputVariable[] = "GW_DEBUG_OUTPUT";

void OutputDebugString(std::string_view text) noexcept;

}  // namespace plat
