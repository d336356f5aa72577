/*
 * Gathers the taken names in two passes, first the sessions and then the bots found in each match,
 * and answers a single-name question by building that set afresh and looking up the folded name.
 */
#include "game_server/contents/held_names.hpp"

#include "game_server/channel.hpp"
#include "game_server/game_components/map.hpp"
#include "game_server/names.hpp"
#include "game_server/server.hpp"

namespace game_server::contents {

std::set<std::string> held_names(Server& server, const Participant* except) {
  std::set<std::string> held;
  for (const auto& session : server.players()) {
    if (session.get() == except) continue;
    if (const auto name = session->nickname()) held.insert(names::folded(*name));
  }
  for (const auto& map : server.maps()) {
    auto lock = map->lock();
    for (const auto& member : map->players) {
      // Only bots are added here, since signed-in players were already gathered from the sessions
      // above.
      if (!member || !member->is_bot || member.get() == except) continue;
      if (const auto name = member->nickname()) held.insert(names::folded(*name));
    }
  }
  return held;
}

bool name_held(Server& server, std::string_view name, const Participant* except) {
  return held_names(server, except).count(names::folded(name)) > 0;
}

}  // namespace game_server::contents
