// Where pipe sockets live; used only by the named pipe code.
//
// The run folder is named by the environment variable GW_PIPE_ROOT (default
// /run/dorvik-gw/pipes), read at every call. The socket path of a pipe path
// is PipeSocketPath (platform/named_pipe.h), defined beside PipeRoot.
#pragma once

#include <string>

namespace plat::pipe {

// The run folder holding the pipe sockets.
std::string PipeRoot();

}  // namespace plat::pipe
