// What every zsim run shares: the tick, a battle map to run on, its doors
// opened as a purchase opens them, a participant that sends nothing, and a
// log sink stamping warnings with simulated time.
#pragma once

#include <spdlog/sinks/base_sink.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "game_server/game_components/map_objects.hpp"
#include "game_server/maps/configured.hpp"
#include "game_server/participant.hpp"

namespace zsim {

// One tick of the match's enemy loop.
inline constexpr double kStep = 1.0 / 60.0;
// Walking players move this fast (units per second).
inline constexpr double kWalkSpeed = 1.0;
// A scripted noise (a gunshot) is heard for this long.
inline constexpr double kNoiseSeconds = 1.0;

// A configured battle map; `mode`, when given, sets up its AI system.
class SimMap final : public game_server::maps::ConfiguredMap {
 public:
  SimMap(const std::string& id, game_server::game_components::MapServices services,
         const std::filesystem::path& dir, const std::string& mode = {})
      : ConfiguredMap(id, services, dir) {
    if (!mode.empty()) initialize_ai_system(mode);
  }
};

// Opens every door that unlocks `area`, as a purchase does.
inline void open_doors_to(game_server::game_components::Map& map, const std::string& area) {
  for (const auto& entity : map.door_entities) {
    auto door = std::dynamic_pointer_cast<game_server::game_components::GameDoor>(entity);
    if (!door || door->area != area || door->is_open) continue;
    door->open();
  }
  if (std::find(map.enabled_areas.begin(), map.enabled_areas.end(), area) == map.enabled_areas.end()) {
    map.enabled_areas.push_back(area);
  }
}

// A player's session that drops everything sent to it.
class SilentParticipant final : public game_server::Participant {
 public:
  SilentParticipant() : Participant(nullptr) {}
  void send_data(std::uint8_t, const tessal::utils::Json&, bool) override {}
  void send_wire(std::uint8_t, const std::string&, bool) override {}
  std::string describe() const override { return "zsim"; }
};

// Prints warnings as they happen, stamped with the simulated time `now`
// (no wall-clock stamps, so a seed gives the same bytes every run).
class SimTimeSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit SimTimeSink(const double& now) : now_(now) {}

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    if (msg.level < spdlog::level::warn) return;
    std::printf("%8.3f warning %.*s\n", now_, static_cast<int>(msg.payload.size()), msg.payload.data());
  }
  void flush_() override {}

 private:
  const double& now_;
};

}  // namespace zsim
