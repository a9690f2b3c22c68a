/*
 * Removes trees by open descriptor rather than by full path: each step opens one name relative to
 * the folder already held and refuses a link, so a link swapped in during the walk does not
 * redirect it. RemoveFolderTree checks the path as text, descends from within to the target's
 * parent, then has RemoveContents empty the target depth first before its own entry goes. CopyFile
 * reads the source whole into memory and leaves the replacement to WriteFile.
 */
#include "platform/file_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/unique_fd.h"

namespace plat {

namespace {

// Applied as a mask, so a source of mode 04775 gives a copy of 0755, and 0664 gives 0644.
constexpr mode_t kCopiedPermissions = 0755;
// Deeper trees are refused rather than walked with one descriptor a level.
constexpr int kMaxDepth = 64;

bool Fail(uint32_t code, int err) {
  errno = err;
  return FailWith(code);
}

bool FailErrno(int err) {
  errno = err;
  return FailWithErrno(err);
}

std::string WithoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The parts of `path` below `within`; false when it is not strictly below
// or names "." or "..".
bool PartsBelow(const std::string& within, const std::string& path,
                std::vector<std::string>* parts) {
  const std::string root = WithoutTrailingSlashes(within);
  const std::string target = WithoutTrailingSlashes(path);
  if (root.empty() || root[0] != '/') return false;
  // The closing slash keeps siblings out: with /srv/app as root, /srv/application does not start
  // with /srv/app/.
  const std::string prefix = root == "/" ? root : root + "/";
  if (target.size() <= prefix.size() || target.compare(0, prefix.size(), prefix) != 0)
    return false;
  size_t start = prefix.size();
  while (start <= target.size()) {
    size_t slash = target.find('/', start);
    if (slash == std::string::npos) slash = target.size();
    const std::string part = target.substr(start, slash - start);
    // A doubled slash gives an empty part, so /srv/app//x is refused rather than tidied.
    if (part.empty() || part == "." || part == "..") return false;
    parts->push_back(part);
    start = slash + 1;
  }
  return !parts->empty();
}

UniqueFd OpenFolderAt(int parent, const std::string& name) {
  return UniqueFd(openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Removes everything inside the open folder `folder`.
bool RemoveContents(int folder, int depth) {
  // The target itself is depth 0, so a folder 64 levels below it is still emptied and one at 65 is
  // refused, even when empty.
  if (depth > kMaxDepth) return Fail(ERROR_ACCESS_DENIED, ELOOP);
  // closedir also closes the descriptor behind the listing; the duplicate takes that, and folder
  // stays open for the calls by name below.
  const int listing = dup(folder);
  if (listing < 0) return FailErrno(errno);
  DIR* dir = fdopendir(listing);
  if (!dir) {
    const int err = errno;
    close(listing);
    return FailErrno(err);
  }
  // Names are gathered first because removing entries during readdir can affect what it returns;
  // it also lets the listing close before the recursion.
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  for (const std::string& name : names) {
    struct stat st;
    // Not following makes a link to a folder count as a non-folder, so it goes to the plain
    // unlinkat.
    if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return FailErrno(errno);
    if (S_ISDIR(st.st_mode)) {
      UniqueFd sub = OpenFolderAt(folder, name);
      if (!sub.valid()) return FailErrno(errno);
      if (!RemoveContents(sub.get(), depth + 1)) return false;
      if (unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0) return FailErrno(errno);
    } else if (unlinkat(folder, name.c_str(), 0) != 0) {
      return FailErrno(errno);
    }
  }
  return true;
}

}  // namespace

PathKind KindOf(const std::string& path) {
  struct stat st;
  if (path.empty() || lstat(path.c_str(), &st) != 0) return PathKind::kNone;
  if (S_ISLNK(st.st_mode)) return PathKind::kLink;
  if (S_ISDIR(st.st_mode)) return PathKind::kFolder;
  if (S_ISREG(st.st_mode)) return PathKind::kFile;
  return PathKind::kOther;
}

bool CopyFile(const std::string& source, const std::string& target) {
  // The type is known only after opening, and without O_NONBLOCK a fifo would block here until a
  // writer came.
  UniqueFd in(open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!in.valid()) return errno == ELOOP ? Fail(ERROR_ACCESS_DENIED, ELOOP) : FailErrno(errno);
  struct stat st;
  if (fstat(in.get(), &st) != 0) return FailErrno(errno);
  if (!S_ISREG(st.st_mode)) return Fail(ERROR_ACCESS_DENIED, EINVAL);
  std::string content;
  if (!ReadAll(in, &content)) return false;
  return WriteFile(target, content, st.st_mode & kCopiedPermissions, FileWrite::kAtomic);
}

bool RemoveFolderTree(const std::string& within, const std::string& path) {
  std::vector<std::string> parts;
  if (!PartsBelow(within, path, &parts)) return Fail(ERROR_INVALID_PARAMETER, EINVAL);
  UniqueFd parent(open(within.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent.valid()) return FailErrno(errno);
  const std::string last = parts.back();
  // A folder is removed through its parent, so the descent stops one short: for a/b below within,
  // only a is opened here.
  parts.pop_back();
  struct stat st;
  for (const std::string& part : parts) {
    // Looked at before opening because O_DIRECTORY with O_NOFOLLOW can report a link as ENOTDIR,
    // which would hide the reason.
    if (fstatat(parent.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
      return Fail(ERROR_ACCESS_DENIED, ELOOP);
    UniqueFd next = OpenFolderAt(parent.get(), part);
    if (!next.valid()) return errno == ELOOP ? Fail(ERROR_ACCESS_DENIED, ELOOP) : FailErrno(errno);
    parent = std::move(next);
  }
  if (fstatat(parent.get(), last.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return Fail(ERROR_PATH_NOT_FOUND, errno);
  if (S_ISLNK(st.st_mode)) return Fail(ERROR_ACCESS_DENIED, ELOOP);
  if (!S_ISDIR(st.st_mode)) return Fail(ERROR_DIRECTORY, ENOTDIR);
  UniqueFd folder = OpenFolderAt(parent.get(), last);
  if (!folder.valid()) return FailErrno(errno);
  if (!RemoveContents(folder.get(), 0)) return false;
  // Succeeds only on an empty folder, so an entry added since the listing makes the call fail
  // here.
  if (unlinkat(parent.get(), last.c_str(), AT_REMOVEDIR) != 0) return FailErrno(errno);
  return true;
}

}  // namespace plat
