// A small stand-in for the client's match map, for the tests of the player
// and the weapons. It answers the player's combat requests (auto-aim, the
// fire-ready cue, the attack relay) as the play handlers do, which the real
// GameMap gets from the play files; the tests of the map itself use the real
// GameMap (tests/map).
//
// It keeps only what those records ask of a map: bounds, areas with their
// footstep surfaces, wall cells, doors, the weapon catalogue of a verified
// manifest, the local player and the enemies; it answers the player's
// requests (auto-aim, the fire-ready cue, the box, voice lines, menus) and
// turns the topics the records publish into the requests the real map sends
// ("player_attack", "low_ammo", "out_of_ammo"). It subscribes to the server
// topics that concern them ("create_object", "move_object", "move_zombies",
// "weapon_state", "zombie_damaged", "zombie_killed") and keeps every message
// it received, in order, for the tests to read.
//
// Everything runs on the calling (main) thread.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "game_client/game_components/entities/players.hpp"
#include "tessal/maps/base.hpp"
#include "tessal/utils/topics.hpp"

namespace game_client::testing::player_map {

namespace entities = game_client::game_components::entities;

using entities::Json;
using entities::MapCommand;
using entities::Position3D;

// An enemy as the map sees it until the client zombie exists: a living
// entity tagged "enemy" and "zombie".
class StandInEnemy : public tessal::maps::LivingEntity {
 public:
  StandInEnemy(std::string name, Position3D position, int health = 100);
};

struct StandInArea {
  std::string name;
  int min_x = 0, min_z = 0, max_x = 0, max_z = 0;
  std::string footsteps = "concrete";
};

class GameMap : public tessal::maps::Map, public entities::PlayerWorld {
 public:
  GameMap(int min_x, int max_x, int min_y, int max_y, std::string type = "map",
          tessal::utils::TopicBus& bus = tessal::utils::topics());
  ~GameMap() override;

  // ---- State the tests set or read ----
  std::string type;
  bool input_lock = false;
  int bounds_min_x, bounds_max_x, bounds_min_y, bounds_max_y;
  std::vector<StandInArea> areas;
  std::set<std::pair<int, int>> wall_cells;
  std::map<std::pair<int, int>, bool> door_cells;  // cell -> open
  Json weapon_catalog = Json::object();
  Position3D box{-1.0, 0.0, -1.0};
  std::string voice_path = "vrl";
  std::map<std::string, std::map<std::string, std::pair<int, int>>> voice_schema;
  // What the map was asked to do.
  std::vector<std::pair<MapCommand, int>> commands;
  std::vector<double> spoken_orientations;
  // Server messages received on the topics above: (topic, data).
  std::vector<std::pair<std::string, Json>> received;

  // ---- Building ----
  // Areas, walls and doors of a verified manifest; the catalogue from its
  // "weapon_catalog" (an empty one when missing or not an object).
  void apply_manifest(const Json& manifest);
  void define_area(StandInArea area);
  // Marks the cells of an axis-aligned (or diagonal) wall segment.
  void add_wall(int x1, int z1, int x2, int z2);
  std::shared_ptr<StandInEnemy> spawn_enemy(const std::string& name, Position3D position, int health = 100);
  std::shared_ptr<entities::Player> local_player() const;
  // The local player of a character class with the knife and the m1911.
  std::shared_ptr<entities::Player> create_local_player(const std::string& name, const std::string& character,
                                                        Position3D position, int health = 60);

  // ---- Per frame ----
  // The engine step, the listener, the input (unless locked), the areas.
  void update_frame(const input::PlayerInput& inputs);
  // Fills the player's footstep lists when it enters another area.
  void check_areas(entities::Player& player);

  // ---- PlayerWorld ----
  std::string map_type() const override { return type; }
  int min_x() const override { return bounds_min_x; }
  int max_x() const override { return bounds_max_x; }
  int min_y() const override { return bounds_min_y; }
  int max_y() const override { return bounds_max_y; }
  bool check_location(int x, int z) const override;
  const Json* weapon_profile(const std::string& weapon_name) const override;
  void auto_aiming() override;
  void play_combat_ready_cue() override;
  void run_command(MapCommand command, int index = 0) override;
  Position3D box_position() const override { return box; }
  std::optional<std::pair<int, int>> voice_range(const std::string& character,
                                                 const std::string& line) const override;
  std::string path_name() const override { return voice_path; }
  void speak_orientation(double theta) override { spoken_orientations.push_back(theta); }

  // ---- Server messages ----
  void create_object(const Json& data);
  void move_object(const Json& data);
  void weapon_state(const Json& data);
  void zombie_damaged(const Json& data);
  void zombie_killed(const Json& data);

  // ---- Topics the records publish ----
  void player_attack(const tessal::utils::Kwargs& kwargs);

 private:
  // Enemies in reach of the active weapon, nearest first (stable on ties).
  std::vector<std::pair<double, std::shared_ptr<tessal::maps::Entity>>> enemies_by_distance() const;

  std::vector<tessal::utils::Subscription> subscriptions_;
};

}  // namespace game_client::testing::player_map
