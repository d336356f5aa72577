// The play handlers' test bed: a recording host around the world objects'
// stand-in map (a real 2D map with its own timers on a fake clock), the
// client sound layer over the engine's recording fake, a scripted generator,
// recorded speech, a recording session link, and a local player record.
//
// The host records what the handlers ask of their map: focus, scene
// switches, teardowns, disconnections, rumbles, stored volumes, weapon
// snapshots; work posted "to the main thread" waits in a queue until the
// test drains it (frame() does, as the game loop would).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "game_client/game_components/entities/interactive/mistery_box.hpp"
#include "game_client/game_components/entities/players.hpp"
#include "game_client/game_components/entities/zombie.hpp"
#include "game_client/game_components/maps/play/match_play.hpp"
#include "game_client/sound.hpp"
#include "game_client/tests/world/support/world_map_standin.hpp"
#include "tessal/audio/tests/support/fake_engine.hpp"
#include "tessal/core/main_thread.hpp"
#include "tessal/core/tests/support/temp_dir.hpp"
#include "tessal_core/src/support/clock.hpp"
#include "tessal_core/src/support/rng.hpp"

namespace game_client::testing {

namespace gc = game_client::game_components;
using gc::maps::play::Json;

class RecordingHost : public gc::maps::play::PlayHost {
 public:
  explicit RecordingHost(WorldMapStandIn& map) : map_(map) {}

  tessal::maps::Map& registry() override { return map_; }
  gc::entities::MatchMap& match() override { return map_; }
  std::shared_ptr<gc::entities::Player> player() override { return local; }
  sound::GameSoundManager& sounds() override { return sound::get_sound_manager(); }
  gc::entities::interactive::MysteryBox* box() override { return box_entity.get(); }
  void despawn(tessal::maps::Entity& entity) override {
    if (entity.map == &map_) map_.remove_entity(entity);
  }
  void add_object(const tessal::maps::EntityPtr& entity) override {
    entity->add_tag("interactable");
    entity->add_tag("pickup");
    map_.spawn(entity);
  }
  void weapon_state(const Json& data) override { snapshots.push_back(data); }
  bool is_offline() const override { return offline; }
  void disconnect() override { events.push_back("disconnect"); }
  void switch_scene(const std::string& name) override { events.push_back("scene " + name); }
  void clear() override { events.push_back("clear"); }
  void unstick_keys() override { events.push_back("unstick"); }
  void rumble(double low, double high, double duration) override { rumbles.emplace_back(low, high, duration); }
  void store_volume(const std::string& group, double volume) override { volumes.emplace_back(group, volume); }
  std::vector<std::string> muted_users() override { return muted; }
  void set_muted_users(const std::vector<std::string>& names) override { muted = names; }
  void set_focus(std::shared_ptr<tessal::core::GameObject> widget) override { focus = std::move(widget); }
  void clear_menu() override {
    focus.reset();
    escape = map_.clock.wall();
  }
  double escape_time() const override { return escape; }
  void set_escape_time(double seconds) override { escape = seconds; }
  void post(std::function<void()> task) override { queue.post(std::move(task)); }

  std::shared_ptr<gc::entities::Player> local;
  std::shared_ptr<gc::entities::interactive::MysteryBox> box_entity;
  bool offline = false;
  std::vector<std::string> events;
  std::vector<std::tuple<double, double, double>> rumbles;
  std::vector<std::pair<std::string, double>> volumes;
  std::vector<std::string> muted;
  std::vector<Json> snapshots;
  std::shared_ptr<tessal::core::GameObject> focus;
  double escape = 0.0;
  tessal::core::MainThreadQueue queue;

 private:
  WorldMapStandIn& map_;
};

class PlayTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // One frame: the clock moves, posted work runs, due timers run, entities update.
  // A fresh bed for the next row of a table.
  void reset() {
    TearDown();
    SetUp();
  }
  void frame(double seconds = WorldMapStandIn::kFrameSeconds);
  void run_for(double seconds);
  // A local player record named `name` at `position`, registered first.
  std::shared_ptr<gc::entities::Player> add_local(const std::string& name, tessal::maps::Position position);
  std::shared_ptr<gc::entities::Player> add_other(const std::string& name, tessal::maps::Position position);
  std::shared_ptr<gc::entities::Zombie> add_zombie(const std::string& name, tessal::maps::Position position);

  // Messages sent through the map and the session link, in order.
  std::vector<Json> sent_of(const std::string& action) const;
  std::vector<std::string> actions() const;
  // Every sound started, in order (name, 3D, position).
  struct Played {
    std::string name;
    bool is_3d;
    double x, y, z;
  };
  std::vector<Played> played();
  std::vector<std::string> played_names();
  bool is_playing(const std::string& name);
  void finish(const std::string& name);
  std::vector<std::string>& speech();

  tessal::testing::TempDir dir;
  tessal_core::FakeClock clock{1000.0};
  tessal_core::ScriptedRng rng;
  std::shared_ptr<tessal::audio::testing::FakeEngine> engine;
  std::unique_ptr<gc::entities::ScopedWorldServices> services;
  std::unique_ptr<WorldMapStandIn> map;
  std::unique_ptr<RecordingHost> host;
  std::unique_ptr<gc::maps::play::MatchPlay> play;
  std::vector<Json> session_sent;
};

}  // namespace game_client::testing
