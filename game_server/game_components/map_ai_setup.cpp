// The match's zombie side: factory and wave spawner, spawn points at the
// windows of unlocked areas, and the single zombie of the admin command.
//
// A battle map sets up its AI last in its construction, once its windows
// exist; opening a door re-runs the spawn-point set-up so that the windows
// of the newly unlocked area start to let zombies in.
#include <spdlog/spdlog.h>

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "game_server/game_components/map.hpp"
#include "game_server/game_components/map_objects.hpp"
#include "game_server/game_components/players.hpp"
#include "game_server/game_components/zombie_factory.hpp"
#include "game_server/game_components/zombie_spawner.hpp"
#include "tessal/utils/kwargs.hpp"
#include "tessal_core/src/support/log.hpp"

namespace game_server::game_components {
namespace {

// The logger is looked up on the first call and kept in a function-local static, so later calls
// only return the same reference.
const std::shared_ptr<spdlog::logger>& map_ai_setup_log() {
  static const auto logger = tessal_core::log::get("game_components.map");
  return logger;
}

// What each spawn point at a window gets.
constexpr double kSpawnRadius = 5.0;
constexpr double kSpawnCooldown = 5.0;
constexpr int kSpawnMaxActive = 10;

// ['a', 'b'] as the error lines print a list of ids.
std::string py_list(const std::vector<std::string>& items) {
  // An empty list gives "[]". The separator goes before each item except the first, and quotes
  // inside an item are not escaped.
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += "'" + items[i] + "'";
  }
  return out + "]";
}

bool contains(const std::vector<std::string>& list, const std::string& item) {
  for (const auto& entry : list) {
    if (entry == item) return true;
  }
  return false;
}

}  // namespace

// Takes effect once per map: zombie_factory doubles as the "already set up" flag, so a later call
// changes nothing and its difficulty is ignored. The order matters, because the spawner is built
// from the factory and _setup_spawn_points gives up with an error while zombie_spawner is null.
void Map::initialize_ai_system(const std::string& difficulty) {
  auto lock_guard = lock();
  if (zombie_factory) {
    map_ai_setup_log()->warn("AI system already initialized");
    return;
  }
  zombie_factory = create_zombie_factory(*this);
  map_ai_setup_log()->info("Zombie factory created");
  zombie_spawner = create_zombie_spawner(*this, difficulty, zombie_factory);
  // The callback captures a bare this, so it may only run while the map is alive.
  zombie_spawner->on_wave_complete = [this](std::int64_t wave) { _on_spawner_wave_complete(wave); };
  map_ai_setup_log()->info("Zombie spawner created with difficulty: {}", difficulty);
  _setup_spawn_points();
  map_ai_setup_log()->info("Tessal AI system initialized successfully");
}

// Can be run repeatedly: it only adds points and never removes any. initialize_ai_system and
// open_door call it with the map lock already held, so lock() has to be re-entrant.
void Map::_setup_spawn_points() {
  auto lock_guard = lock();
  if (!zombie_spawner) {
    map_ai_setup_log()->error("Cannot setup spawn points: spawner not initialized");
    return;
  }
  // Positions are compared exactly. A window added at (3, 7) has the key (3, 0, 7); once a spawn
  // point stands there, the next run skips it.
  std::set<std::tuple<double, double, double>> known;
  for (const auto& point : zombie_spawner->spawn_points) {
    known.emplace(point.position.x, point.position.y, point.position.z);
  }
  for (const auto& entity : windows) {
    const auto window = std::dynamic_pointer_cast<Window>(entity);
    // Windows of locked areas are passed over here and picked up by the run that open_door starts
    // after adding the area to enabled_areas.
    if (!window || !contains(enabled_areas, window->area)) continue;
    const auto key = std::tuple{window->position.x, window->position.y, window->position.z};
    if (known.contains(key)) continue;
    // Stays empty when the map has no walkable areas or none has the window's area as its id; the
    // spawn point is added all the same.
    std::optional<SpawnBounds> bounds;
    if (walkable_areas_) {
      for (const auto& area : *walkable_areas_) {
        if (area.id == window->area) {
          bounds = SpawnBounds{area.min_x, area.min_z, area.max_x, area.max_z};
          break;
        }
      }
    }
    zombie_spawner->add_spawn_point(window->position, kSpawnRadius, kSpawnCooldown, kSpawnMaxActive, bounds);
    // Also keeps two windows at one position from getting two points within the same run.
    known.insert(key);
    map_ai_setup_log()->debug("Added spawn point at window {} in area {}", window->name, window->area);
  }
  // This is the spawner's total, including points from earlier runs.
  map_ai_setup_log()->info("Setup {} spawn points", zombie_spawner->spawn_points.size());
}

// health replaces the window's value rather than being subtracted from it. Where no window stands
// at x, y nothing happens.
void Map::damage_window(int x, int y, std::int64_t health) {
  auto lock_guard = lock();
  if (auto window = std::dynamic_pointer_cast<Window>(get_window(x, y))) window->health = health;
}

tessal::maps::EntityPtr Map::get_random_window() {
  auto lock_guard = lock();
  std::vector<tessal::maps::EntityPtr> open;
  for (const auto& entity : windows) {
    const auto window = std::dynamic_pointer_cast<Window>(entity);
    if (window && contains(enabled_areas, window->area)) open.push_back(entity);
  }
  // Returning here also keeps index() from being asked to pick out of zero entries.
  if (open.empty()) {
    map_ai_setup_log()->error("No windows found in enabled areas: {}", py_list(enabled_areas));
    map_ai_setup_log()->error("Total windows in map: {}", windows.size());
    if (!windows.empty()) {
      std::vector<std::string> areas;
      for (const auto& entity : windows) {
        const auto window = std::dynamic_pointer_cast<Window>(entity);
        // An entry that is not a Window is listed as '', so the list stays as long as windows.
        areas.push_back(window ? window->area : std::string());
      }
      map_ai_setup_log()->error("Window areas: {}", py_list(areas));
    }
    return nullptr;
  }
  return open[rng_.index(open.size())];
}

// Creates the zombie directly instead of through zombie_spawner, so the spawn points' cooldown and
// active limit are not consulted here. Returns false, with nothing created, when no unlocked area
// has a window.
bool Map::add_zombie(double vel, int health) {
  auto lock_guard = lock();
  const auto window = get_random_window();
  if (!window) return false;
  auto zombie = std::make_shared<Zombie>(health, vel, id, this);
  zombie->position = window->position;
  zombie->name = "zombie" + std::to_string(next_zombie_number());
  zombie->add_tag("enemy");
  zombie->add_tag("zombie");
  // Position, name and tags are set before the zombie joins the map and is announced, so listeners
  // get a complete object.
  add_entity(zombie);
  const Position& p = zombie->position;
  topic_bus().publish("server.new-object",
                      tessal::utils::Kwargs{{"obj", zombie}, {"location", Json::array({p.x, p.y, p.z})},
                                            {"_id", map_id_json(id)}});
  return true;
}

}  // namespace game_server::game_components
