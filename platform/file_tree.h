// Looking at paths without following links, copying one file, and removing
// a folder with everything in it, natively (never through a shell).
//
// These serve an installer that lays program folders under a root it is
// given and removes them again: removal stays strictly inside a folder the
// caller names and never follows a symbolic link, so a link planted in a
// tree (or standing in for the tree) can never make it delete anything
// elsewhere. Failing calls return false with the thread's last error
// (platform/last_error.h) and errno left as the system set it.
#pragma once

#include <string>

namespace plat {

enum class PathKind { kNone, kFolder, kFile, kLink, kOther };

// What stands at `path`, a symbolic link reported as kLink (not followed);
// kNone when nothing does or it cannot be looked at.
PathKind KindOf(const std::string& path);

// Copies the regular file `source` to `target`, replacing whatever file or
// link stands there (never writing through a link). The target gets the
// source's permission bits without set-id, sticky, group or other write
// bits, and appears whole or not at all (written beside it, then renamed).
// ERROR_FILE_NOT_FOUND when `source` is missing; ERROR_ACCESS_DENIED when
// it is a symbolic link, not a regular file, or may not be read; other
// errors as files.h reports them.
bool CopyFile(const std::string& source, const std::string& target);

// Removes the folder `path` with everything in it. `within` is an absolute
// folder and `path` must lie strictly below it, written without "." or ".."
// parts: the empty path, "/", `within` itself and anything outside it are
// refused with ERROR_INVALID_PARAMETER. `within` itself may be reached
// through links; below it, nothing is followed: when `path` or a folder
// between `within` and `path` is a symbolic link the call refuses with
// ERROR_ACCESS_DENIED; links inside the tree are removed as links, their
// targets left alone. ERROR_PATH_NOT_FOUND when nothing stands at `path`,
// ERROR_DIRECTORY when something other than a folder does. A failure in the
// middle leaves what was not removed yet.
bool RemoveFolderTree(const std::string& within, const std::string& path);

}  // namespace plat
