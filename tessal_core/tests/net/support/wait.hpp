// Real-time waiting for the loopback tests: poll a condition with a generous
// deadline (the machine may be loaded); never a fixed sleep as an assertion.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace tessal_core::net::testing {

// Seconds a loopback exchange may take before a test gives up.
inline constexpr double kPatience = 30.0;

inline bool wait_until(const std::function<bool()>& done, double seconds = kPatience) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace tessal_core::net::testing
