/*
 * Runs a small match map on a clock the test supplies. Each frame moves a fake clock, runs the due
 * timers and then updates the entities, so a timer's effect is visible to entities in the same
 * frame. Spawned doors, windows and zombies get a pointer back to this map, and through it they
 * reach its timers, acoustics and player. Calls that matter to a test leave a trace in public
 * counters and lists, which tests read afterwards.
 */
#include "game_client/tests/world/support/world_map_standin.hpp"

#include <algorithm>

#include "game_client/game_components/entities/interactive/door.hpp"
#include "game_client/game_components/entities/static/window.hpp"
#include "game_client/game_components/entities/zombie.hpp"

namespace game_client::testing {

namespace {
// The window's gap: walls within this distance of the window are candidates,
// those within the nearest's distance plus kWindowWallSlack are cut, and the
// gap is kWindowGapWidth wide.
constexpr double kWindowWallReach = 3.0;
constexpr double kWindowWallSlack = 1.1;
constexpr double kWindowGapWidth = 2.0;
}  // namespace

WorldMapStandIn::WorldMapStandIn(tessal_core::Clock& clock, double size)
    : tessal::maps::Map2D("world stand-in", size, size), clock(clock), scheduler(clock) {
  timers_ = std::make_unique<game_components::sequence::MapTimers>(scheduler, clock);
}

WorldMapStandIn::~WorldMapStandIn() {
  // As the game map does: its timers go first, so nothing of it runs later.
  timers_.reset();
}

void WorldMapStandIn::place_player(const tessal::maps::Position& position) {
  if (!player_) player_ = std::make_shared<tessal::maps::Entity>("player", position);
  player_->position = position;
}

void WorldMapStandIn::frame(double seconds) {
  // Only a fake clock is moved; with another kind of clock, the frame works with whatever time
  // that clock shows.
  if (auto* fake = dynamic_cast<tessal_core::FakeClock*>(&clock)) fake->advance(seconds);
  scheduler.run_due();
  tessal::maps::Map2D::update();
}

void WorldMapStandIn::run_for(double seconds) {
  // The small slack absorbs rounding in the summed frame times, which could otherwise add a frame:
  // 0.5 seconds stays at 30 frames.
  const double end = clock.monotonic() + seconds - 1e-9;
  while (clock.monotonic() < end) frame();
}

void WorldMapStandIn::spawn(const tessal::maps::EntityPtr& entity) {
  add_entity(entity);
  if (auto* door = dynamic_cast<entities::interactive::Door*>(entity.get())) door->game_map = this;
  if (auto* window = dynamic_cast<entities::static_entities::Window*>(entity.get())) window->game_map = this;
  if (auto* zombie = dynamic_cast<entities::Zombie*>(entity.get())) zombie->game_map = this;
}

entities::interactive::Area& WorldMapStandIn::add_area(std::shared_ptr<entities::interactive::Area> area) {
  // The returned reference survives later additions, because the vector holds pointers and growing
  // it does not move the area itself.
  areas_.push_back(std::move(area));
  return *areas_.back();
}

void WorldMapStandIn::update_entity_position(const tessal::maps::EntityPtr& entity,
                                             const tessal::maps::Position& position) {
  ++position_updates;
  // An entity of another map, or of none, only has its position written. Both paths count as an
  // update.
  if (entity->map == this) {
    tessal::maps::Map2D::update_entity_position(entity, position);
  } else {
    entity->position = position;
  }
}

void WorldMapStandIn::rebuild_acoustic_geometry() {
  ++acoustic_rebuilds;
  tessal::maps::Map2D::rebuild_acoustic_geometry();
}

bool WorldMapStandIn::open_window_acoustic_geometry(const entities::static_entities::Window& window) {
  const auto found = find_acoustic_segments(window.position, kWindowWallReach);
  if (found.empty()) return false;
  double nearest = found.front().second;
  for (const auto& [index, distance] : found) nearest = std::min(nearest, distance);
  // The limit follows the nearest wall but stays within the reach. A nearest wall at 1.0 gives
  // 2.1, so one at 2.5 is kept whole; a nearest wall at 2.5 gives 3.0, not 3.6.
  const double limit = std::min(kWindowWallReach, nearest + kWindowWallSlack);
  std::vector<int> cut;
  for (const auto& [index, distance] : found) {
    if (distance <= limit) cut.push_back(index);
  }
  return create_acoustic_opening(cut, window.position, kWindowGapWidth);
}

void WorldMapStandIn::set_input_lock(bool locked) {
  input_lock_ = locked;
  lock_changes.emplace_back(clock.monotonic(), locked);
}

void WorldMapStandIn::enable_perks() {
  for (const auto& entity : entities()) {
    if (auto* machine = dynamic_cast<entities::interactive::PerkMachine*>(entity.get())) {
      machine->play_sound();
      machine->set_in_use(false);
    }
  }
}

entities::interactive::Area* WorldMapStandIn::get_area(const std::string& name) {
  for (const auto& area : areas_) {
    if (area->name == name) return area.get();
  }
  return nullptr;
}

game_components::sequence::SoundLengths WorldMapStandIn::sound_lengths() {
  // The lookup reads the table at call time, so later edits to it count. It holds a pointer to
  // this map and must not be called after the map is gone.
  return [this](std::string_view name) -> std::optional<double> {
    const auto it = lengths.find(name);
    if (it == lengths.end()) return std::nullopt;
    return it->second;
  };
}

}  // namespace game_client::testing
