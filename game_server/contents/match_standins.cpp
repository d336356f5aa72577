// STAND-INS for the match side: see match_standins.hpp.
#include "game_server/contents/match_standins.hpp"

#include <mutex>
#include <spdlog/spdlog.h>

#include "game_server/channel.hpp"
#include "game_server/config.hpp"
#include "game_server/game_components/map.hpp"
#include "game_server/server.hpp"
#include "tessal_core/src/support/log.hpp"

namespace game_server::contents::match_standins {
namespace {

const std::shared_ptr<spdlog::logger>& log() {
  static const auto logger = tessal_core::log::get("contents.commands");
  return logger;
}

// Holds the map weakly, so this list does not keep a finished match alive.
struct PrivateMatch {
  std::weak_ptr<game_components::Map> map;
  std::string owner;
  std::string password;
};

// Guards private_matches, which both functions below use.
std::mutex private_mutex;
std::vector<PrivateMatch> private_matches;

}  // namespace

std::shared_ptr<game_components::Map> create_private_match(Server& server, Channel& issuer,
                                                           const std::string& password) {
  game_components::MapServices services{&server.topic_bus(), &server.game_clock(), server.with_native_maps()};
  auto map = std::make_shared<game_components::Map>(game_components::Map::kDefaultWidth,
                                                    game_components::Map::kDefaultHeight, services);
  const std::string owner = issuer.display_name();
  // The server's next key keeps several matches of one owner apart: owner "ann" with key 7 gives
  // "private_ann_7".
  map->id = "private_" + owner + "_" + std::to_string(server.next_private_key());
  // The lobby's lock is released before the new map's is taken, so the two are not held together
  // here.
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
  // Added to the server only after the issuer is in the player list and marked as host, so a
  // lookup cannot find the match without its host.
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
  // Clears out expired entries while searching. erase already returns the next position, so that
  // branch must not advance the iterator as well.
  for (auto it = private_matches.begin(); it != private_matches.end();) {
    auto map = it->map.lock();
    if (!map) {
      it = private_matches.erase(it);
      continue;
    }
    // A map may outlive its place on the server while something still holds it, so the server must
    // also still know its id.
    if (it->owner == nickname && it->password == password && server.find_map(map->id)) return map;
    ++it;
  }
  return nullptr;
}

void add_companion(Channel& issuer, const Json&) {
  log()->debug("/addmate from {}: companion bots are not available on this server yet", issuer.display_name());
}

}  // namespace game_server::contents::match_standins
