// Folders with exact modes, and a lock on a folder shared by processes.
//
// A folder made here gets exactly the mode asked for: the process's umask
// does not narrow it. A failing call returns false with the thread's last
// error set (platform/last_error.h) and errno left as the system set it, for
// callers that report the system's own text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace plat {

// Makes the folder `path` and its missing parents, each made with exactly
// `mode`. Folders that exist already, `path` itself or a parent, are left as
// they are, whatever their mode. True when `path` is a folder afterwards.
// ERROR_PATH_NOT_FOUND when something other than a folder stands at `path`
// or at a parent; ERROR_ACCESS_DENIED when a folder may not be made there;
// other system errors as Win32ErrorFromErrno maps them.
bool MakeFolders(const std::string& path, uint32_t mode);

// Makes the one folder `path`, whose parent must exist, with exactly `mode`.
// ERROR_ALREADY_EXISTS when anything stands at `path` already;
// ERROR_FILE_NOT_FOUND when the parent is missing.
bool MakeFolder(const std::string& path, uint32_t mode);

// The names of the entries of the folder `path`, "." and ".." left out, in
// byte order. ERROR_FILE_NOT_FOUND when `path` is missing,
// ERROR_PATH_NOT_FOUND when it is no folder.
bool ListFolder(const std::string& path, std::vector<std::string>* names);

// An exclusive lock on a folder (flock), shared by every process that locks
// the same folder this way, held for the object's life. The constructor waits
// until it has the lock. Two FolderLocks on one folder exclude each other
// within one process too, so a thread must not take a second one on a folder
// it holds already.
class FolderLock {
 public:
  explicit FolderLock(const std::string& folder);
  ~FolderLock();  // releases the lock
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // False when the folder could not be opened or locked; the thread's last
  // error and errno then say why.
  bool locked() const { return locked_; }

 private:
  UniqueFd fd_;
  bool locked_ = false;
};

}  // namespace plat
