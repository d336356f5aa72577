// The catalogue of client-to-server actions: exactly the 47 names a client
// may send, and for each "module.function" name the handler it runs. The
// session names ("__tessal_heartbeat__", "disconnect") and the channel's own
// actions are listed for completeness; their handling lives in the engine
// and the Channel. Nothing outside this table is reachable from the wire:
// not the internal functions of the handler modules (account.create_player),
// not the chat commands (reached only through "command").
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>
#include <vector>

#include "tessal/utils/pycompat.hpp"

namespace game_server {
class Channel;
}

namespace game_server::contents {

using Handler = void (*)(Channel& channel, const tessal::utils::Json& data);

// The handler of a "module.function" client action, or null.
Handler find_action(std::string_view action);
// Every client action name, in catalogue order.
const std::vector<std::string_view>& client_actions();

}  // namespace game_server::contents
