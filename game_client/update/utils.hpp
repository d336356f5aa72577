// Text formatters of the self-update: byte counts for the progress line and
// durations.
#pragma once

#include <cstdint>
#include <string>

namespace game_client::update::utils {

// Powers of 1024 with two decimals and the unit glued on ("1.50MB"); below
// 1024 the plain integer ("1023"). Not translated. Negative counts are never
// sizes: they are printed as plain integers too.
std::string convert_bytes(std::int64_t n);

// "1 day, 1 hour, 1 minute, 1 second": day, hour and minute parts only when
// non-zero, the seconds part always, with `precision` decimals; each part
// translated. Remainders are never negative. std::invalid_argument for a
// non-finite duration or a precision outside 0..9.
std::string seconds_to_string(double seconds, int precision = 0);

}  // namespace game_client::update::utils
