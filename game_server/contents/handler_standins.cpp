/*
 * Creates, lists, starts and ends matches and settles the weapon box, revivals and falls inside
 * them. A match made by create_map leaves the lobby with its creator, start_map marks it running
 * and gives its human members player records, and end_match takes it off the server. Box offers
 * and passwords live in two tables shared by all matches under table_mutex, while the start and
 * the member list are guarded by the map's own lock. use_box has to record an offer before
 * take_box_weapon can hand it out.
 */
#include "game_server/contents/handler_standins.hpp"

#include <cmath>
#include <limits>
#include <map>
#include <mutex>

#include "game_server/channel.hpp"
#include "game_server/config.hpp"
#include "game_server/contents/account.hpp"
#include "game_server/game_components/map.hpp"
#include "game_server/game_components/players.hpp"
#include "game_server/maps/vrl.hpp"
#include "game_server/server.hpp"

namespace game_server::contents::handler_standins {
namespace {

constexpr double kBoxBusySeconds = 15.0;
// The spin that takes the count past this still succeeds and then blocks the box: spins 1 to 3
// leave it open, the 4th yields a weapon and blocks, the 5th is refused.
constexpr std::int64_t kBoxSpinsBeforeBlock = 3;
constexpr double kReviveReach = 4.2;
constexpr std::size_t kMaxMatchPlayers = 4;

std::mutex table_mutex;
// Keyed by the match's id text and the user: ids are never reused.
std::map<std::pair<std::string, std::string>, std::string> offers;
std::map<std::string, std::string> passwords;

// Keeps the id's kind on the wire: a public match's id stays a number, a private one's a string.
Json id_json(const MapId& id) {
  return std::holds_alternative<std::int64_t>(id) ? Json(std::get<std::int64_t>(id)) : Json(std::get<std::string>(id));
}

}  // namespace

std::shared_ptr<game_components::Map> create_map(Server& server, Channel& creator, const std::string& password) {
  if (!creator.in_map(MapId{kLobbyId}) || !creator.nickname()) return nullptr;
  game_components::MapServices services{&server.topic_bus(), &server.game_clock(), server.with_native_maps(),
                                        &server.rng()};
  std::shared_ptr<game_components::Map> map =
      std::make_shared<maps::VelvetReel>(config::offline_zombie_mode(), services);
  const std::string nickname = creator.display_name();
  // The password decides the kind of id, and the listing and the password search later tell
  // matches apart by that kind. A private id looks like "private_Ann_7"; the running key separates
  // matches by the same creator.
  if (!password.empty()) {
    map->id = "private_" + nickname + "_" + std::to_string(server.next_private_key());
    std::lock_guard lock(table_mutex);
    passwords[map_id_text(map->id)] = password;
  } else {
    map->id = server.next_public_id();
  }
  if (auto lobby = server.lobby()) {
    // The lobby's lock ends with this block, before the new map's is taken, so the two are not
    // held together.
    auto lock = lobby->lock();
    lobby->remove_player(creator);
  }
  {
    auto lock = map->lock();
    map->players.push_back(std::static_pointer_cast<Channel>(creator.shared_from_this()));
  }
  creator.is_host = true;
  creator.set_map_id(map->id);
  // Comes after the id, password and first member are set, so whoever finds the match on the
  // server finds it complete.
  server.add_map(map);
  Json connected = Json::object();
  connected["action"] = "player_connected";
  connected["map"] = id_json(map->id);
  connected["name"] = nickname;
  connected["definition_id"] = "vrl";
  creator.send_data(0, connected, true);
  return map;
}

std::shared_ptr<game_components::Map> find_private_map(Server& server, const std::string& password) {
  for (const auto& map : server.maps()) {
    if (!std::holds_alternative<std::string>(map->id)) continue;
    std::lock_guard lock(table_mutex);
    const auto it = passwords.find(map_id_text(map->id));
    if (it != passwords.end() && it->second == password) return map;
  }
  return nullptr;
}

// Locks the map itself, and tests `starting` as well as `running`, so a match about to begin takes
// nobody else.
bool joinable(Server&, const game_components::Map& map) {
  auto lock = map.lock();
  return !(map.id == MapId{kLobbyId}) && !map.running && !map.starting && map.players.size() < kMaxMatchPlayers;
}

std::vector<Json> get_available_maps(Server& server) {
  Json games = Json::array();
  for (const auto& map : server.maps()) {
    // Matches with text ids are private and are not listed.
    if (!std::holds_alternative<std::int64_t>(map->id) || map->id == MapId{kLobbyId}) continue;
    if (!joinable(server, *map)) continue;
    Json names = Json::array();
    auto lock = map->lock();
    for (const auto& p : map->players) names.push_back(p->display_name());
    games.push_back(Json{{"id", id_json(map->id)}, {"players", names}});
  }
  Json m = Json::object();
  m["action"] = "get_games";
  m["games"] = games;
  return {m};
}

void start_map(Server& server, const MapId& id) {
  auto map = server.find_map(id);
  if (!map || id == MapId{kLobbyId}) return;
  std::vector<ParticipantPtr> members;
  {
    auto lock = map->lock();
    if (map->running || map->starting) return;
    // Set under the same lock as the test above, so of two calls for one match only the first goes
    // on. The members are copied so that sending and creating players happen after the lock is
    // released.
    map->running = true;
    members = map->players;
  }
  Json start = Json::object();
  start["action"] = "start_game";
  start["id"] = id_json(id);
  start["definition_id"] = "vrl";
  server.send_to_map(start, id, 0, true);
  for (const auto& member : members) {
    if (member->is_bot) continue;
    account::create_player(*member, Json::object());
  }
}

void finish(Server&, Channel&, const MapId&) {}

void end_match(Server& server, const std::shared_ptr<game_components::Map>& map) {
  {
    auto lock = map->lock();
    map->running = false;
  }
  server.remove_map(*map);
}

void zombie_sprint(Server& server, const std::string& zombie, const MapId& id) {
  Json m = Json::object();
  m["action"] = "play_zombie_sound";
  m["sound"] = "sprint";
  m["zombie"] = zombie;
  server.send_to_map(m, id);
}

void zombie_attack(Server& server, const std::string& zombie, const std::string& player, const MapId& id) {
  Json m = Json::object();
  m["action"] = "zombie_attack";
  m["zombie"] = zombie;
  m["player"] = player;
  server.send_to_map(m, id);
}

bool use_box(game_components::Map& map, const std::string& user) {
  const double now = map.clock().wall();
  // A fire sale skips the block, the waiting time and the count, so its spins do not bring the
  // block nearer.
  if (!map.firesale) {
    if (map.box_blocked) return false;
    // The first spin has no earlier one to wait for, hence the test of the count.
    if (map.used_box > 0 && now - map.time_of_box_use < kBoxBusySeconds) return false;
    map.used_box += 1;
    if (map.used_box > kBoxSpinsBeforeBlock) map.box_blocked = true;
  }
  map.time_of_box_use = now;
  std::vector<std::string> choices = map.box_weapons;
  if (choices.empty()) return false;
  const auto last = map.last_box_weapon_by_player.find(user);
  // Works on a copy, so the map's list keeps the weapon. The user's last weapon is dropped only if
  // another remains, or a box with a single weapon would have nothing to offer.
  if (last != map.last_box_weapon_by_player.end() && choices.size() > 1) std::erase(choices, last->second);
  const std::string weapon = choices[static_cast<std::size_t>(
      map.rng().randint(0, static_cast<std::int64_t>(choices.size()) - 1))];
  map.last_box_weapon_by_player[user] = weapon;
  std::lock_guard lock(table_mutex);
  // Replaces an offer the user has not taken, so only the latest weapon can be claimed.
  offers[{map_id_text(map.id), user}] = weapon;
  return true;
}

bool take_box_weapon(game_components::Map& map, const std::string& user, const std::string& weapon) {
  std::lock_guard lock(table_mutex);
  const auto it = offers.find({map_id_text(map.id), user});
  // A wrong weapon name leaves the offer standing; the right one erases it, so each offer is taken
  // once.
  if (it == offers.end() || it->second != weapon) return false;
  offers.erase(it);
  return true;
}

game_components::Player* revive_player(game_components::Map& map, game_components::Player& reviver) {
  if (!reviver.is_alive) return nullptr;
  std::shared_ptr<game_components::Player> best;
  double best_distance = std::numeric_limits<double>::infinity();
  for (const auto& member : map.players) {
    auto record = member->player;
    if (!record || record.get() == &reviver || record->is_alive || record->is_reviving) continue;
    const auto& a = record->position;
    const auto& b = reviver.position;
    const double d = std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
    // Keeps the nearest within reach; on a tie the earlier member stays. An offset of (3, 2, 2) is
    // about 4.12 away and counts, (3, 3, 0) is about 4.24 and does not.
    if (d <= kReviveReach && d < best_distance) {
      best = record;
      best_distance = d;
    }
  }
  if (!best) return nullptr;
  best->revive(true);
  reviver.revived_others += 1;
  // Not an owning pointer: it is valid only as long as the member keeps this record.
  return best.get();
}

bool down_player(game_components::Map& map, Participant& participant) {
  auto record = participant.player;
  // A player already down returns false, so one fall is not handled twice.
  if (!record || !record->is_alive) return false;
  record->die();
  // Has to follow die(), so that the check sees this player as down.
  map.check_game_over();
  return true;
}

}  // namespace game_server::contents::handler_standins
