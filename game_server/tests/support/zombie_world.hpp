// A small match for the zombie agent's tests: a match map on a fake clock
// with its own topic bus, a seeded generator, bot participants with player
// entities, zombies with agents, and a recorder of the topics the zombie side
// publishes. tick() advances the clock by the enemy loop's step and ticks
// every agent, as the enemy loop does.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "game_server/config.hpp"
#include "game_server/game_components/map.hpp"
#include "game_server/game_components/player.hpp"
#include "game_server/game_components/zombie_ai.hpp"
#include "game_server/participant.hpp"
#include "tessal/ai/world.hpp"
#include "tessal/maps/entities.hpp"
#include "tessal/utils/topics.hpp"
#include "tessal_core/src/support/clock.hpp"
#include "tessal_core/src/support/rng.hpp"

namespace game_server::testing {

namespace gc = game_server::game_components;
using tessal::maps::Position;

// A participant that sends nothing (a companion bot's channel, as far as
// the zombie side can tell).
class QuietParticipant final : public Participant {
 public:
  QuietParticipant() : Participant(nullptr) {}
  void send_data(std::uint8_t, const tessal::utils::Json&, bool) override {}
  void send_wire(std::uint8_t, const std::string&, bool) override {}
  std::string describe() const override { return "quiet"; }
};

struct Topic {
  std::string name;
  tessal::utils::Kwargs kwargs;
  double at;  // monotonic seconds since the world began
};

// Settings for the match map (it reads one at construction) without a
// config file: installed for the world's lifetime.
struct InstalledSettings {
  InstalledSettings() { config::install_for_tests(tessal::utils::Json::object()); }
  ~InstalledSettings() { config::install_for_tests(std::nullopt); }
  InstalledSettings(const InstalledSettings&) = delete;
  InstalledSettings& operator=(const InstalledSettings&) = delete;
};

// The match map with its walkable footprint settable, as a configured map
// gets it from its definition.
class WorldMap final : public gc::Map {
 public:
  using gc::Map::Map;
  using gc::Map::set_area_table;
};

class ZombieWorld {
 public:
  static constexpr double kStep = 1.0 / 60.0;

  explicit ZombieWorld(double width = 60.0, double height = 40.0, std::uint64_t seed = 7)
      : rng(seed), map(width, height, gc::MapServices{&bus, &clock, true}) {
    map.id = std::int64_t{5};
    for (const char* name : {"server.zombie_attack", "server.zombie_damaged", "server.moved_object"}) {
      subscriptions.emplace_back(bus, name, [this, name](const tessal::utils::Kwargs& kw) {
        topics.push_back(Topic{name, kw, clock.monotonic() - start});
      });
    }
    services.context.clock = &clock;
    services.context.rng = &rng;
    services.bus = &bus;
  }

  std::shared_ptr<gc::Player> add_player(const std::string& name, Position position) {
    auto participant = std::make_shared<QuietParticipant>();
    participant->set_nickname(name);
    auto player = std::make_shared<gc::Player>(name, position);
    participant->player = player;
    map.players.push_back(participant);
    map.add_entity(player);
    return player;
  }

  // A zombie record of the match with its agent, on the map.
  std::pair<std::shared_ptr<tessal::maps::LivingEntity>, std::shared_ptr<gc::ZombieAI>> add_zombie(
      Position position, gc::ZombieTuning parameters = {}) {
    auto zombie = record("zombie_" + std::to_string(++zombie_count), position);
    auto agent = gc::create_zombie_ai(zombie, parameters, services);
    map.add_entity(zombie);
    agents.push_back(agent);
    return {zombie, agent};
  }

  // A zombie record of the match, off the map and without agent.
  std::shared_ptr<tessal::maps::LivingEntity> record(const std::string& name, Position position) {
    return std::dynamic_pointer_cast<tessal::maps::LivingEntity>(gc::make_zombie_record(name, position, 100, &map));
  }

  void wall(double x1, double z1, double x2, double z2) { map.add_wall({x1, 0.0, z1}, {x2, 0.0, z2}); }

  // One enemy-loop tick for every live agent.
  void tick(int n = 1) {
    for (int i = 0; i < n; ++i) {
      clock.advance(kStep);
      for (const auto& agent : agents) {
        const auto entity = agent->entity();
        if (entity && entity->active && entity->map != nullptr) agent->update(kStep);
      }
    }
  }

  std::size_t count(const std::string& name) const {
    std::size_t n = 0;
    for (const auto& t : topics) n += t.name == name ? 1 : 0;
    return n;
  }

  InstalledSettings settings;
  tessal::utils::TopicBus bus;
  tessal_core::FakeClock clock{100.0, 1.7e9};
  tessal_core::SeededRng rng;
  WorldMap map;
  gc::ZombieAIServices services;
  std::vector<std::shared_ptr<gc::ZombieAI>> agents;
  std::vector<Topic> topics;
  std::vector<tessal::utils::Subscription> subscriptions;
  double start = clock.monotonic();
  int zombie_count = 0;
};

}  // namespace game_server::testing
