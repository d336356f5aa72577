/*
 * Turns a player's requests from outside a running match into calls on the Server: entering the
 * lobby, listing and joining matches, starting or leaving one, and reading the ranking. Each
 * handler given a channel first returns silently if it has not signed in. The join handlers throw
 * when their required field is missing or malformed, whereas start_game simply ignores a request
 * that does not qualify.
 */
#include "game_server/contents/safezone.hpp"

#include <spdlog/spdlog.h>

#include <stdexcept>

#include "game_server/channel.hpp"
#include "game_server/contents/account.hpp"
#include "game_server/contents/action_fields.hpp"
#include "game_server/game_components/map.hpp"
#include "game_server/replies.hpp"
#include "game_server/server.hpp"
#include "tessal_core/src/support/log.hpp"

namespace game_server::contents::safezone {
namespace {

const std::shared_ptr<spdlog::logger>& safezone_log() {
  static const auto logger = tessal_core::log::get("contents.safezone");
  return logger;
}

bool signed_in(const Channel& channel) { return channel.nickname().has_value(); }

// The match id of a join request: a whole number or its decimal text. A
// request without one is broken and ends the session.
MapId requested_id(const Json& data) {
  // The number 12 and the text "12" both give match 12, while 1.5, null or "abc" throw. Private
  // matches have text ids such as "private_ann_7", which do not parse as numbers, so they cannot
  // be asked for this way.
  const Json* id = fields::member(data, "id");
  if (id && id->is_number_integer()) return MapId{id->get<std::int64_t>()};
  if (id && id->is_string()) {
    if (const auto parsed = tessal::utils::parse_int(id->get_ref<const std::string&>())) return MapId{*parsed};
  }
  throw std::invalid_argument("safezone.connect_to_map needs a whole-number \"id\"");
}

}  // namespace

void join_safe_zone(Channel& player, const Json&) {
  if (!signed_in(player)) return;
  safezone_log()->debug("Player {} has requested the safezone.", player.display_name());
  // Nothing further happens unless the lobby accepts the player. After that the order counts: the
  // record is created first, then the announcement is sent, and finish comes last with the lobby's
  // id.
  if (!player.game_server().join_lobby(player)) return;
  safezone_log()->debug("Creating player...");
  account::create_player(player, Json::object());
  safezone_log()->debug("Sending message of the day...");
  player.cmd_announce(Json::object());
  safezone_log()->debug("Calling to finish function...");
  player.game_server().finish(player, MapId{kLobbyId});
}

void get_games(Channel& player, const Json&) {
  if (!signed_in(player)) return;
  for (const auto& part : player.game_server().get_available_maps()) player.send_data(0, part, true);
}

void connect_to_map(Channel& player, const Json& data) {
  if (!signed_in(player)) return;
  const MapId id = requested_id(data);
  // The lookup result goes on unchecked, so an id with no match is left for join_match to deal
  // with.
  player.game_server().join_match(player, player.game_server().find_map(id));
}

void connect_to_private_map(Channel& player, const Json& data) {
  if (!signed_in(player)) return;
  const auto password = fields::text(data, "password");
  if (!password) throw std::invalid_argument("safezone.connect_to_private_map needs a text \"password\"");
  // The password is compared whole and never written to a log.
  player.game_server().join_match(player, player.game_server().find_private_map(*password));
}

void start_game(Channel& player, const Json&) {
  if (!signed_in(player) || !player.is_host) return;
  const auto id = player.map_id();
  // The lobby is a map too, so a host flag alone must not be enough to start it.
  if (!id || *id == MapId{kLobbyId}) return;
  const auto map = player.game_server().find_map(*id);
  // Confirms that the match still exists and still lists this player, in case the channel's stored
  // id is out of date.
  if (!map || !map->has_player(player)) return;
  player.game_server().start_map(*id);
}

void leave_game(Channel& player, const Json&) {
  if (!signed_in(player)) return;
  player.game_server().leave_game(player);
}

void get_ranking(Channel& player, const Json&) {
  if (!signed_in(player)) return;
  Server* server = &player.game_server();
  // The first function fetches the names and the second sends them once they are there. The first
  // captures only the server pointer, so it does not depend on the channel, but the server must
  // outlive the call.
  player.await_web(
      [server] {
        Json names = Json::array();
        for (auto& line : server->get_ranking()) names.push_back(std::move(line));
        return names;
      },
      [](Channel& channel, const Json& names) {
        Json message = Json::object();
        message["action"] = "ranking";
        message["players"] = Json::array();
        // A result that is not an array counts as an empty list. split_list may give several
        // parts, each sent as its own message.
        const Json list = names.is_array() ? names : Json::array();
        for (const auto& part : replies::split_list(message, "players", list)) channel.send_data(0, part, true);
      });
}

void reset() {}

}  // namespace game_server::contents::safezone
