// STAND-INS for the match side: see match_standins.hpp.
#include "game_server/contents/match_standins.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <spdlog/spdlog.h>

#include "game_server/channel.hpp"
#include "game_server/config.hpp"
#include "game_server/game_components/map.hpp"
#include "game_server/game_components/player.hpp"
#include "game_server/server.hpp"
#include "tessal_core/src/support/log.hpp"

namespace game_server::contents::match_standins {
namespace {

const std::shared_ptr<spdlog::logger>& log() {
  static const auto logger = tessal_core::log::get("contents.commands");
  return logger;
}

struct PrivateMatch {
  std::weak_ptr<game_components::Map> map;
  std::string owner;
  std::string password;
};

std::mutex private_mutex;
std::vector<PrivateMatch> private_matches;

struct RecordExtras {
  std::weak_ptr<game_components::Player> record;
  std::vector<std::string> weapons{"knife", "m1911"};
  bool perk_ironbrw = false;
  bool perk_revive = false;
};

std::mutex extras_mutex;
std::map<const game_components::Player*, RecordExtras> extras;

RecordExtras& extras_of(const std::shared_ptr<game_components::Player>& record) {
  for (auto it = extras.begin(); it != extras.end();) {
    if (it->second.record.expired()) {
      it = extras.erase(it);
    } else {
      ++it;
    }
  }
  auto [it, fresh] = extras.try_emplace(record.get());
  if (fresh) it->second.record = record;
  return it->second;
}

}  // namespace

std::optional<std::string> game_mode(const game_components::Map&) {
  const Json mode = config::get("zombie_mode");
  if (mode.is_string()) return mode.get<std::string>();
  return std::nullopt;
}

Json weapon_states(const game_components::Player&) {
  return Json{{"m1911", Json{{"magazine", 8}, {"reserve", 80}}}};
}

std::shared_ptr<game_components::Map> create_private_match(Server& server, Channel& issuer,
                                                           const std::string& password) {
  game_components::MapServices services{&server.topic_bus(), &server.game_clock(), server.with_native_maps()};
  auto map = std::make_shared<game_components::Map>(game_components::Map::kDefaultWidth,
                                                    game_components::Map::kDefaultHeight, services);
  const std::string owner = issuer.display_name();
  map->id = "private_" + owner + "_" + std::to_string(server.next_private_key());
  if (auto lobby = server.lobby()) {
    auto lock = lobby->lock();
    lobby->remove_player(issuer);
  }
  {
    auto lock = map->lock();
    map->players.push_back(std::static_pointer_cast<Channel>(issuer.shared_from_this()));
  }
  issuer.is_host = true;
  issuer.set_map_id(map->id);
  server.add_map(map);
  {
    std::lock_guard lock(private_mutex);
    private_matches.push_back({map, owner, password});
  }
  Json connected = Json::object();
  connected["action"] = "player_connected";
  issuer.send_data(0, connected, true);
  return map;
}

std::shared_ptr<game_components::Map> find_private_match(Server& server, const std::string& nickname,
                                                         const std::string& password) {
  std::lock_guard lock(private_mutex);
  for (auto it = private_matches.begin(); it != private_matches.end();) {
    auto map = it->map.lock();
    if (!map) {
      it = private_matches.erase(it);
      continue;
    }
    if (it->owner == nickname && it->password == password && server.find_map(map->id)) return map;
    ++it;
  }
  return nullptr;
}

std::vector<std::string> weapons(const std::shared_ptr<game_components::Player>& record) {
  std::lock_guard lock(extras_mutex);
  return extras_of(record).weapons;
}

bool give_weapon(const std::shared_ptr<game_components::Player>& record, const std::string& weapon) {
  std::lock_guard lock(extras_mutex);
  auto& list = extras_of(record).weapons;
  if (std::find(list.begin(), list.end(), weapon) != list.end()) return false;
  list.push_back(weapon);
  return true;
}

void set_perk(const std::shared_ptr<game_components::Player>& record, const std::string& type) {
  std::lock_guard lock(extras_mutex);
  auto& e = extras_of(record);
  if (type == "j") e.perk_ironbrw = true;
  if (type == "q") e.perk_revive = true;
}

bool has_perk(const std::shared_ptr<game_components::Player>& record, const std::string& type) {
  std::lock_guard lock(extras_mutex);
  auto& e = extras_of(record);
  return type == "j" ? e.perk_ironbrw : type == "q" ? e.perk_revive : false;
}

void revive(const std::shared_ptr<game_components::Player>& record) {
  {
    std::lock_guard lock(extras_mutex);
    auto& e = extras_of(record);
    e.perk_ironbrw = false;
    e.perk_revive = false;
    e.weapons = {"knife", "m1911"};
  }
  record->is_alive = true;
  record->health = record->max_health;
}

std::string zombie_state(const tessal::maps::Entity&) { return "NoAI"; }

void add_companion(Channel& issuer, const Json&) {
  log()->debug("/addmate from {}: companion bots are not available on this server yet", issuer.display_name());
}

void add_zombie(game_components::Map& map) {
  log()->debug("No zombie added to map {}: the match's zombie records are not available here",
               map_id_text(map.id));
}

}  // namespace game_server::contents::match_standins
