// Injectable time.
//
// Everything that waits, times out or schedules takes a Clock so that tests
// can replace real time with a FakeClock. Times are seconds as double: the
// monotonic reading for intervals and deadlines, the wall reading only for
// timestamps shown to people or written to files.
#pragma once

#include <atomic>
#include <mutex>

namespace tessal_core {

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since an arbitrary fixed point; never goes backwards.
  virtual double monotonic() const = 0;
  // Seconds since the Unix epoch.
  virtual double wall() const = 0;
  // Blocks the calling thread for `seconds` (no-op for values <= 0 or NaN;
  // a huge or infinite length blocks that long).
  virtual void sleep_for(double seconds) = 0;
};

// Real time: steady_clock and system_clock.
class SystemClock final : public Clock {
 public:
  double monotonic() const override;
  double wall() const override;
  void sleep_for(double seconds) override;
};

// The process-wide real clock.
Clock& system_clock();

// Test time: stands still until advanced. sleep_for advances it instead of
// blocking, so a loop paced by this clock runs at full speed with exact
// readings. Thread-safe.
class FakeClock final : public Clock {
 public:
  explicit FakeClock(double start_monotonic = 1000.0, double start_wall = 1.7e9);
  double monotonic() const override;
  double wall() const override;
  void sleep_for(double seconds) override;
  void advance(double seconds);

 private:
  mutable std::mutex mutex_;
  double monotonic_;
  double wall_;
};

}  // namespace tessal_core
