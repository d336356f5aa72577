// Lobby and match membership: which member list a channel is in.
//
// The rule kept here: a channel is in at most one member list, and it is the
// list of the map its map id names (the lobby's holds exactly the channels
// with map id 1). Joining happens only from the lobby's list, and every
// check is made before the first change, so a refused join leaves all lists
// as they were. Locks: a match's mutex before the lobby's, never the
// reverse; the registry's is only taken inside the Server's look-ups.
#include <spdlog/spdlog.h>

#include <algorithm>

#include "game_server/channel.hpp"
#include "game_server/game_components/map.hpp"
#include "game_server/maps/configured.hpp"
#include "game_server/messages.hpp"
#include "game_server/replies.hpp"
#include "game_server/server.hpp"
#include "tessal_core/src/support/log.hpp"

namespace game_server {
namespace {

const std::shared_ptr<spdlog::logger>& server_membership_log() {
  static const auto logger = tessal_core::log::get("contents.safezone");
  return logger;
}

Json id_json(const MapId& id) {
  return std::holds_alternative<std::int64_t>(id) ? Json(std::get<std::int64_t>(id)) : Json(std::get<std::string>(id));
}

// The match's definition short name, null for a map without one.
Json definition_of(const game_components::Map& map) {
  if (const auto* configured = dynamic_cast<const maps::ConfiguredMap*>(&map)) return configured->short_name;
  return nullptr;
}

ChannelPtr pointer_of(Channel& channel) { return std::static_pointer_cast<Channel>(channel.shared_from_this()); }

void add_once(game_components::Map& map, const ParticipantPtr& participant) {
  if (std::none_of(map.players.begin(), map.players.end(), [&](const auto& p) { return p == participant; }))
    map.players.push_back(participant);
}

}  // namespace

bool Server::join_lobby(Channel& channel) {
  const auto lobby = this->lobby();
  if (!lobby) return false;
  if (const auto id = channel.map_id(); id && !(*id == MapId{kLobbyId}) && find_map(*id)) return false;
  auto lock = lobby->lock();
  channel.set_map_id(MapId{kLobbyId});
  if (!lobby->has_player(channel)) {
    server_membership_log()->debug("Adding {} to the list of players in safe zone", channel.display_name());
    lobby->players.push_back(pointer_of(channel));
  }
  return true;
}

bool Server::join_match(Channel& channel, const MapPtr& map) {
  const auto lobby = this->lobby();
  if (!map || !lobby || map == lobby) {
    channel.send_data(0, replies::bare_message("game_unavailable"), true);
    return false;
  }
  auto match_lock = map->lock();
  auto lobby_lock = lobby->lock();
  const bool from_lobby = channel.in_map(MapId{kLobbyId}) && lobby->has_player(channel);
  if (!from_lobby || !joinable(*map)) {
    channel.send_data(0, replies::bare_message("game_unavailable"), true);
    return false;
  }
  Json connected_players = replies::bare_message("map_connected");
  Json names = Json::array();
  for (const auto& p : map->players) names.push_back(p->display_name());
  connected_players["players"] = names;
  lobby->remove_player(channel);
  channel.set_map_id(map->id);
  map->players.push_back(pointer_of(channel));
  channel.send_data(0, connected_players, true);
  Json joined = replies::bare_message("player_connected");
  joined["map"] = id_json(map->id);
  joined["name"] = channel.display_name();
  joined["definition_id"] = definition_of(*map);
  send_to_map(joined, map->id, 0, true);
  Json told = replies::bare_message("announce");
  told["show"] = 0;
  told["announce"] = messages::fill(messages::T("{0} Has joined a game", channel.language()), channel.display_name());
  send_to_map(told, MapId{kLobbyId});
  return true;
}

void Server::leave_game(Channel& channel) {
  const auto id = channel.map_id();
  if (!id) return;
  const auto map = get_map(*id);
  const auto lobby = this->lobby();
  if (!map || !lobby) return;
  if (map == lobby) {
    auto lock = lobby->lock();
    channel.is_host = false;
    add_once(*lobby, pointer_of(channel));
    return;
  }
  std::vector<ParticipantPtr> sent_back;
  bool remove = false;
  {
    auto match_lock = map->lock();
    if (!map->has_player(channel)) return;
    const bool waiting = !map->running;
    if (waiting) {
      Json left = replies::bare_message("player_left");
      left["name"] = channel.display_name();
      send_to_map(left, map->id, 0, true);
    }
    if (waiting && channel.is_host) {
      // Only the host starts a match: without it the match could never
      // start, so it is dissolved and its people go back to the lobby.
      server_membership_log()->debug("Host {} left a waiting match; dissolving map ID {}",
                                     channel.display_name(), map_id_text(*id));
      for (const auto& member : map->players)
        if (!member->is_bot) sent_back.push_back(member);
      map->players.clear();
      remove = true;
    } else {
      map->remove_player(channel);
      sent_back.push_back(pointer_of(channel));
      remove = map->human_count() == 0;
    }
  }
  {
    auto lobby_lock = lobby->lock();
    for (const auto& member : sent_back) {
      member->is_host = false;
      member->set_map_id(MapId{kLobbyId});
      add_once(*lobby, member);
      if (member.get() != &channel) member->send_data(0, replies::bare_message("change_host"), true);
    }
  }
  if (remove) end_match(map);
}

}  // namespace game_server
