// The Server's listeners of the match topics: each turns one "server."
// topic into packets for the players of the match, and two of them decide:
// the damage relay (kill, power-up, spawner; the hit itself was judged by the
// zombie record) and the zombie
// hit (per-player gap, damage, the down at 0 health). Game over scores a
// match once.
//
// Threads: a listener runs on its publisher's thread (network loop, the
// match's loop, a timer or delayed call), often with the match's mutex
// already held; it finds the match through the registry (a snapshot, the
// registry's mutex released), then holds the match's mutex, which is
// recursive. The web posts of a game over go to the web request queue.
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "game_server/api.hpp"
#include "game_server/channel.hpp"
#include "game_server/game_components/economy.hpp"
#include "game_server/game_components/map.hpp"
#include "game_server/game_components/players.hpp"
#include "game_server/game_components/weapons.hpp"
#include "game_server/game_components/zombie_spawner.hpp"
#include "game_server/replies.hpp"
#include "game_server/server.hpp"
#include "tessal/utils/wire.hpp"
#include "tessal_core/src/support/log.hpp"

namespace game_server {
namespace {

using tessal::utils::Kwargs;

const std::shared_ptr<spdlog::logger>& server_lifecycle_relays_log() {
  static const auto logger = tessal_core::log::get("duskward-server");
  return logger;
}

// Every this many kills (not with the knife) a partner may comment.
constexpr std::int64_t kBanterEvery = 4;

std::optional<MapId> id_of(const Json& value) {
  if (value.is_number_integer()) return MapId{value.get<std::int64_t>()};
  if (value.is_string()) return MapId{value.get<std::string>()};
  return std::nullopt;
}

std::string id_text(const Json& value) { return tessal::utils::wire::dump(value); }

bool is_companion(const Participant& p) { return p.is_bot || (p.player && p.player->is_bot); }

}  // namespace

void Server::subscribe_match_relays() {
  auto on = [this](const char* topic, std::function<void(const Kwargs&)> fn) {
    subscriptions_.emplace_back(bus(), topic, std::move(fn));
  };
  // Sends to a match named by the topic's `_id` (nothing when it names none).
  auto to_match = [this](const Kwargs& kw, const Json& data, std::uint8_t channel, bool reliable) {
    if (const auto id = id_of(kw.get_json("_id"))) send_to_map(data, *id, channel, reliable);
  };
  on("server.new-object", [this](const Kwargs& kw) { send_object(kw); });
  on("server.zombie_damaged", [this](const Kwargs& kw) { zombie_damaged(kw); });
  on("server.zombie_sprint", [this](const Kwargs& kw) {
    if (const auto id = id_of(kw.get_json("_id"))) zombie_sprint(kw.get_string("zombie"), *id);
  });
  on("server.zombie_attack", [this](const Kwargs& kw) {
    if (const auto id = id_of(kw.get_json("_id"))) zombie_attack(kw.get_string("zombie"), kw.get_string("player"), *id);
  });
  on("server.dialog", [to_match](const Kwargs& kw) {
    Json m = replies::bare_message("play_player_sound");
    m["sound"] = kw.get_string("dlg");
    m["player"] = kw.get_string("player");
    to_match(kw, m, 0, false);
  });
  on("server.mate_shot", [to_match](const Kwargs& kw) {
    // A companion bot's shot, hit or miss, heard where the bot stands; sent
    // unreliably on channel 1, as a player's shot is.
    Json m = replies::bare_message("shoot");
    m["weapon"] = kw.get_string("weapon");
    m["player"] = kw.get_string("player");
    m["x"] = kw.get_number("x");
    m["y"] = kw.get_number("y");
    m["z"] = kw.get_number("z");
    to_match(kw, m, 1, false);
  });
  on("server.offer_weapon", [this](const Kwargs& kw) {
    const auto id = id_of(kw.get_json("_id"));
    const auto map = id ? find_map(*id) : nullptr;  // news of a match that has ended: dropped
    if (!map) return;
    const std::string user = kw.get_string("player");
    Json offered = replies::bare_message("weapon_from_box");
    offered["weapon"] = kw.get_string("weapon");
    offered["value"] = kw.get_int("ammo");
    const Json others = replies::bare_message("weapon_from_box");
    auto lock = map->lock();
    bool told_user = false;  // one record per name
    for (const auto& p : map->players) {
      const bool is_user = !told_user && p->player && p->player->name == user;
      told_user = told_user || is_user;
      p->send_data(0, is_user ? offered : others, true);
    }
  });
  on("server.move_box", [to_match](const Kwargs& kw) {
    // Where the box now stands is what players walk to: it must arrive.
    Json m = replies::bare_message("box_location");
    m["position"] = kw.get_json("location");
    to_match(kw, m, 0, true);
  });
  on("server.player_alive", [this, to_match](const Kwargs& kw) {
    // One draw arms both sides: the record holds the knife and the weapon
    // "revive" names, full from the catalogue, and its owner hears that
    // weapon's state, so the weapon the client then holds is the one the
    // server lets it fire.
    const std::string name = kw.get_string("player");
    const std::string weapon = game_components::get_random_weapon(rng_);
    const auto id = id_of(kw.get_json("_id"));
    const auto map = id ? find_map(*id) : nullptr;
    ParticipantPtr owner;
    std::unique_lock<std::recursive_mutex> lock;
    if (map) {
      lock = map->lock();
      for (const auto& p : map->players) {
        if (!p->player || p->player->name != name) continue;
        owner = p;  // the first record of that name, as for a bite
        break;
      }
    }
    if (owner) {
      auto& record = *owner->player;
      record.weapons = {"knife", weapon};
      record.weapon_states.clear();
      game_components::ensure_weapon_state(record, weapon);
    }
    Json m = replies::bare_message("revive");
    m["player"] = name;
    m["weapon"] = weapon;
    to_match(kw, m, 0, true);
    if (!owner) return;
    const auto& state = owner->player->weapon_states.at(weapon);
    Json told = replies::bare_message("weapon_state");
    told["weapon"] = weapon;
    told["magazine"] = state.magazine;
    told["reserve"] = state.reserve;
    told["reloading"] = false;
    owner->send_data(0, told, true);
  });
  on("server.start-new-round", [to_match](const Kwargs& kw) {
    Json m = replies::bare_message("start_round");
    m["round"] = kw.get_int("_round");
    to_match(kw, m, 0, true);
  });
  on("server.finish-round", [to_match](const Kwargs& kw) {
    Json m = replies::bare_message("finish_round");
    m["stats"] = kw.get_string("stats");
    to_match(kw, m, 0, true);
  });
  on("server.block_box",
     [to_match](const Kwargs& kw) { to_match(kw, replies::bare_message("move_box"), 0, true); });
  on("server.powerup", [to_match](const Kwargs& kw) {
    const Json data = kw.get_json("data");
    server_lifecycle_relays_log()->debug("Got a powerup with data {}", tessal::utils::wire::dump(data));
    to_match(kw, data, 0, true);
  });
  on("server.gameover", [this](const Kwargs& kw) { gameover(kw.get_json("data")); });
  on("server.door-opened", [to_match](const Kwargs& kw) {
    const double x = kw.get_number("x");
    const double y = kw.get_number("y");
    server_lifecycle_relays_log()->debug("Opened door at {}, {} on map ID {}", x, y,
                                         id_text(kw.get_json("_id")));
    Json m = replies::bare_message("door_opened");
    m["position"] = Json::array({x, 0.0, y});
    to_match(kw, m, 0, true);
  });
  on("server.cant_open_door", [this](const Kwargs& kw) {
    const std::string name = kw.get_string("player");
    server_lifecycle_relays_log()->debug("Player {} cannot open the door because lack of money", name);
    const auto id = id_of(kw.get_json("_id"));
    const auto map = id ? find_map(*id) : nullptr;
    if (!map) return;
    auto lock = map->lock();
    for (const auto& p : map->players) {
      if (p->display_name() == name) p->send_data(0, replies::bare_message("nomoney"), true);
    }
  });
  on("server.player_killed", [this](const Kwargs& kw) {
    server_lifecycle_relays_log()->debug("Player {} killed in map {}", kw.get_string("player"),
                                         id_text(kw.get_json("_id")));
    const auto id = id_of(kw.get_json("_id"));
    if (!id) return;
    if (const auto map = find_map(*id)) map->check_game_over();  // an ended match needs no test
  });
}

void Server::send_object(const Kwargs& kw) {
  const auto obj = kw.get_object<game_components::Zombie>("obj");
  if (!obj || obj->type != "zombie") return;
  const auto id = id_of(kw.get_json("_id"));
  if (!id) return;
  Json m = replies::bare_message("create_object");
  m["object"] = "zombie";
  m["type"] = "standard";
  m["position"] = kw.get_json("location");
  m["name"] = obj->name;
  m["vel"] = obj->time_speed;
  m["target"] = "none";
  // A created object changes what players believe: reliable.
  send_to_map(m, *id, 0, true);
}

void Server::zombie_damaged(const Kwargs& kw) {
  const Json id_json = kw.get_json("_id");
  const auto id = id_of(id_json);
  const auto map = id ? find_map(*id) : nullptr;
  if (!map) {
    server_lifecycle_relays_log()->warn(
        "zombie_damaged: Map ID {} not found (likely already removed due to gameover)", id_text(id_json));
    return;
  }
  // The hit was judged where it was dealt (the record's hurt: the shooter's
  // reach; or the agent's own death): the report names the zombie record
  // itself, and only a record this match still holds is acted on (a second
  // report of one death finds it gone).
  const auto zombie = kw.get_object<game_components::Zombie>("zombie");
  const bool killed = kw.get_bool("killed");
  const std::string weapon = kw.get_string("weapon");
  const auto shooter = kw.get_object<game_components::Player>("player");
  const std::string by = shooter ? shooter->name : "server";
  auto lock = map->lock();
  const auto zombies = zombie ? map->get_entities_by_tag("zombie") : nullptr;
  if (!zombies || std::none_of(zombies->begin(), zombies->end(),
                               [&](const tessal::maps::EntityPtr& e) { return e.get() == zombie.get(); })) {
    return;
  }
  const std::string name = zombie->name;
  if (killed) {
    if (shooter && weapon != "knife" && shooter->killed_zombies % kBanterEvery == 0)
      map->check_interactives("headshot", *shooter);
    if (zombie->has_powerup && !zombie->powerup_consumed) {
      zombie->powerup_consumed = true;
      map->determine_powerup();
    }
    map->remove_entity(*zombie);
    server_lifecycle_relays_log()->debug(
        "DEBUG_ZOMBIE: Zombie {} killed by {}. Removing entity and sending zombie_killed to map {}", name, by,
        map_id_text(*id));
    if (map->zombie_spawner) map->zombie_spawner->notify_zombie_killed(*zombie);
    Json m = replies::bare_message("zombie_killed");
    m["zombie"] = name;
    m["weapon"] = weapon;
    m["player"] = by;
    send_to_map(m, *id, 0, true);
  } else {
    Json m = replies::bare_message("zombie_damaged");
    m["zombie"] = name;
    m["value"] = zombie->health;
    m["weapon"] = weapon;
    m["player"] = by;
    send_to_map(m, *id, 1, false);
  }
}

void Server::zombie_sprint(const std::string& zombie, const MapId& id) {
  Json m = replies::bare_message("play_zombie_sound");
  m["zombie"] = zombie;
  m["sound"] = "sprint";
  send_to_map(m, id, 0, false);
}

void Server::zombie_attack(const std::string& zombie, const std::string& player, const MapId& id) {
  const auto map = find_map(id);
  if (!map) {
    server_lifecycle_relays_log()->warn("Discarded zombie attack from {}: map {} was not found", zombie,
                                        map_id_text(id));
    return;
  }
  auto lock = map->lock();
  bool applied = false;
  const double now = clock().wall();
  // One record per name: a bite reaches the first record of that name and
  // no other (names are held by one participant, bots included, but a bite
  // must never land twice whatever the list holds).
  for (const auto& p : std::vector<ParticipantPtr>(map->players)) {
    const auto record = p->player;
    if (!record || record->name != player) continue;
    if (!record->is_alive) break;
    if (record->last_attack != 0 && now - record->last_attack < kHitGap) break;
    record->last_attack = now;
    const auto damage = map->get_damage();
    record->health = record->health > damage ? record->health - static_cast<int>(damage) : 0;
    Json m = replies::bare_message("zombie_attack");
    m["zombie"] = zombie;
    m["player"] = player;
    m["health"] = record->health;
    send_to_map(m, id, 0, true);
    applied = true;
    server_lifecycle_relays_log()->warn("Applied zombie attack from {} to {}; health={}", zombie, player,
                                        record->health);
    // The server is the authority on health: at 0 the player is down,
    // human or bot, and the match may be lost.
    if (record->health <= 0) map->down_player(*p);
    break;
  }
  if (!applied)
    server_lifecycle_relays_log()->warn("Discarded zombie attack from {} to {}: no eligible player", zombie,
                                        player);
}

void Server::gameover(const Json& data) {
  const Json id_json = data.is_object() ? data.value("id", Json()) : Json();
  const auto id = id_of(id_json);
  if (!id) return;
  if (*id == MapId{kLobbyId}) {
    server_lifecycle_relays_log()->error(
        "Received a gameover signal from the safe zone. This should never happen.");
    return;
  }
  // Look-up and claim together under the registry's lock: of two reports
  // for one match, on any threads, only the first scores it.
  MapPtr map;
  {
    std::lock_guard lock(registry_mutex_);
    for (const auto& m : maps_) {
      if (m->id == *id && !m->ended) {
        map = m;
        map->ended = true;
        break;
      }
    }
  }
  if (!map) {
    // Already scored (still being removed) or gone: the look-up's error line
    // for a match the server no longer holds, nothing else.
    if (!find_map(*id)) (void)get_map(*id);
    return;
  }
  auto lock = map->lock();
  map->end_activity();
  const auto players = map->players;
  std::string names;
  for (std::size_t i = 0; i < players.size(); ++i) names += (i ? ", " : "") + players[i]->display_name();
  server_lifecycle_relays_log()->debug("Gameover received on map ID {} for the following players: [{}]",
                                       map_id_text(*id), names);
  for (const auto& p : players) {
    if (is_companion(*p)) continue;
    Json score = replies::bare_message("player_score");
    score["points"] = p->player ? p->player->points : 0;
    score["zombies"] = p->player ? p->player->killed_zombies : 0;
    p->send_data(0, score, true);
  }
  send_to_map(replies::bare_message("gameover"), *id, 0, true);
  server_lifecycle_relays_log()->debug("Calculating points...");
  for (const auto& p : players) {
    if (is_companion(*p)) continue;
    const auto record = p->player;
    const std::int64_t k = record ? record->killed_zombies : 0;
    const std::int64_t earned = record ? record->ranking_points_earned : 0;
    const std::int64_t downs = record ? record->downed_times : 0;
    const std::int64_t revives = record ? record->revived_others : 0;
    server_lifecycle_relays_log()->debug("Points for player {}: Is death: {}. Final health: {}",
                                         p->display_name(), record ? !record->is_alive : true,
                                         record ? record->health : 0);
    server_lifecycle_relays_log()->debug(
        "Player {} earned {} combat points, killed {} zombies in {} rounds, revived {} teammates, and was "
        "downed {} times.",
        p->display_name(), earned, k, map->round, revives, downs);
    const double ranking =
        game_components::economy::calculate_match_ranking(earned, k, map->round, revives, downs);
    server_lifecycle_relays_log()->debug("After calculation, player points for {} are {}", p->display_name(),
                                         tessal::utils::float_repr(ranking));
    // Running totals: the channel keeps what is sent, so a second match in
    // the same session builds on this one rather than on the login values.
    p->total_points += ranking;
    p->played_times += 1;
    if (record) {
      p->killed_zombies += record->killed_zombies;
      p->downed_times += record->downed_times;
      p->revived_others += record->revived_others;
      p->shots_fired += record->shots_fired;
      p->shots_hit += record->shots_hit;
      p->melee_kills += record->melee_kills;
      p->gun_kills += record->gun_kills;
      p->doors_opened += record->doors_opened;
      p->box_uses += record->box_uses;
    }
    Json fields = Json::object();
    const double total = p->total_points;
    fields["total_points"] = total == std::floor(total) && std::abs(total) < 9.0e15 ? Json(static_cast<std::int64_t>(total))
                                                                                   : Json(total);
    fields["played_times"] = p->played_times;
    fields["killed_zombies"] = p->killed_zombies;
    fields["downed_times"] = p->downed_times;
    fields["revived_others"] = p->revived_others;
    fields["shots_fired"] = p->shots_fired;
    fields["shots_hit"] = p->shots_hit;
    fields["melee_kills"] = p->melee_kills;
    fields["gun_kills"] = p->gun_kills;
    fields["doors_opened"] = p->doors_opened;
    fields["box_uses"] = p->box_uses;
    const std::string token = p->token.value_or("");
    if (!token.empty()) {
      // Off the publishing thread: the web queue's workers make the post.
      web_.submit([token, fields] {
        (void)api::post_user(token, fields);
        return WebRequests::Completion();
      });
    }
    p->is_host = false;
  }
  remove_map(*map);
  server_lifecycle_relays_log()->debug("Removed map from map list.");
}

}  // namespace game_server
