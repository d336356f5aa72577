// Keeps SIGPIPE from ending the process during a call into a library that
// writes to a socket with write() or send() without MSG_NOSIGNAL (libspeechd,
// libbrlapi): a service that went away, or a connection the speech worker
// shut down to break a call off, would raise it, and its default action ends
// the process. The guard blocks the signal on this thread for the call and
// swallows one that the call raised, leaving the process's own signal
// handling untouched.
#pragma once

#include <pthread.h>

#include <csignal>
#include <ctime>

namespace tessal::core::output {

class SigpipeGuard {
 public:
  SigpipeGuard() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~SigpipeGuard() {
    if (!was_pending_) {
      sigset_t pending;
      sigpending(&pending);
      if (sigismember(&pending, SIGPIPE) == 1) {
        const timespec now{0, 0};
        sigtimedwait(&pipe_, nullptr, &now);
      }
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;

 private:
  sigset_t pipe_{}, old_{};
  bool was_pending_ = false;
};

}  // namespace tessal::core::output
