#include "game_server/game_components/map.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>

#include "game_server/config.hpp"
#include "game_server/game_components/player.hpp"
#include "tessal_core/src/support/log.hpp"

namespace game_server::game_components {
namespace {

const std::shared_ptr<spdlog::logger>& log() {
  static const auto logger = tessal_core::log::get("game_components.map");
  return logger;
}

tessal::utils::TopicBus& bus_of(const MapServices& s) { return s.bus ? *s.bus : tessal::utils::topics(); }
tessal_core::Clock& clock_of(const MapServices& s) {
  return s.clock ? *s.clock : tessal_core::system_clock();
}

}  // namespace

Map::Map(double width, double height, MapServices services)
    : tessal::maps::Map2D("Zombie Survival Map", width, height, kCellSize, /*use_grid=*/true,
                          kSpatialCellSize, services.with_native_map, bus_of(services)),
      clock_(clock_of(services)) {
  running = false;
  _performance_debug = config::get_flag("performance_debug");
  const double now = clock_.monotonic();
  _performance_next_report = now + 1.0;
  _next_zombie_movement_snapshot = now;
}

Map::~Map() = default;

bool Map::has_player(const Participant& participant) const {
  auto lock_guard = lock();
  return std::any_of(players.begin(), players.end(), [&](const auto& p) { return p.get() == &participant; });
}

std::size_t Map::human_count() const {
  auto lock_guard = lock();
  return static_cast<std::size_t>(
      std::count_if(players.begin(), players.end(), [](const auto& p) { return p && !p->is_bot; }));
}

bool Map::remove_player(const Participant& participant) {
  auto lock_guard = lock();
  const auto it =
      std::find_if(players.begin(), players.end(), [&](const auto& p) { return p.get() == &participant; });
  if (it == players.end()) return false;
  const ParticipantPtr removed = *it;  // keeps the participant alive through the publish
  players.erase(it);
  if (auto record = removed->player; record && record->map == this) remove_entity(*record);
  tessal::utils::Json data = tessal::utils::Json::object();
  data["action"] = "remove_player";
  const auto nickname = removed->nickname();
  data["player"] = nickname ? tessal::utils::Json(*nickname) : tessal::utils::Json();
  data["id"] = map_id_json(id);
  log()->debug("Removed player {} from map {}", removed->display_name(), map_id_text(id));
  topic_bus().publish("server.remove_player", tessal::utils::Kwargs{{"data", data}});
  return true;
}

void Map::record_network_packet(const std::string& action, std::size_t recipients) {
  if (!_performance_debug || recipients == 0) return;
  auto lock_guard = lock();
  _performance_packets[action] += static_cast<std::int64_t>(recipients);
}

}  // namespace game_server::game_components
