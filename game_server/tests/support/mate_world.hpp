// A Velvet Reel match on test time for the companion bot's tests: its own
// bus, fake clock, delayed calls and a generator the test chooses (seeded or
// scripted), human and bot participants, zombies, and the doors opened on
// demand.
#pragma once

#include <cmath>
#include <memory>
#include <string>

#include "game_server/game_components/mate_ai.hpp"
#include "game_server/maps/vrl.hpp"
#include "match_fixture.hpp"
#include "tessal/maps/entities.hpp"

namespace game_server::testing {

namespace gc = game_server::game_components;

struct MateWorld {
  explicit MateWorld(tessal_core::Rng* generator = nullptr) {
    MapServices s = world.services(true);
    if (generator != nullptr) s.rng = generator;
    map = std::make_shared<maps::VelvetReel>("normal", s);
    map->id = std::int64_t{2};
  }

  std::shared_ptr<Player> human(const std::string& name, Position at) { return join(*map, name, at)->player; }

  // A bot as the command makes it (record in the match, agent attached).
  std::shared_ptr<Player> bot(Position at, double accuracy = 0.5) {
    auto channel = join(*map, "Mate (AI)", at, true);
    auto record = channel->player;
    auto lock = map->lock();
    record->initialize_bot_ai(accuracy);
    return record;
  }

  static gc::MateAI& agent(const std::shared_ptr<Player>& bot) { return dynamic_cast<gc::MateAI&>(*bot->ai); }

  std::shared_ptr<gc::Zombie> zombie(const std::string& name, Position at, int health = 60) {
    auto z = std::make_shared<gc::Zombie>(health, gc::Zombie::kDefaultVel, map->id, map.get());
    z->name = name;
    z->position = at;
    auto lock = map->lock();
    map->add_entity(z);
    return z;
  }

  // Opens every door that unlocks `area`, as a purchase does.
  void open_doors_to(const std::string& area) {
    auto lock = map->lock();
    for (const auto& door : map->door_entities) {
      auto game_door = std::dynamic_pointer_cast<tessal::maps::Door2D>(door);
      if (!game_door || game_door->is_open) continue;
      const double ax = game_door->position.x;
      const double az = game_door->position.z;
      // Velvet Reel's doors: D1 (20, 10) and D3 (20, 30) from the foyer, D2 (40, 20).
      const bool to_one = area == "screen_one" && ax == 20.0 && az == 10.0;
      const bool to_two = area == "screen_two" && ((ax == 40.0 && az == 20.0) || (ax == 20.0 && az == 30.0));
      if (!to_one && !to_two) continue;
      game_door->open();
    }
    map->enabled_areas.push_back(area);
  }

  MatchWorld world;
  std::shared_ptr<maps::VelvetReel> map;
};

inline double ground(const Position& a, const Position& b) { return std::hypot(a.x - b.x, a.z - b.z); }

}  // namespace game_server::testing
