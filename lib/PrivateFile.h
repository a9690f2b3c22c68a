// Files that may hold customer data (dumps, mail copies, logs) are readable
// by the owner and the group only, and so are the folders made for them.
#pragma once

#include <string>

// Writes `content` to `path`, replacing the file. A new file gets mode
// 0640 (whatever the umask); an existing one is narrowed to 0640 when it
// allows more. Raises EInOutError with the system's reason on failure.
void WritePrivateFile(const std::string& path, const std::string& content);

// Makes the folder `path` (a dump or log folder) and its missing parents,
// each made 0750 whatever the umask; folders that exist already keep their
// mode (an operator may have set it). True when `path` is a folder
// afterwards; false with the thread's last error and errno set.
bool MakePrivateFolders(const std::string& path);
