// Files with exact modes: created, appended to, written whole and read whole.
//
// A mode given here is the mode a file made here gets: the process's umask
// does not narrow it (files holding customer data must not end up wider or
// narrower than the system decided). What happens to the mode of a file
// that exists already is said at each call.
//
// Every descriptor opened here is close-on-exec. A failing call returns false
// (or a UniqueFd that holds nothing) with the thread's last error set
// (platform/last_error.h: ERROR_FILE_NOT_FOUND when the folder is missing,
// ERROR_ACCESS_DENIED when the folder or file may not be written,
// ERROR_WRITE_FAULT when the disk is full, others as Win32ErrorFromErrno maps
// the system's error) and errno left as the system set it, for callers that
// report the system's own text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace plat {

// Creates the file `path`, which must not exist, with exactly `mode`, and
// opens it for reading and writing. ERROR_FILE_EXISTS when anything stands
// at `path`, a symbolic link included (it is never followed).
UniqueFd CreateNewFile(const std::string& path, uint32_t mode);

// Opens `path` for reading and writing, creating it with exactly `mode` when
// it is missing; an existing file is opened as it is (mode and content
// untouched).
UniqueFd OpenOrCreateFile(const std::string& path, uint32_t mode);

// Opens `path` for appending: every write goes to the end, also when other
// processes append too. A missing file is created with exactly `mode`; an
// existing one keeps its mode (an operator may have set it). With
// `write_through` a write returns only once its data is on the disk.
UniqueFd OpenAppendFile(const std::string& path, uint32_t mode, bool write_through);

// Opens the existing file `path` for reading and appending (every write
// goes to the end) and holds an exclusive lock (flock) on it for as long as
// the descriptor is open: the way a log is opened that other writers are
// denied. The lock is taken without waiting. It excludes every other holder
// that opens the file this way, in any process and through another
// descriptor of this process too; writers that take no lock are not
// stopped. Nothing is created: ERROR_FILE_NOT_FOUND when `path` is missing,
// ERROR_SHARING_VIOLATION when another holder has the lock.
UniqueFd OpenLockedFile(const std::string& path);

// How WriteFile replaces a file.
enum class FileWrite {
  // `path` is created or truncated and written where it is. A new file gets
  // exactly the mode; an existing one keeps its mode narrowed to it (bits
  // beyond the mode are cleared, none are added), since the content written
  // must not be readable more widely than the mode allows. A reader may see
  // the file half written; a failure may leave it so.
  kInPlace,
  // As kInPlace, holding the file's exclusive lock (as OpenLockedFile takes
  // it) while it truncates and writes: readers are not stopped, another
  // holder of the lock (a writer that opened the file that way) is. When
  // one holds it, nothing is changed and the call fails with
  // ERROR_SHARING_VIOLATION without waiting.
  kInPlaceLocked,
  // The content goes to a new temporary file in the same folder, reaches the
  // disk (fsync), and is renamed over `path`: a reader sees the old file or
  // the new one whole, never a part. `path` then has exactly the mode; a
  // symbolic link at `path` is replaced, not followed. Needs a folder this
  // process may write. On failure `path` stays as it was and no temporary
  // file is left.
  kAtomic,
};

// Writes `content` to `path`, replacing any content it had.
bool WriteFile(const std::string& path, std::string_view content, uint32_t mode, FileWrite how);

// Renames `from` to `to` in one step, replacing what stands at `to` (a
// symbolic link there is replaced, not followed): a reader finds the old
// `to` or the renamed file, never neither. Both paths must be on one file
// system. ERROR_FILE_NOT_FOUND when `from` is missing.
bool RenameFile(const std::string& from, const std::string& to);

// Removes the file `path`; a symbolic link is removed itself, never what it
// points to. ERROR_FILE_NOT_FOUND when nothing stands there.
bool RemoveFile(const std::string& path);

// Makes a file without a name in `folder`, open for reading and writing:
// no other process can reach it, and it is gone once the descriptor is
// closed (or the process ends). Its mode is 0600. For data a process keeps
// out of its memory for a while. ERROR_FILE_NOT_FOUND when `folder` is
// missing, ERROR_ACCESS_DENIED when it may not be written. On a file system
// that makes no unnamed files, a file with a random name is made and
// removed before this returns.
UniqueFd CreateUnnamedFile(const std::string& folder);

// The folder for such files: TMPDIR when it is set, else /tmp; absolute.
std::string TemporaryFolder();

// Writes all of `data` to `fd`, going on after short writes and signals.
bool WriteAll(const UniqueFd& fd, std::string_view data);

// Writes all of `data` at `offset` of `fd`, going on after short writes
// and signals; the descriptor's own position stays where it was.
bool WriteAllAt(const UniqueFd& fd, uint64_t offset, std::string_view data);

// Reads `size` bytes at `offset` of `fd` into `out` (which must hold them);
// ERROR_HANDLE_EOF when the file ends before.
bool ReadAllAt(const UniqueFd& fd, uint64_t offset, size_t size, char* out);

// Reads `fd` from where it stands to its end.
bool ReadAll(const UniqueFd& fd, std::string* content);

// Reads the whole regular file `path` (a symbolic link is followed).
// ERROR_FILE_NOT_FOUND also when what stands there is no regular file (a
// folder, a fifo, a device): it is never read, as a fifo or a device could
// block for ever; errno is then EISDIR for a folder, else EINVAL.
bool ReadFile(const std::string& path, std::string* content);

}  // namespace plat
