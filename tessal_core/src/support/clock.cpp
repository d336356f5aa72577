/*
 * Gives time in seconds as double, either from the real steady and system clocks or from two
 * counters that move only when told. The real sleep computes a monotonic deadline and waits for it
 * in slices; the fake one moves both counters under their mutex and returns at once.
 */
#include "tessal_core/src/support/clock.hpp"

#include <chrono>
#include <cmath>
#include <thread>

#include "tessal_core/src/support/sliced_wait.hpp"

namespace tessal_core {

double SystemClock::monotonic() const {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double SystemClock::wall() const {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

void SystemClock::sleep_for(double seconds) {
  // Written as a negation so that NaN, which fails every comparison, returns here too.
  if (!(seconds > 0.0)) return;
  // Nothing can cut a plain sleep short: a huge or infinite one sleeps that long.
  wait_in_slices(*this, monotonic() + seconds, kMaxWaitSliceSeconds, [](double slice) {
    std::this_thread::sleep_for(std::chrono::duration<double>(slice));
    return false;
  });
}

Clock& system_clock() {
  static SystemClock clock;
  return clock;
}

FakeClock::FakeClock(double start_monotonic, double start_wall)
    : monotonic_(start_monotonic), wall_(start_wall) {}

double FakeClock::monotonic() const {
  std::lock_guard lock(mutex_);
  return monotonic_;
}

double FakeClock::wall() const {
  std::lock_guard lock(mutex_);
  return wall_;
}

void FakeClock::sleep_for(double seconds) {
  // Infinity is left out because adding it would fix both readings at infinity.
  if (seconds > 0.0 && std::isfinite(seconds)) advance(seconds);
}

void FakeClock::advance(double seconds) {
  std::lock_guard lock(mutex_);
  monotonic_ += seconds;
  wall_ += seconds;
}

}  // namespace tessal_core
