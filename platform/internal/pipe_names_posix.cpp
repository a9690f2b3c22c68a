/*
 * Turns a Windows pipe path into the path of a Unix socket under the run folder: the name is cut
 * out, checked, lower-cased and joined to the root. A path that fails a check gives an empty
 * string with ERROR_INVALID_NAME set.
 */
#include "platform/internal/pipe_names.h"

#include "platform/environment.h"

#include <sys/un.h>


#include "platform/last_error.h"
#include "platform/named_pipe.h"
#include "vcl/StrConv.h"

namespace plat {

namespace {

// NAME out of "\\.\pipe\NAME"; "" when the path has another shape.
std::string PipeName(const std::string& pipe_path) {
  if (pipe_path.rfind("\\\\", 0) != 0) return "";
  // For "\\.\pipe\Gate" server_end is 3 and kind_end is 8, so the name starts at index 9.
  const size_t server_end = pipe_path.find('\\', 2);
  if (server_end == std::string::npos) return "";
  const size_t kind_end = pipe_path.find('\\', server_end + 1);
  if (kind_end == std::string::npos) return "";
  const std::string server = pipe_path.substr(2, server_end - 2);
  const std::string kind = pipe_path.substr(server_end + 1, kind_end - server_end - 1);
  if (server != "." || !vcl::SameText(kind, "pipe")) return "";
  return pipe_path.substr(kind_end + 1);
}

bool NameAllowed(const std::string& name) {
  // The explicit length 3 keeps the NUL in the set of refused characters.
  return !name.empty() && name != "." && name.find_first_of(std::string("/\\\0", 3)) == std::string::npos &&
         name.find("..") == std::string::npos;
}

}  // namespace

namespace pipe {

std::string PipeRoot() { return SettingValue(kPipeRootSetting); }

}  // namespace pipe

std::string PipeSocketPath(const std::string& pipe_path) {
  const std::string name = PipeName(pipe_path);
  if (!NameAllowed(name)) {
    SetLastError(ERROR_INVALID_NAME);
    return "";
  }
  // Lower-casing lets names that differ only in case meet at one socket.
  const std::string socket_path = pipe::PipeRoot() + "/" + vcl::LowerCase(name);
  // sun_path must also hold the terminating NUL, hence >=.
  if (socket_path.size() >= sizeof(sockaddr_un::sun_path)) {
    SetLastError(ERROR_INVALID_NAME);
    return "";
  }
  return socket_path;
}

}  // namespace plat
