// Files that may hold customer data (dumps, mail copies) are readable by
// the owner and the group only.
#pragma once

#include <string>

// Writes `content` to `path`, replacing the file. A new file gets mode
// 0640 (whatever the umask); an existing one is narrowed to 0640 when it
// allows more. Raises EInOutError with the system's reason on failure.
void WritePrivateFile(const std::string& path, const std::string& content);
