// The chat commands: each a function named after its word ("cmd_" + word),
// reached only through the action "command", called with the issuer's
// channel and the whole message. Every command checks its issuer's rights
// itself; the table needs a login (a channel that has not signed in is
// ignored).
//
// Arguments: "values" must be a list of texts without control characters.
// A command that finds a value missing or bad throws std::invalid_argument
// before it changes anything; the issuer is told "Invalid command" and keeps
// its session. Web look-ups run on the Server's web workers.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "tessal/utils/pycompat.hpp"

namespace game_server {
class Channel;
}

namespace game_server::contents::commands {

using Command = void (*)(Channel& player, const tessal::utils::Json& data);

// The command for a word, or null.
Command find(std::string_view word);
// Throws std::invalid_argument unless the message's "values" (when present)
// is a list of texts without control characters.
void check_values(const tessal::utils::Json& data);
// The words of the table, in table order (admin, beta, user).
const std::vector<std::string_view>& words();

void reset();

}  // namespace game_server::contents::commands
