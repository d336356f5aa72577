// Match and test commands: the zombie switch, one zombie, zombie counts and
// dumps, weapons, perks, health and points for testing, the beta testers'
// secret line. (The companion-bot words are in commands_mate.cpp.)
//
// Every command that reads or changes a match holds that match's mutex, as
// its enemy loop does. A command that changes a player's record in a match
// (/weapon, /perk, /life, /points) acts only on the match's own record: while
// the match is starting and has not made it yet, the issuer is told so and
// nothing is done (done then lost would be a failure told as success).
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>

#include "game_server/channel.hpp"
#include "game_server/contents/commands_support.hpp"
#include "game_server/contents/match_calls.hpp"
#include "game_server/game_components/map.hpp"
#include "game_server/game_components/player.hpp"
#include "game_server/game_components/weapons.hpp"
#include "game_server/game_components/zombie_agent.hpp"
#include "game_server/messages.hpp"
#include "game_server/server.hpp"
#include "tessal/maps/entities.hpp"
#include "tessal_core/src/support/log.hpp"

namespace game_server::contents::commands {
namespace {
using game_components::weapon_info;

bool admin_or_debug(Channel& player) {
  if (player.is_admin || debug_server()) return true;
  reply(player, tr(player, "Sorry, you're not an admin"));
  return false;
}

// The issuer's match (not the lobby), or null.
MapPtr issuer_match(Channel& player) {
  const auto id = player.map_id();
  if (!id || *id == MapId{kLobbyId}) return nullptr;
  return player.game_server().get_map(*id);
}

// The player a command names after its first word (the issuer when it names
// none) and the match that player is in; nulls when he has no record or is in
// the lobby.
struct MatchReceiver {
  ChannelPtr receiver;
  MapPtr map;
};
MatchReceiver receiver_in_match(Channel& player, const std::vector<std::string>& values) {
  const std::string name = values.size() >= 2 ? values[1] : player.display_name();
  Server& server = player.game_server();
  auto receiver = server.get_player(name);
  if (!receiver || !receiver->player) return {};
  const auto id = receiver->map_id();
  auto map = id ? server.get_map(*id) : nullptr;
  if (!map || map->id == MapId{kLobbyId}) return {};
  return {std::move(receiver), std::move(map)};
}

// Whether the receiver's record is the one of `map`, told the issuer when
// not. Between "start_game" and the start's later part the receiver is in
// the match but its record is not made yet: what a command did to the record
// it has would be lost when the match makes its own. Call with the match's
// mutex held.
bool holds_match_record(Channel& issuer, const Channel& receiver, const game_components::Map& map) {
  if (receiver.player && receiver.player->match() == &map) return true;
  reply(issuer, messages::fill(tr(issuer, "{0} has no record in the match yet; try again once it has started."),
                               receiver.display_name()));
  return false;
}

void set_zombies_allowed(Channel& player, bool allowed) {
  if (!admin(player)) return;
  auto map = issuer_match(player);
  if (!map) return;
  {
    auto lock = map->lock();
    map->zombies_allowed = allowed;
  }
  reply(player, allowed ? tr(player, "Zombies are allowed in this map") : tr(player, "Zombies are not allowed in this map"));
}

std::string two_decimals(double v) { return fmt::format("{:.2f}", v); }

// The state of a zombie's agent as the heartbeat names it; "NoAI" for a
// zombie without one (e.g. one added by /zombie).
std::string zombie_state(const tessal::maps::Entity& zombie) {
  const auto* record = dynamic_cast<const game_components::Zombie*>(&zombie);
  return record != nullptr && record->ai ? record->ai->state_name() : "NoAI";
}

}  // namespace

void cmd_zombies_off(Channel& player, const Json&) { set_zombies_allowed(player, false); }
void cmd_zombies_on(Channel& player, const Json&) { set_zombies_allowed(player, true); }

void cmd_zombie(Channel& player, const Json&) {
  if (!admin(player)) return;
  auto map = issuer_match(player);
  if (!map) return;
  auto lock = map->lock();
  map->add_zombie();  // logs its own error when the match has no usable window
}

void cmd_check_remaining_zombies(Channel& player, const Json&) {
  if (!admin(player)) return;
  for (const auto& map : player.game_server().maps()) {
    std::size_t count = 0;
    MapId id;
    {
      auto lock = map->lock();
      count = map->get_entities_by_tag("zombie")->size();
      id = map->id;
    }
    reply(player, messages::fill_all(tr(player, "Map ID: {0}, number of remaining zombies: {1}"),
                                     {map_id_text(id), std::to_string(count)}));
  }
}

void cmd_debug_zombies(Channel& player, const Json&) {
  const auto id = player.map_id();
  if (auto map = id ? player.game_server().get_map(*id) : nullptr) {
    std::string text;
    {
      auto lock = map->lock();
      const auto zombies = map->get_entities_by_tag("zombie");
      // The heading in the issuer's words; the records below are the
      // fields' own names and values, as the client's dump prints them.
      text = messages::fill_all(messages::nT("SERVER ZOMBIE STATE (Map {0}): {1} zombie",
                                             "SERVER ZOMBIE STATE (Map {0}): {1} zombies", zombies->size(),
                                             player.language()),
                                {map_id_text(*id), std::to_string(zombies->size())}) +
             "\n";
      for (const auto& zombie : *zombies) {
        const auto* living = dynamic_cast<const tessal::maps::LivingEntity*>(zombie.get());
        text += " - " + zombie->name + ": Pos=(" + two_decimals(zombie->position.x) + ", " +
                two_decimals(zombie->position.y) + "), HP=" + (living ? std::to_string(living->health) : "?") +
                ", Active=" + (zombie->active ? "True" : "False") +
                ", State=" + zombie_state(*zombie) + "\n";
      }
    }
    reply(player, text);
  }
  Json m = Json::object();
  m["action"] = "debug_zombies";
  player.send_data(0, m, true);
}

void cmd_weapon(Channel& player, const Json& data) {
  if (!admin_or_debug(player)) return;
  const auto values = values_of(data);
  if (values.empty()) throw std::invalid_argument("/weapon needs a weapon name");
  const std::string receiver_name = values.size() != 1 ? values[1] : player.display_name();
  Server& server = player.game_server();
  const auto receiver = server.get_player(receiver_name);
  if (!receiver) return;
  const auto id = receiver->map_id();
  auto map = id ? server.get_map(*id) : nullptr;
  if (!map) return;
  const std::string weapon = lower(values[0]);
  const Json& table = weapon_info();
  if (!table.contains(weapon)) {
    std::string names;
    for (const auto& [name, profile] : table.items()) {
      (void)profile;
      if (!names.empty()) names += ", ";
      names += name;
    }
    reply(player, messages::fill_all(tr(player, "Weapon '{0}' does not exist. Valid options: {1}"), {weapon, names}));
    return;
  }
  {
    auto lock = map->lock();
    // In the lobby the record is the lobby's; in a match it must be the match's.
    if (map->id != MapId{kLobbyId} && !holds_match_record(player, *receiver, *map)) return;
    if (auto& record = receiver->player) {
      auto& held = record->weapons;
      if (std::find(held.begin(), held.end(), weapon) == held.end()) held.push_back(weapon);
    }
  }
  Json m = Json::object();
  m["action"] = "weapon_from_wall";
  m["weapon"] = weapon;
  m["player"] = receiver->display_name();
  receiver->send_data(0, m, true);
}

void cmd_perk(Channel& player, const Json& data) {
  if (!admin_or_debug(player)) return;
  const auto values = values_of(data);
  if (values.empty()) return;
  const std::string word = lower(values[0]);
  const auto [receiver, map] = receiver_in_match(player, values);
  if (!map) return;
  std::string type;
  if (word == "j" || word == "ironbrew" || word == "ironbru" || word == "ironbu") type = "j";
  if (word == "q" || word == "revive" || word == "second_wind" || word == "second") type = "q";
  if (type.empty()) return;
  {
    auto lock = map->lock();
    if (!holds_match_record(player, *receiver, *map)) return;
    const auto& record = receiver->player;
    if (type == "j") {
      record->perk_ironbrw = true;
      record->enable_ironbrew();  // the health ceiling rises after the perk's wait
    } else {
      record->perk_revive = true;
    }
  }
  Json m = Json::object();
  m["player"] = receiver->display_name();
  m["action"] = "perk";
  m["type"] = type;
  receiver->send_data(0, m, true);
  reply(player, messages::fill(type == "j" ? tr(player, "{0} received Ironbrew perk")
                                           : tr(player, "{0} received Second Wind perk"),
                               receiver->display_name()));
}

// "/powerup <kind> [player]": the power-up given in that player's match as a
// drop would give it (an administrator's test of what the players hear).
void cmd_powerup(Channel& player, const Json& data) {
  if (!admin_or_debug(player)) return;
  const auto values = values_of(data);
  if (values.empty()) return;
  const std::string kind = lower(values[0]);
  const auto [receiver, map] = receiver_in_match(player, values);
  if (!map) return;
  bool given = false;
  {
    auto lock = map->lock();
    given = map->give_powerup(kind);
  }
  if (given) reply(player, messages::fill_all(tr(player, "Gave {0} in the match of {1}"), {kind, receiver->display_name()}));
}

void cmd_life(Channel& player, const Json& data) {
  if (!admin_or_debug(player)) return;
  const auto values = values_of(data);
  std::optional<std::string> health_text;
  std::string receiver_name = player.display_name();
  if (values.size() >= 2) {
    health_text = values[0];
    receiver_name = values[1];
  } else if (values.size() == 1) {
    if (tessal::utils::parse_int(values[0])) {
      health_text = values[0];
    } else {
      receiver_name = values[0];
    }
  }
  Server& server = player.game_server();
  const auto receiver = server.get_player(receiver_name);
  if (!receiver || !receiver->player) {
    reply(player, tr(player, "Player not found or not in game."));
    return;
  }
  const auto id = receiver->map_id();
  if (id && *id == MapId{kLobbyId}) {
    reply(player, tr(player, "Cannot set health in the safe zone."));
    return;
  }
  auto map = id ? server.get_map(*id) : nullptr;
  if (!map) {
    reply(player, tr(player, "Player not found or not in game."));
    return;
  }
  auto lock = map->lock();
  if (!holds_match_record(player, *receiver, *map)) return;
  const auto record = receiver->player;
  std::int64_t health = record->max_health;
  if (health_text) {
    const auto parsed = tessal::utils::parse_int(*health_text);
    // The record holds an int: a value beyond it is as invalid as a word.
    if (!parsed || *parsed < INT32_MIN || *parsed > INT32_MAX) {
      reply(player, tr(player, "Invalid health value."));
      return;
    }
    health = *parsed;
  }
  if (!record->is_alive) record->revive(true);
  record->health = static_cast<int>(health);
  // Each in the language of the one told.
  reply(*receiver, messages::fill(tr(*receiver, "Your health has been set to {0}"), std::to_string(health)));
  if (receiver.get() != &player)
    reply(player, messages::fill_all(tr(player, "Set health of {0} to {1}"),
                                     {receiver->display_name(), std::to_string(health)}));
}

void cmd_points(Channel& player, const Json& data) {
  if (!(player.is_beta || player.is_admin || debug_server())) return;
  const auto values = values_of(data);
  if (values.size() != 1 && values.size() != 2) return;
  // Read before anything else: a bad number is the issuer's mistake whoever
  // the receiver is.
  const std::int64_t points = whole_number(values[0]);
  Server& server = player.game_server();
  const auto receiver = values.size() == 2 ? server.get_player(values[1])
                                           : std::static_pointer_cast<Channel>(player.shared_from_this());
  if (!receiver || !receiver->player) return;
  const auto id = receiver->map_id();
  if (!id || *id == MapId{kLobbyId}) return;
  auto map = server.get_map(*id);
  if (!map) return;
  std::int64_t killed = 0;
  {
    auto lock = map->lock();
    if (!holds_match_record(player, *receiver, *map)) return;
    receiver->player->points = points;
    killed = receiver->player->killed_zombies;
  }
  // The count as typed; its form by its size.
  const auto as_unsigned = static_cast<unsigned long>(points);
  const unsigned long size = points < 0 ? 0ul - as_unsigned : as_unsigned;
  reply(*receiver, messages::fill(messages::nT("You've received {0} point", "You've received {0} points", size,
                                               receiver->language()),
                                  values[0]));
  Json m = Json::object();
  m["action"] = "player_score";
  m["points"] = points;
  m["zombies"] = killed;
  receiver->send_data(0, m, true);
}

void cmd_secret(Channel& player, const Json& data) {
  if (!player.is_beta) return;
  Json m = Json::object();
  m["action"] = "message";
  m["message"] = join(values_of(data));
  m["who"] = messages::fill("{0} via secret", player.display_name());
  player.game_server().secret(m);
}

}  // namespace game_server::contents::commands
