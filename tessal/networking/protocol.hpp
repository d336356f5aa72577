// The message envelope: every message between client and server is one JSON
// dictionary whose text key "action" names it, sent as its wire text (see
// tessal/utils/wire.hpp). serialize_and_validate_message() is the only way out
// of the engine for a message, so nothing malformed is ever sent and every
// size check sees exactly the bytes that travel.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tessal/utils/pycompat.hpp"

namespace tessal::networking {

using MessageType = utils::Json;
// The handler of one action: takes the message, returns nothing.
using HandlerType = std::function<void(const MessageType&)>;

enum class PacketReliability : int { UNRELIABLE = 0, RELIABLE = 1 };

// Standard channel numbers; the number travels in the frame, not in the text.
enum Channel : std::uint8_t { DEFAULT = 0, GAME_STATE = 1, CHAT = 2, VOICE = 3, SYSTEM = 4 };

// Reserved actions of the engine.
inline constexpr std::string_view kHeartbeatAction = "__tessal_heartbeat__";
inline constexpr std::string_view kShutdownAction = "server_shutdown";
inline constexpr std::string_view kShutdownText = "Server is shutting down";

// A message that is not a dictionary or has no text "action".
class InvalidMessage : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Returns the wire text of `data` after checking its shape. Throws
// InvalidMessage "Network message must be a dictionary, got <type>" or
// "Network message dictionary must contain a valid 'action' string key", and
// utils::wire::TypeError for a value with no wire form. Thread-safe; `data`
// is not changed.
std::string serialize_and_validate_message(const MessageType& data);

// Reads one received payload: its JSON text (the three non-finite literals
// included) must hold a dictionary. Throws utils::wire::ParseError for text
// that is not JSON and InvalidMessage "expected a dictionary, got <type>"
// otherwise. The action is left to the receiver, which decides what a
// missing or unknown one means.
MessageType parse_message(std::string_view payload);

// The name of a JSON value's kind, as the errors print it ("list", "str", ...).
std::string_view json_kind_name(const MessageType& value);

}  // namespace tessal::networking
