// Writing to a connection the peer has closed raises SIGPIPE; OpenSSL
// writes with plain write(). The signal is blocked for this thread while
// an object of this class lives and a pending one is consumed, so the
// process's own handling of SIGPIPE stays as it is.
#pragma once

#include <signal.h>

#include <ctime>

namespace net {

class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    sigpending(&old_pending_);
    pthread_sigmask(SIG_BLOCK, &set, &old_mask_);
  }
  ~SigpipeBlock() {
    if (!sigismember(&old_pending_, SIGPIPE)) {
      sigset_t set;
      sigemptyset(&set);
      sigaddset(&set, SIGPIPE);
      struct timespec zero = {0, 0};
      while (sigtimedwait(&set, nullptr, &zero) > 0) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_mask_, nullptr);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

 private:
  sigset_t old_mask_;
  sigset_t old_pending_;
};

}  // namespace net
