// The chat commands: each a function named after its word ("cmd_" + word),
// reached only through the action "command", called with the sender's
// channel and the whole message. The commands themselves are added by the
// chat-command code; the table starts empty.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "tessal/utils/pycompat.hpp"

namespace game_server {
class Channel;
}

namespace game_server::contents::commands {

using Command = void (*)(Channel& player, const tessal::utils::Json& data);

// The command for a word, or null. A command that finds its arguments bad
// throws std::invalid_argument; the player is told "Invalid command".
Command find(std::string_view word);

void reset();

}  // namespace game_server::contents::commands
