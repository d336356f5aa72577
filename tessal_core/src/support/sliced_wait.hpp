// Waits of any length, handed to the system in pieces it can hold.
//
// A standard wait (a condition variable's wait_for, this_thread::sleep_for)
// turns its length into a deadline of the steady clock's now plus the wait in
// nanoseconds, a signed 64-bit count that overflows past about 292 years: a
// wait of 1e10 s, 1e300 s or infinity wraps to a deadline in the past and
// returns at once (and a loop around it spins a core). Long waits are taken in
// slices of at most kMaxWaitSliceSeconds each, against a deadline of the
// caller's own clock, so the wait as a whole lasts as long as asked, forever
// for infinity, and a cancellable wait still ends the moment it is told.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "tessal_core/src/support/clock.hpp"

namespace tessal_core {

// Longest single wait handed to the system: far inside what its deadline can
// hold, long enough that slicing costs nothing measurable.
inline constexpr double kMaxWaitSliceSeconds = 3600.0;

// Waits until `deadline` on `clock` (monotonic seconds; infinity never comes),
// one slice at a time: `wait(slice)` waits at most `slice` real seconds and
// returns true to end the whole wait early (cancelled, done). True when a
// slice ended it, false when the deadline came.
template <class WaitSlice>
bool wait_in_slices(const Clock& clock, double deadline, double max_slice, WaitSlice&& wait) {
  for (;;) {
    const double remaining = deadline - clock.monotonic();
    if (!(remaining > 0.0)) return false;
    if (wait(std::min(remaining, max_slice))) return true;
  }
}

// Waits on `cv` (with `lock` held) for `seconds` of real time at most, or
// until `done()`; returns done(). A length that is not positive (or NaN)
// only asks done().
template <class Done>
bool wait_for_sliced(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, double seconds,
                     Done done) {
  if (done()) return true;
  if (!(seconds > 0.0)) return false;
  const Clock& clock = system_clock();
  return wait_in_slices(clock, clock.monotonic() + seconds, kMaxWaitSliceSeconds, [&](double slice) {
    return cv.wait_for(lock, std::chrono::duration<double>(slice), done);
  });
}

}  // namespace tessal_core
