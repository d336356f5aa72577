// Paces a game loop and measures its frame rate.
//
// The main loop calls tick() once at the end of every frame with its target
// rate. tick waits out the rest of the frame's budget with a single sleep and
// never runs faster afterwards to make up for an overrun frame: each budget
// is measured from the previous tick, so a slow frame leaves no debt. The
// rolling rate covers the ticks of the last second.
//
// Time comes from an injected monotonic clock, so tests run on a FakeClock
// (whose sleep advances time instead of blocking). A FrameClock belongs to the
// thread that ticks it and has no lock.
#pragma once

#include <deque>
#include <optional>

#include "tessal_core/src/support/clock.hpp"

namespace tessal::platform {

class FrameClock {
 public:
  // `clock` must outlive the FrameClock.
  explicit FrameClock(tessal_core::Clock& clock = tessal_core::system_clock());

  // Ends a frame. With target_fps > 0 (and a previous tick) it first sleeps
  // the remainder of the 1/target_fps budget, if any. Returns the
  // milliseconds since the previous tick, sleep included; 0.0 on the first
  // tick, which never sleeps. target_fps <= 0 means no limit.
  double tick(int target_fps = 0);

  // Frames per second over the ticks of the last second: the number of
  // intervals in the window divided by the time they span. 0.0 with fewer
  // than two ticks in the window or when they span no time. Does not read
  // the clock: after ticks stop it keeps answering the last window's rate.
  double get_fps() const;

 private:
  // Stamps older than this, relative to the newest, leave the window.
  static constexpr double kWindowSeconds = 1.0;

  tessal_core::Clock& clock_;
  std::optional<double> last_tick_;
  std::deque<double> frame_times_;
};

}  // namespace tessal::platform
