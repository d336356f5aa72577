// Helpers for the horde and tactics tests: a generator that counts its draws
// (over a script or a seed), a match map whose position check can refuse
// everything, a horde of zombies standing at given points, and a scene of n
// members perceiving some players.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "game_server/game_components/zombie_horde.hpp"
#include "game_server/game_components/zombie_tactics.hpp"
#include "game_server/tests/support/zombie_world.hpp"

namespace game_server::testing {

// Counts every draw; returns the scripted values first, then the seeded ones.
class CountingRng final : public tessal_core::Rng {
 public:
  explicit CountingRng(std::vector<double> script = {}, std::uint64_t seed = 3) : seeded_(seed) {
    for (double v : script) script_.push_back(v);
  }
  double random() override {
    ++draws;
    if (!script_.empty()) {
      const double v = script_.front();
      script_.erase(script_.begin());
      return v;
    }
    return seeded_.random();
  }
  void script(std::vector<double> values) { script_ = std::move(values); }
  int draws = 0;

 private:
  std::vector<double> script_;
  tessal_core::SeededRng seeded_;
};

// A world whose hordes draw from a counting generator.
struct HordeWorld {
  explicit HordeWorld(double width = 200.0, double height = 200.0) : world(width, height) {}

  // The generator and counter outlive the world, whose agents leave their
  // hordes as they go.
  CountingRng rng;
  gc::HordeIdCounter ids;
  ZombieWorld world;
  std::vector<std::shared_ptr<gc::ZombieHorde>> hordes;
  std::vector<tessal::maps::EntityPtr> records;

  std::shared_ptr<gc::ZombieHorde> horde(gc::HordeSettings settings = {}) {
    auto h = gc::create_zombie_horde(settings, &rng, &ids);
    hordes.push_back(h);
    return h;
  }

  // n members standing at the given points, joined in order.
  std::vector<std::shared_ptr<gc::ZombieAI>> members(gc::ZombieHorde& h, const std::vector<Position>& points,
                                                     gc::ZombieTuning parameters = {}) {
    std::vector<std::shared_ptr<gc::ZombieAI>> out;
    for (const Position& p : points) {
      auto [record, agent] = world.add_zombie(p, parameters);
      records.push_back(record);  // a member taken off the map keeps its record
      if (!h.add_zombie(*agent)) throw std::runtime_error("horde full");
      out.push_back(agent);
    }
    return out;
  }

  // Every member perceives these players.
  static void perceive(const std::vector<std::shared_ptr<gc::ZombieAI>>& agents,
                       const std::vector<tessal::maps::EntityPtr>& players) {
    for (const auto& a : agents) a->target_players = players;
  }

};

// A horde of n members near (50, 50) perceiving the given players.
struct HordeScene {
  explicit HordeScene(std::size_t n, std::vector<Position> player_points = {{70, 0, 50}},
                      gc::HordeSettings settings = {}) {
    if (settings.max_size < n) settings.max_size = n;
    horde = hw.horde(settings);
    std::vector<Position> points;
    for (std::size_t i = 0; i < n; ++i)
      points.push_back({50.0 + static_cast<double>(i % 5), 0, 50.0 + static_cast<double>(i / 5)});
    members = hw.members(*horde, points);
    int k = 0;
    for (const Position& p : player_points)
      players.push_back(hw.world.add_player("p" + std::to_string(++k), p));
    HordeWorld::perceive(members, players);
    horde->update(ZombieWorld::kStep);
  }
  gc::HordePlayers live() const { return horde->live_target_players(); }
  HordeWorld hw;
  std::shared_ptr<gc::ZombieHorde> horde;
  std::vector<std::shared_ptr<gc::ZombieAI>> members;
  std::vector<tessal::maps::EntityPtr> players;
};

}  // namespace game_server::testing
