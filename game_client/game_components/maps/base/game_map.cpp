// GameMap: construction, two-phase start, the entity registry and what the
// world objects and the player record ask of their map.
#include "game_client/game_components/maps/base/game_map.hpp"

#include <algorithm>
#include <stdexcept>

#include "game_client/game_components/entities/interactive/area.hpp"
#include "game_client/game_components/entities/interactive/mistery_box.hpp"
#include "game_client/game_components/entities/interactive/player_perks.hpp"
#include "game_client/game_components/entities/interactive/roles.hpp"
#include "game_client/game_components/entities/static/window.hpp"
#include "game_client/game_components/entities/zombie.hpp"
#include "game_client/game_components/maps/base/game_map_play_state.hpp"
#include "game_client/vadavoru.hpp"
#include "tessal/core/game_controller.hpp"
#include "tessal/core/i18n.hpp"
#include "tessal/utils/kwargs.hpp"

namespace game_client::game_components::maps {

namespace {

using tessal::core::i18n::_;

// An injected scheduler wins over the living controller's. With neither, the throw leaves the
// GameMap constructor, so no map without timers ever exists.
tessal::core::FrameScheduler& scheduler_of(const GameMapServices& services) {
  if (services.scheduler != nullptr) return *services.scheduler;
  if (auto* living = tessal::core::living_frame_scheduler()) return *living;
  throw std::logic_error("a match map needs a frame scheduler (no game controller is alive)");
}

}  // namespace

// The base takes the size, not the corners: x from 0 to 300 gives a width of 300. It also reads
// the bus from the parameter before services_ takes that over by move, so the body must use
// services_ and no longer services.
GameMap::GameMap(int min_x, int min_y, int max_x, int max_y, GameMapServices services)
    : tessal::maps::Map2D("Duskward Map", static_cast<double>(max_x - min_x), static_cast<double>(max_y - min_y), 1.0,
                          false, 10.0, services.with_native_map,
                          services.bus != nullptr ? *services.bus : tessal::utils::topics()),
      min_x_(min_x),
      min_y_(min_y),
      max_x_(max_x),
      max_y_(max_y),
      services_(std::move(services)) {
  map_thread_ = std::this_thread::get_id();
  // Set before the timers and before monotonic_seconds() is called below, since both dereference
  // clock_.
  clock_ = services_.clock != nullptr ? services_.clock : &entities::world_clock();
  timers_ = std::make_unique<sequence::MapTimers>(scheduler_of(services_), *clock_);
  play_ = std::make_unique<PlayState>();
  sound_manager = services_.sound_manager != nullptr ? services_.sound_manager : &sound::get_sound_manager();

  box = std::make_shared<entities::interactive::MysteryBox>("box", Position3D{-1.0, 0.0, -1.0});
  spawn_interactable(box, {"box"});

  _performance_next_report = monotonic_seconds() + kPerformanceReportSeconds;
}

// Order matters here: timers first, then the acoustic binding and focus, then the voices. The
// objects' clear() and the areas' deactivate() receive this map, so they must run in the body,
// while its members still exist.
GameMap::~GameMap() {
  // Nothing of this map runs later: its entries and its objects' entries go
  // first, while every field they could reach still exists.
  timers_->cancel_all();
  wired_ = false;
  // A map left without clear() still unbinds itself, and only itself.
  if (_audio_map_active && sound_manager != nullptr &&
      sound_manager->engine_manager().active_map() == acoustic_binding_) {
    // Reached only if the engine still holds this map's own binding; a newer map that has bound
    // itself meanwhile keeps its sound.
    sound_manager->set_active_map(nullptr);
  }
  _audio_map_active = false;
  object_with_focus_.reset();
  released_widgets_.clear();
  // Its voices stop with it: the objects' loops, the areas' ambiences and
  // the map's own cues.
  for (const auto& entity : entities()) {
    if (auto* clearable = dynamic_cast<entities::interactive::Clearable*>(entity.get())) clearable->clear(*this);
  }
  for (const auto& area : client_areas_) area->deactivate(this);
  for (auto* handle : {&ambient, &music, &firesale_sound, &instakill_sound, &doublepoints_sound, &connect_,
                       &revive_sound}) {
    if (*handle) (*handle)->stop();
  }
  // Built on the local record, so it goes first; left to member destruction, local_record_ would
  // be released before it.
  perks_.reset();
}

// ---- Two-phase construction ---------------------------------------------

void GameMap::init() {
  if (initialized_) return;
  // Set before the steps run, so a nested or repeated call cannot subscribe the topics twice.
  initialized_ = true;
  subscribe_events();
  wired_ = true;
  start_scene();
  unstick_keys();
  setup_scene();
}

void GameMap::cleanup() {
  // Cleared before the base tears down, so a posted call that checks wired() finds the map closed.
  wired_ = false;
  tessal::maps::Map2D::cleanup();
}

// ---- Registry -----------------------------------------------------------

bool GameMap::contains(const tessal::maps::Entity& entity) const {
  // Compares addresses, not names: a second object with the same name is not contained. The scan
  // is linear in the number of entities.
  const auto& list = entities();
  return std::any_of(list.begin(), list.end(), [&](const auto& e) { return e.get() == &entity; });
}

// The entity must not be null. Tags go on before registration, so it enters the registry already
// carrying them. Spawning a registered entity again adds the tags but no second entry.
tessal::maps::EntityPtr GameMap::spawn_entity(const tessal::maps::EntityPtr& entity,
                                              std::initializer_list<const char*> tags) {
  for (const char* tag : tags) entity->add_tag(tag);
  if (!contains(*entity)) add_entity(entity);
  return entity;
}

tessal::maps::EntityPtr GameMap::spawn_interactable(const tessal::maps::EntityPtr& entity,
                                                    std::initializer_list<const char*> tags) {
  entity->add_tag("interactable");
  return spawn_entity(entity, tags);
}

tessal::maps::EntityPtr GameMap::spawn_static(const tessal::maps::EntityPtr& entity,
                                              std::initializer_list<const char*> tags) {
  entity->add_tag("static");
  return spawn_entity(entity, tags);
}

tessal::maps::EntityPtr GameMap::spawn_enemy(const tessal::maps::EntityPtr& entity) {
  return spawn_entity(entity, {"enemy"});
}

tessal::maps::EntityPtr GameMap::spawn_player(const tessal::maps::EntityPtr& entity) {
  return spawn_entity(entity, {"player"});
}

// Replaces any earlier local record, but leaves that one in the registry.
tessal::maps::EntityPtr GameMap::spawn_local_player(const std::shared_ptr<entities::Player>& record) {
  local_record_ = record;
  return spawn_player(record);
}

// The location is not applied: get_pickup_at() compares the entity's own position, so the caller
// sets that.
void GameMap::add_object(const tessal::maps::EntityPtr& obj, std::pair<double, double> /*location*/) {
  spawn_interactable(obj, {"pickup"});
}

// Returns a copy, so a caller may spawn or despawn players while looping over it.
std::vector<tessal::maps::EntityPtr> GameMap::get_players() {
  const auto list = get_entities_by_tag("player");
  return {list->begin(), list->end()};
}

// Matches x and z exactly and ignores the height: (3, 5) finds a pick-up at x 3, z 5, but not one
// at x 3.5. The first match wins; null when there is none.
tessal::maps::EntityPtr GameMap::get_pickup_at(std::pair<double, double> location) {
  const auto list = get_entities_by_tag("pickup");
  for (const auto& entity : *list) {
    if (entity->position.x == location.first && entity->position.z == location.second) return entity;
  }
  return nullptr;
}

void GameMap::despawn_entity(tessal::maps::Entity& entity) {
  if (contains(entity)) remove_entity(entity);
}

void GameMap::move_entity(const tessal::maps::EntityPtr& entity, const Position3D& position) {
  if (contains(*entity)) {
    // The qualified call is essential: this class's update_entity_position() override leads back
    // to move_entity() and would recurse without end.
    Map2D::update_entity_position(entity, position);
  } else {
    // An entity outside the registry just gets its new position, with no map update.
    entity->set_position(position);
  }
}

std::shared_ptr<entities::Player> GameMap::local() {
  // A removed record has left the map (its map is cleared) and is nobody's.
  if (local_record_ && local_record_->map != this) local_record_.reset();
  return local_record_;
}

// Tests the same condition as local() but, being const, leaves a stale record in place.
bool GameMap::is_local_record(const tessal::maps::Entity& record) const {
  return local_record_ && local_record_.get() == &record && record.map == this;
}

// ---- What the world objects ask -------------------------------------------

tessal::maps::Entity* GameMap::local_player() { return local().get(); }

// Each successful call builds a new adapter and destroys the last one, so use the returned pointer
// at once and don't store it. Null without a local player.
entities::PerkRecipient* GameMap::perk_recipient() {
  const auto record = local();
  if (!record) return nullptr;
  perks_ = std::make_unique<entities::interactive::PlayerPerks>(*record);
  return perks_.get();
}

void GameMap::update_entity_position(const tessal::maps::EntityPtr& entity, const tessal::maps::Position& position) {
  move_entity(entity, position);
}

void GameMap::rebuild_acoustic_geometry() { Map2D::rebuild_acoustic_geometry(); }

// The pointer stays owned by client_areas_; null when no area has that name.
entities::interactive::Area* GameMap::get_area(const std::string& name) {
  for (const auto& area : client_areas_) {
    if (area->name == name) return area.get();
  }
  return nullptr;
}

void GameMap::send_action(const Json& message) { entities::send_to_server(message); }

// ---- What the player record asks --------------------------------------------

const Json* GameMap::weapon_profile(const std::string& weapon_name) const {
  if (!weapon_catalog.is_object()) return nullptr;
  const auto it = weapon_catalog.find(weapon_name);
  return it == weapon_catalog.end() ? nullptr : &*it;
}

Position3D GameMap::box_position() const { return box ? box->position : Position3D{-1.0, 0.0, -1.0}; }

// Accepts only an array of exactly two integers: [1, 4] gives the pair (1, 4), while [1], [1, 4,
// 6] and [1, "4"] give nothing, as does an unknown character or line. The order of the two numbers
// is not checked.
std::optional<std::pair<int, int>> GameMap::voice_range(const std::string& character, const std::string& line) const {
  const auto c = voice_schema.find(character);
  if (c == voice_schema.end() || !c->is_object()) return std::nullopt;
  const auto l = c->find(line);
  if (l == c->end() || !l->is_array() || l->size() != 2 || !(*l)[0].is_number_integer() ||
      !(*l)[1].is_number_integer()) {
    return std::nullopt;
  }
  return std::pair{(*l)[0].get<int>(), (*l)[1].get<int>()};
}

// ---- Clocks -----------------------------------------------------------------

double GameMap::wall_seconds() const { return clock_->wall(); }
// Performance reports are timed on this scale, death_time and escape_time on wall_seconds();
// values of the two must not be compared.
double GameMap::monotonic_seconds() const { return clock_->monotonic(); }

}  // namespace game_client::game_components::maps
