/*
 * Reads a monotonic clock as whole milliseconds, and holds a worker by sleeping in short slices
 * until that clock reaches a deadline. The overloads without a clock argument pass on
 * vadavoru::clock().
 */
#include "game_client/game_components/timing.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <thread>

#include "game_client/vadavoru.hpp"
#include "tessal/core/game_controller.hpp"
#include "tessal/utils/pycompat.hpp"

namespace game_client::game_components::timing {

std::int64_t now_ms() { return now_ms(vadavoru::clock()); }

std::int64_t now_ms(const tessal_core::Clock& clock) {
  return tessal::utils::to_int_saturating(clock.monotonic() * 1000.0);
}

void delay_ms(double milliseconds) { delay_ms(milliseconds, vadavoru::clock()); }

void delay_ms(double milliseconds, const tessal_core::Clock& clock) {
  if (!std::isfinite(milliseconds) || milliseconds < 0.0) {
    throw std::invalid_argument("delay_ms needs a finite, non-negative number of milliseconds");
  }
  // This test precedes the shortcut for zero, so even a pause of 0 throws on the main thread.
  if (tessal::core::on_living_main_thread()) {
    throw std::logic_error("delay_ms would stall the frame loop: schedule main-thread work on the frame scheduler");
  }
  if (milliseconds == 0.0) {
    return;
  }
  // The deadline is fixed once, so slices that oversleep do not add up.
  const double deadline = clock.monotonic() + milliseconds / 1000.0;
  for (double remaining = deadline - clock.monotonic(); remaining > 0.0; remaining = deadline - clock.monotonic()) {
    // The sleep runs in real time but the remainder is in the clock's time, hence the cap and the
    // fresh reading after each slice.
    std::this_thread::sleep_for(std::chrono::duration<double>(std::min(remaining, DELAY_POLL_SECONDS)));
  }
}

}  // namespace game_client::game_components::timing
