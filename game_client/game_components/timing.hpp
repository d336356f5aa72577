// The client's millisecond clock and its blocking pause.
//
// Both read the injected monotonic clock (the game controller's, so a
// harness run on a stepped clock and a test on a FakeClock see the same time
// as the frame loop), never the wall clock: setting the system time cannot
// make now_ms go backwards or a pause end early or late.
//
// delay_ms blocks the calling worker until the clock reaches its deadline. It
// waits for the clock to get there and never moves time itself (as
// FakeClock::sleep_for would), so on the harness's stepped clock a worker
// waits for the frames. The main thread may not call it: a pause there would
// stall every frame; delayed work on the main thread belongs in the frame
// scheduler.
#pragma once

#include <cstdint>

#include "tessal_core/src/support/clock.hpp"

namespace game_client::game_components::timing {

// How often a waiting worker looks at the clock again. Short enough that a
// stepped clock (frames faster than real time) releases it within a frame or
// two, long enough that the wait costs nothing measurable.
inline constexpr double DELAY_POLL_SECONDS = 0.001;

// Monotonic seconds times 1000, the fraction dropped.
std::int64_t now_ms();
std::int64_t now_ms(const tessal_core::Clock& clock);

// Blocks until `milliseconds` / 1000 seconds of the clock have passed; 0
// returns at once. std::invalid_argument for a negative or non-finite value
// (without pausing); std::logic_error on the main thread of a running game
// controller.
void delay_ms(double milliseconds);
void delay_ms(double milliseconds, const tessal_core::Clock& clock);

}  // namespace game_client::game_components::timing
