// Chat handlers: chat and private messages.
//
// Each handler takes the sender's channel and the whole message. The
// handlers' behaviour is added by the code of their own subsystem; until
// then each one logs that it is not handled and answers nothing.
#pragma once

#include <nlohmann/json.hpp>

#include "tessal/utils/pycompat.hpp"

namespace game_server {
class Channel;
}

namespace game_server::contents::com {

using tessal::utils::Json;

void message(Channel& player, const Json& data);
void private_message(Channel& player, const Json& data);

// Rebuilds the module's state as at program start.
void reset();

}  // namespace game_server::contents::com
