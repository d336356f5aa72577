// Chat handlers: public lines (to the sender's map or chat language) and
// private lines.
//
// Every line needs a login; an offline server relays nothing. Lines that
// other players will hear are bounded: over kMaxLineCodePoints code points,
// or too long to relay in one datagram, the sender is told (translated)
// "Your message is too long."; more than kFloodLines lines within
// kFloodWindow seconds and the excess is dropped with one notice per burst.
// /me (a chat command) goes through the same two gates.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>

#include "tessal/utils/pycompat.hpp"

namespace game_server {
class Channel;
}

namespace game_server::contents::com {

using tessal::utils::Json;

// A line a screen reader speaks in a breath or two; longer ones are floods
// in disguise.
inline constexpr std::size_t kMaxLineCodePoints = 300;
// Five lines in five seconds is fast typing; more is a script.
inline constexpr std::size_t kFloodLines = 5;
inline constexpr double kFloodWindow = 5.0;

void message(Channel& player, const Json& data);
void private_message(Channel& player, const Json& data);

// The length and rate gates of one line that will be relayed as `relayed`:
// true when it may go; otherwise the sender has been told why (or, within
// one flood, already was).
bool admit_line(Channel& player, const std::string& line, const Json& relayed);

// Rebuilds the module's state as at program start.
void reset();

}  // namespace game_server::contents::com
