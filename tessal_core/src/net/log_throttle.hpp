// Keeps records about outside traffic from flooding the log: anyone on the
// internet can send a million bad datagrams, and each must not cost a line.
#pragma once

#include <cstddef>

namespace tessal_core::net {

// Records allowed per window, then silence until the window ends.
inline constexpr std::size_t kLogBurst = 5;
// Length of one window; one summary line per window at most.
inline constexpr double kLogWindow = 10.0;

class LogThrottle {
 public:
  // True when a record may be written at `now`. When a new window starts after
  // suppressed records, `suppressed` receives their count (else 0).
  bool allow(double now, std::size_t& suppressed) {
    suppressed = 0;
    if (now - window_start_ >= kLogWindow || now < window_start_) {
      suppressed = suppressed_;
      suppressed_ = 0;
      written_ = 0;
      window_start_ = now;
    }
    if (written_ < kLogBurst) {
      ++written_;
      return true;
    }
    ++suppressed_;
    return false;
  }

 private:
  double window_start_ = -1e300;
  std::size_t written_ = 0;
  std::size_t suppressed_ = 0;
};

}  // namespace tessal_core::net
