#include "lib/PrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "vcl/Exception.h"

namespace {

constexpr mode_t kPrivateMode = 0640;

[[noreturn]] void RaiseIoError(const char* step, int error) {
  throw vcl::EInOutError(std::string(step) + ": " + std::strerror(error));
}

class FileCloser {
 public:
  explicit FileCloser(int fd) : fFd(fd) {}
  ~FileCloser() { close(fFd); }
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;

 private:
  int fFd;
};

}  // namespace

void WritePrivateFile(const std::string& path, const std::string& content) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kPrivateMode);
  if (fd < 0) RaiseIoError("Cannot create file", errno);
  FileCloser closer(fd);
  struct stat st;
  if (fstat(fd, &st) == 0 && (st.st_mode & 07777 & ~kPrivateMode) != 0)
    fchmod(fd, st.st_mode & kPrivateMode);
  const char* data = content.data();
  size_t left = content.size();
  while (left > 0) {
    const ssize_t n = write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseIoError("Cannot write file", errno);
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
}
