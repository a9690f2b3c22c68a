// Whether the files the service manager acts on can only have been put
// there by root or by the user it runs as; used only by the service manager.
//
// A registered command runs as whoever starts it, root included, so the
// database root, the service's folder and its record must not be open to
// anybody else: each must be owned by root or by this process's effective
// user and not writable by group or others. Each check names the path and
// what is wrong with it in `*problem`.
#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/unique_fd.h"

namespace plat::scm {

// The check on a file's or folder's status.
bool OwnedSafely(const struct stat& st, const std::string& path, std::string* problem);

// Opens the folder `path` (read-only, close-on-exec) and checks it; nothing
// held with `*problem` set (and errno EACCES when the check failed).
UniqueFd OpenTrustedFolder(const std::string& path, std::string* problem);

// Opens `name` inside the checked folder `dir` without following a symbolic
// link, with `flags` added, and checks it; `path` is its full path for the
// message. Nothing held with `*problem` set (and errno EACCES when the check
// failed, ELOOP for a link).
UniqueFd OpenTrustedAt(const UniqueFd& dir, const char* name, int flags, const std::string& path,
                       std::string* problem);

// The program file root is about to run: owned by root and not writable by
// group or others. Always true for other users, who run only what they may
// run anyway.
bool ProgramSafeToRun(const std::string& path, std::string* problem);

}  // namespace plat::scm
