/*
 * Forwards private match creation to the Server and finds a player's private match by id prefix
 * and password.
 */
#include "game_server/contents/match_calls.hpp"

#include "game_server/channel.hpp"
#include "game_server/config.hpp"
#include "game_server/game_components/map.hpp"
#include "game_server/server.hpp"

namespace game_server::contents::match_calls {
std::shared_ptr<game_components::Map> create_private_match(Server& server, Channel& issuer,
                                                           const std::string& password) {
  return server.create_map(issuer, password);
}

std::shared_ptr<game_components::Map> find_private_match(Server& server, const std::string& nickname,
                                                         const std::string& password) {
  // The issuer's own private matches carry its nickname in their id.
  const std::string prefix = "private_" + nickname + "_";
  // Matches with numeric ids are skipped. For nickname "ann" the prefix is "private_ann_", so
  // "private_ann_7" passes and "private_anna_7" does not; the closing underscore makes the
  // difference. Each candidate is locked only while its password is compared.
  for (const auto& map : server.maps()) {
    const auto* id = std::get_if<std::string>(&map->id);
    if (!id || id->rfind(prefix, 0) != 0) continue;
    auto lock = map->lock();
    if (map->password_matches(password)) return map;
  }
  return nullptr;
}

}  // namespace game_server::contents::match_calls
