// A small client match map for the world objects' tests, standing in for the
// game map until it is built: a real 2D map (acoustic walls, doors as
// acoustic spans, the window gap) with the roles the objects ask for, a
// recorded outbox, a recorded local player and its own timers on a fake clock.
//
// It also sets up the client sound layer over the engine a test gives
// (a recording fake, or the real engine on its offline output) and loads the
// names the test lists, so every object's play is heard or recorded.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game_client/game_components/entities/interactive/area.hpp"
#include "game_client/game_components/entities/interactive/match_map.hpp"
#include "game_client/game_components/entities/interactive/roles.hpp"
#include "game_client/game_components/sequence.hpp"
#include "game_client/sound.hpp"
#include "tessal/core/main_thread.hpp"
#include "tessal/maps/map2d.hpp"
#include "tessal_core/src/support/clock.hpp"
#include "tessal_core/src/support/rng.hpp"

namespace game_client::testing {

namespace entities = game_client::game_components::entities;

// What the perk machine did to the local player, in order.
class RecordingPlayer : public entities::PerkRecipient {
 public:
  std::string area;
  bool ironbrew = false;
  bool revive = false;
  std::vector<std::string> steps;
  std::vector<std::string> sprint_steps;
  int running_energy = 0;
  std::vector<std::string> lines;

  std::string current_area() const override { return area; }
  void set_perk_ironbrew(bool value) override { ironbrew = value; }
  void set_perk_revive(bool value) override { revive = value; }
  void set_step_sounds(std::vector<std::string> walk, std::vector<std::string> run) override {
    steps = std::move(walk);
    sprint_steps = std::move(run);
  }
  void set_running_energy(int value) override { running_energy = value; }
  void play_character_sound(const std::string& key) override { lines.push_back(key); }
};

class WorldMapStandIn : public tessal::maps::Map2D, public entities::MatchMap {
 public:
  // Frames of the stand-in's loop.
  static constexpr double kFrameSeconds = 1.0 / 60.0;

  WorldMapStandIn(tessal_core::Clock& clock, double size = 100.0);
  ~WorldMapStandIn() override;

  // A local player entity at `position` (the listener's place).
  void place_player(const tessal::maps::Position& position);
  void remove_player() { player_.reset(); }

  // One frame: the clock moves `seconds`, due timers run, entities update.
  void frame(double seconds = kFrameSeconds);
  // Frames until `seconds` have passed.
  void run_for(double seconds);

  // Adds an object the way the map's spawning does (its map pointer set).
  void spawn(const tessal::maps::EntityPtr& entity);
  entities::interactive::Area& add_area(std::shared_ptr<entities::interactive::Area> area);

  // MatchMap.
  tessal::maps::Entity* local_player() override { return player_.get(); }
  entities::PerkRecipient* perk_recipient() override { return player_ ? &recipient : nullptr; }
  void update_entity_position(const tessal::maps::EntityPtr& entity, const tessal::maps::Position& position) override;
  void rebuild_acoustic_geometry() override;
  bool open_window_acoustic_geometry(const entities::static_entities::Window& window) override;
  bool is_input_locked() const override { return input_lock_; }
  void set_input_lock(bool locked) override;
  void set_power_status(bool on) override { power_status = on; }
  void enable_perks() override;
  entities::interactive::Area* get_area(const std::string& name) override;
  void send_action(const tessal::utils::Json& message) override { sent.push_back(message); }
  game_components::sequence::MapTimers& timers() override { return *timers_; }
  game_components::sequence::SoundLengths sound_lengths() override;

  tessal_core::Clock& clock;
  tessal::core::FrameScheduler scheduler;
  RecordingPlayer recipient;
  std::vector<tessal::utils::Json> sent;
  bool power_status = false;
  int position_updates = 0;
  int acoustic_rebuilds = 0;
  // (time, locked) of every change of the input lock.
  std::vector<std::pair<double, bool>> lock_changes;
  // Known lengths of sounds, seconds.
  std::map<std::string, double, std::less<>> lengths;

 private:
  std::shared_ptr<tessal::maps::Entity> player_;
  bool input_lock_ = false;
  std::vector<std::shared_ptr<entities::interactive::Area>> areas_;
  std::unique_ptr<game_components::sequence::MapTimers> timers_;
};

}  // namespace game_client::testing
