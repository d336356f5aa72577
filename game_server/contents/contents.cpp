#include "game_server/contents/contents.hpp"

#include <algorithm>

#include "game_server/contents/account.hpp"
#include "game_server/contents/com.hpp"
#include "game_server/contents/commands.hpp"
#include "game_server/contents/maps.hpp"
#include "game_server/contents/safezone.hpp"

namespace game_server::contents {

bool is_handler_module(std::string_view module) {
  return std::find(kHandlerModules.begin(), kHandlerModules.end(), module) != kHandlerModules.end();
}

void reset_all() {
  account::reset();
  com::reset();
  commands::reset();
  maps::reset();
  safezone::reset();
  // The weapons module keeps no state of its own yet.
}

}  // namespace game_server::contents
