#include "platform/folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/last_error.h"

namespace plat {

namespace {

bool FailErrno(int err) {
  errno = err;
  return FailWithErrno(err);
}

// Makes one folder with exactly `mode`; false with errno set (EEXIST when
// anything stands there).
bool MakeOne(const std::string& path, uint32_t mode) {
  if (mkdir(path.c_str(), static_cast<mode_t>(mode)) != 0) return false;
  // mkdir's mode is narrowed by the umask; the folder is new and ours, so
  // only we can have it at this moment.
  return chmod(path.c_str(), static_cast<mode_t>(mode)) == 0;
}

}  // namespace

bool MakeFolders(const std::string& path, uint32_t mode) {
  if (path.empty()) return FailErrno(ENOENT);
  for (size_t end = path.find('/', 1); end != std::string::npos; end = path.find('/', end + 1)) {
    if (!MakeOne(path.substr(0, end), mode) && errno != EEXIST) return FailErrno(errno);
  }
  if (!MakeOne(path, mode) && errno != EEXIST) return FailErrno(errno);
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return FailErrno(errno);
  if (!S_ISDIR(st.st_mode)) return FailErrno(ENOTDIR);
  return true;
}

bool MakeFolder(const std::string& path, uint32_t mode) {
  if (MakeOne(path, mode)) return true;
  return FailErrno(errno);
}

bool ListFolder(const std::string& path, std::vector<std::string>* names) {
  names->clear();
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return FailErrno(errno);
  errno = 0;
  while (const dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names->emplace_back(entry->d_name);
  }
  const int err = errno;
  closedir(dir);
  if (err != 0) return FailErrno(err);
  std::sort(names->begin(), names->end());
  return true;
}

FolderLock::FolderLock(const std::string& folder)
    : fd_(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (!fd_.valid()) {
    FailErrno(errno);
    return;
  }
  int rc;
  while ((rc = flock(fd_.get(), LOCK_EX)) != 0 && errno == EINTR) {
  }
  if (rc != 0) {
    FailErrno(errno);
    return;
  }
  locked_ = true;
}

FolderLock::~FolderLock() = default;  // closing the descriptor releases the lock

}  // namespace plat
