// The library's one client log (LogFileu.h): made when the library is
// loaded, from the registry values LoggingLevel and LogPath read then, and
// freed with its "Closing LogFile" entry when the library is unloaded. It
// exists whether its file is open or not.
#pragma once

namespace koruclient {

class TLogMessage;

// The process's client log; null only when it could not even be made
// (memory exhausted at load), in which case nothing is logged.
TLogMessage* ClientLog();

}  // namespace koruclient
