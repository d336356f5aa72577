// The match lifecycle of the Server: creating matches (public and private),
// listing the joinable ones, starting a match (manifest, "start_game", and
// the later part that creates the players and starts the loop), bringing a
// channel into a map, and ending a match once.
//
// Threads: these run on the network loop, except the start's later part,
// which is a delayed call of the match (it runs under the match's mutex on
// the timer service's thread). A match's mutex is always taken before the
// registry's, never the reverse, and the registry is only read through
// snapshots here.
#include <spdlog/spdlog.h>

#include <exception>

#include "game_server/channel.hpp"
#include "game_server/config.hpp"
#include "game_server/contents/account.hpp"
#include "game_server/game_components/map.hpp"
#include "game_server/game_components/players.hpp"
#include "game_server/maps/configured.hpp"
#include "game_server/maps/manifest_transfer.hpp"
#include "game_server/maps/vrl.hpp"
#include "game_server/replies.hpp"
#include "game_server/server.hpp"
#include "game_server/spatial.hpp"
#include "tessal/utils/wire.hpp"
#include "tessal_core/src/support/log.hpp"

namespace game_server {
namespace {

// Takes a match from its creation by a lobby player to its removal. The creator leaves the lobby
// and becomes the first player of a new match, which enters the registry only once it has an id
// and that player. Starting has two steps: start_map sets "starting", sends the packets and
// schedules do_last_part, which creates the player records, describes the other players, the
// zombies and the box to each human, and sets "running". Both flags are read and changed under the
// match's mutex, because they decide whether the match can be joined or started.
const std::shared_ptr<spdlog::logger>& server_lifecycle_log() {
  static const auto logger = tessal_core::log::get("duskward-server");
  return logger;
}

using spatial::position_json;

// A map that is not a ConfiguredMap gives a JSON null, so the "definition_id" field is still
// present in the packets.
Json definition_id_of(const game_components::Map& map) {
  if (const auto* configured = dynamic_cast<const maps::ConfiguredMap*>(&map)) return configured->short_name;
  return Json();
}

// A setting that is absent, not a string or empty falls back to "normal".
std::string zombie_mode() {
  const Json mode = config::get("zombie_mode");
  if (mode.is_string() && !mode.get<std::string>().empty()) return mode.get<std::string>();
  return "normal";
}

}  // namespace

// The bundle carries addresses of the server's own members, so the server must outlive every match
// that uses them.
game_components::MapServices Server::match_services() {
  return game_components::MapServices{&bus(), &clock(), with_native_maps_, &rng_, delayed_calls_, &threads_};
}

// Returns null when the creation is refused. The password decides the kind of match: with one,
// nickname "ana" and key 7 give the string id "private_ana_7"; without one, the id comes from the
// public sequence. Other methods here tell private from public only by whether the id holds a
// string.
MapPtr Server::create_map(Channel& player, const std::string& password) {
  const auto nickname = player.nickname();
  server_lifecycle_log()->debug("Create a map of type Velvet reel requested by player {}",
                                player.display_name());
  // A channel is in one member list at a time: matches are created from the
  // lobby only, checked before anything changes.
  if (!nickname || !player.in_map(MapId{kLobbyId})) {
    server_lifecycle_log()->warn("Match creation refused for {}: not in the lobby", player.display_name());
    return nullptr;
  }
  auto map = std::make_shared<maps::VelvetReel>(zombie_mode(), match_services());
  MapId id;
  if (!password.empty()) {
    id = "private_" + *nickname + "_" + std::to_string(next_private_key());
  } else {
    id = next_public_id();
  }
  map->id = id;
  map->password = password;
  server_lifecycle_log()->debug("Created map with id {}", map_id_text(id));
  // The lobby's lock ends with this block, before the new match's mutex is taken, so the two are
  // not held together here.
  if (auto lobby = this->lobby()) {
    auto lock = lobby->lock();
    lobby->remove_player(player);
  }
  const auto self = std::static_pointer_cast<Channel>(player.shared_from_this());
  {
    auto lock = map->lock();
    map->players.push_back(self);
  }
  player.set_map_id(id);
  // Registered after the id, password and first player are set, so a registry snapshot cannot show
  // a half-built match.
  add_map(map);
  Json connected = replies::bare_message("player_connected");
  connected["map"] = map_id_json(id);
  connected["name"] = *nickname;
  connected["definition_id"] = definition_id_of(*map);
  player.is_host = true;
  player.send_data(0, connected, true);
  return map;
}

// An empty password finds nothing. If several private matches share a password, the first in the
// snapshot wins; it is returned with its mutex released.
MapPtr Server::find_private_map(const std::string& password) const {
  if (password.empty()) return nullptr;
  for (const auto& map : maps()) {
    if (!std::holds_alternative<std::string>(map->id)) continue;
    auto lock = map->lock();
    if (map->password_matches(password)) return map;
  }
  return nullptr;
}

// The answer holds only while the match's mutex is held; after the return, another thread may
// start or fill the match.
bool Server::joinable(const game_components::Map& map) const {
  auto lock = map.lock();
  return map.id != MapId{kLobbyId} && !map.ended && !map.running && !map.starting &&
         map.players.size() < kMaxMatchPlayers;
}

std::vector<Json> Server::get_available_maps() const {
  Json games = Json::array();
  for (const auto& map : maps()) {
    if (std::holds_alternative<std::string>(map->id)) continue;  // private
    if (!joinable(*map)) continue;
    auto lock = map->lock();
    Json names = Json::array();
    for (const auto& p : map->players) {
      const auto nickname = p->nickname();
      // A participant without a nickname is listed as null, so the length of the list still equals
      // the number of players.
      names.push_back(nickname ? Json(*nickname) : Json());
    }
    games.push_back(Json{{"id", map_id_json(map->id)}, {"players", std::move(names)}});
  }
  return replies::split_list(replies::bare_message("get_games"), "games", games);
}

void Server::start_map(const MapId& map_id) {
  if (map_id == MapId{kLobbyId}) return;
  const auto map = get_map(map_id);
  if (!map) return;
  auto lock = map->lock();
  if (map->running || map->starting || map->ended) return;
  // Set before anything is sent: a second start request stops at the test above, and joinable
  // refuses newcomers during the delay.
  map->starting = true;
  try {
    if (const auto* configured = dynamic_cast<const maps::ConfiguredMap*>(map.get())) {
      for (const auto& packet : maps::map_manifest_transfer_packets(map_id_json(map_id),
                                                                    configured->public_manifest(), rng_)) {
        send_to_map(packet, map_id, 0, true);
      }
    }
    Json start = replies::bare_message("start_game");
    start["id"] = map_id_json(map_id);
    start["definition_id"] = definition_id_of(*map);
    send_to_map(start, map_id, 0, true);
  } catch (const std::exception& e) {
    // The host may try again: the match goes back to waiting.
    server_lifecycle_log()->error("The start of map {} failed: {}", map_id_text(map_id), e.what());
    // Without this reset, every later start request would be turned away by the test at the top.
    // The return also leaves do_last_part unscheduled.
    map->starting = false;
    return;
  }
  // The delayed call keeps the id, not the match, and looks it up again when it runs, so a match
  // removed in the meantime is not kept alive by it.
  map->delayed_calls().call_later(kStartDelay, "do_last_part", [this, map_id] { do_last_part(map_id); });
}

void Server::do_last_part(const MapId& map_id) {
  const auto map = get_map(map_id);
  if (!map) {
    server_lifecycle_log()->warn("do_last_part: Map ID {} not found", map_id_text(map_id));
    return;
  }
  auto lock = map->lock();
  // Only a start still pending goes on; a repeated call finds "starting" cleared and does nothing.
  if (map->running || !map->starting) return;
  // People may leave during the delay, so the participant's own map id and the match's list must
  // both agree. It is asked again in the second pass, since creating players may change the
  // answer.
  const auto still_here = [&](const ParticipantPtr& p) {
    return !p->is_bot && p->in_map(map_id) && map->has_player(*p);
  };
  try {
    // Iterates over a copy, so a change to the player list during creation cannot invalidate the
    // loop.
    for (const auto& p : std::vector<ParticipantPtr>(map->players)) {
      if (!still_here(p)) continue;
      if (create_player_hook) {
        create_player_hook(*p);
      } else {
        contents::account::create_player(*p, replies::bare_message("account.create_player"));
      }
    }
    // A separate pass, because create_other_players skips anyone without a player record. With A
    // and B in a single pass, A would be finished before B had a record and would not be told of
    // B.
    for (const auto& p : std::vector<ParticipantPtr>(map->players)) {
      if (still_here(p)) finish(*p, map_id);
    }
    // If every human has left, no loop starts, and the match returns to waiting once "starting" is
    // cleared below.
    if (map->has_humans()) {
      map->running = true;
      game_components::Map::start_enemy_loop(map);
    }
  } catch (const std::exception& e) {
    // Logged, and the match is back to waiting with no loop: the host may
    // start it again.
    server_lifecycle_log()->error("The delayed start of map {} failed: {}", map_id_text(map_id), e.what());
    // Takes back the flag if starting the loop threw after it was set.
    map->running = false;
  }
  map->starting = false;
}

void Server::finish(Participant& channel, const MapId& id) {
  create_other_players(channel, id);
  sync(channel, id);
}

void Server::create_other_players(Participant& channel, const MapId& id) {
  const auto map = get_map(id);
  if (!map) return;
  const auto own = channel.nickname();
  if (!own) return;
  // do_last_part already holds this mutex when it gets here; the mutex is recursive, so locking
  // again on the same thread does not block.
  auto lock = map->lock();
  for (const auto& other : map->players) {
    const auto nickname = other->nickname();
    // Skips the receiver, recognised by nickname, and anyone who has no nickname or no player
    // record yet.
    if (!nickname || *nickname == *own || !other->player) continue;
    const auto& record = *other->player;
    Json m = replies::bare_message("create_object");
    m["object"] = "player";
    m["type"] = "player";
    m["position"] = position_json(record.position);
    m["name"] = *nickname;
    m["gender"] = record.gender;
    m["character"] = record.name_;
    channel.send_data(0, m, true);
  }
}

void Server::sync(Participant& channel, const MapId& id) {
  const auto map = get_map(id);
  if (!map) return;
  auto lock = map->lock();
  const auto zombies = map->get_entities_by_tag("zombie");
  // The lookup may give null, which is treated as an empty list. The loop walks a copy of the
  // entities.
  for (const auto& zombie : zombies ? *zombies : tessal::maps::EntityList{}) {
    Json m = replies::bare_message("create_object");
    m["object"] = "zombie";
    m["type"] = "standard";
    m["position"] = position_json(zombie->position);
    m["name"] = zombie->name;
    channel.send_data(0, m, true);
  }
  Json box = replies::bare_message("box_location");
  box["position"] = position_json(map->box_location);
  box["sound"] = false;
  channel.send_data(0, box, true);
}

// Accepts null. Activity is stopped before the match leaves the registry, and the line is logged
// only when remove_map reports a removal.
void Server::end_match(const MapPtr& map) {
  if (!map) return;
  auto lock = map->lock();
  map->end_activity();
  if (remove_map(*map)) server_lifecycle_log()->debug("Match {} ended and removed", map_id_text(map->id));
}

}  // namespace game_server
