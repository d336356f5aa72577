#include "tessal/maps/base.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <typeinfo>

#include "tessal_core/src/support/log.hpp"

namespace tessal::maps {

namespace {

const char* const kBaseLoggerName = "tessal.maps.base";

// Every update walk of every map gets its own number, so an entity's stamp
// tells whether this very walk has updated it (an entity may be listed twice,
// or removed and added again while the walk runs).
std::uint64_t next_walk_id() {
  static std::atomic<std::uint64_t> counter{0};
  return ++counter;
}

// Runs one step of a frame; a failure is logged and the frame goes on.
template <class Fn>
void run_guarded(const char* what, const Entity& entity, Fn&& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    tessal_core::log::get(kBaseLoggerName)
        ->error("{} of entity '{}' failed: {}", what, entity.name, e.what());
  } catch (...) {
    tessal_core::log::get(kBaseLoggerName)
        ->error("{} of entity '{}' failed with an unknown exception", what, entity.name);
  }
}

const SharedEntityList& empty_entity_list() {
  static const SharedEntityList empty = std::make_shared<const EntityList>();
  return empty;
}

}  // namespace

// ---- Entity ---------------------------------------------------------------------

Entity::Entity(std::string name_, Position position_, std::set<std::string> tags_, bool active_, Map* map_)
    : name(std::move(name_)), position(position_), tags(std::move(tags_)), active(active_), map(map_) {}

void Entity::add_tag(const std::string& tag) {
  if (tags.insert(tag).second && map != nullptr) map->mark_cache_dirty();
}

void Entity::remove_tag(const std::string& tag) {
  if (tags.erase(tag) > 0 && map != nullptr) map->mark_cache_dirty();
}

bool Entity::on_interact(Entity& /*entity*/) { return false; }

void Entity::on_collision(Entity& /*other*/) {}

bool Entity::equals(const Entity& other) const {
  return name == other.name && position == other.position && tags == other.tags && active == other.active &&
         map == other.map;
}

bool operator==(const Entity& a, const Entity& b) { return typeid(a) == typeid(b) && a.equals(b); }

CollisionHandlerKey make_collision_handler_key(const std::string& tag1, const std::string& tag2) {
  // std::string compares by unsigned character codes, as the key order requires.
  return tag2 < tag1 ? CollisionHandlerKey{tag2, tag1} : CollisionHandlerKey{tag1, tag2};
}

// ---- Map ------------------------------------------------------------------------

Map::Map(std::string name_, utils::TopicBus& bus) : core::GameObject(bus), name(std::move(name_)) {}

Map::~Map() {
  // Entities outlive their map when game code still holds them; they must not
  // keep pointing at it.
  for (const auto& entity : entities_) {
    if (entity->map == this) entity->map = nullptr;
  }
}

void Map::add_entity(const EntityPtr& entity) {
  if (!entity) throw std::invalid_argument("Entity must not be null");
  entity->map = this;
  if (entity->has_tag("player") && !player_) player_ = entity;
  entities_.push_back(entity);
  cache_dirty_ = true;
}

void Map::remove_entity(Entity& entity) {
  const auto it = std::find_if(entities_.begin(), entities_.end(),
                               [&](const EntityPtr& e) { return e.get() == &entity; });
  if (it == entities_.end()) return;
  const auto index = static_cast<std::size_t>(it - entities_.begin());
  // Keep the entity alive until this function is done with it.
  const EntityPtr keep = *it;
  entities_.erase(it);
  for (std::size_t* cursor : walk_cursors_) {
    if (index < *cursor) --*cursor;
  }
  entity.map = nullptr;
  if (player_.get() == &entity) player_.reset();
  cache_dirty_ = true;
}

std::shared_ptr<Wall> Map::add_wall(const Position&, const Position&, double) {
  throw NotImplementedError("Subclasses must implement add_wall");
}

std::shared_ptr<Door> Map::add_door(const Position&, double, double) {
  throw NotImplementedError("Subclasses must implement add_door");
}

bool Map::is_valid_position(const Position&) {
  throw NotImplementedError("Subclasses must implement is_valid_position");
}

std::vector<Position> Map::find_path(const Position&, const Position&) {
  throw NotImplementedError("Subclasses must implement find_path");
}

void Map::rebuild_entity_cache() {
  if (!cache_dirty_) return;
  // Always new lists: a list handed out earlier keeps what it held.
  entity_tag_cache_.clear();
  for (const auto& entity : entities_) {
    for (const auto& tag : entity->tags) {
      auto& list = entity_tag_cache_[tag];
      if (!list) list = std::make_shared<EntityList>();
      list->push_back(entity);
    }
  }
  cache_dirty_ = false;
}

SharedEntityList Map::get_entities_by_tag(const std::string& tag) {
  rebuild_entity_cache();
  const auto it = entity_tag_cache_.find(tag);
  if (it == entity_tag_cache_.end()) return empty_entity_list();
  return it->second;
}

EntityList Map::get_entities_in_range(const Position& position, double radius) {
  const double bound = radius * radius;
  EntityList result;
  for (const auto& entity : entities_) {
    if (calculate_distance_squared(position, entity->position) <= bound) result.push_back(entity);
  }
  return result;
}

double Map::calculate_distance(const Position& pos1, const Position& pos2) {
  return std::sqrt(calculate_distance_squared(pos1, pos2));
}

double Map::calculate_distance_squared(const Position& pos1, const Position& pos2) {
  const double dx = pos1.x - pos2.x;
  const double dy = pos1.y - pos2.y;
  const double dz = pos1.z - pos2.z;
  return dx * dx + dy * dy + dz * dz;
}

void Map::update() {
  const std::uint64_t walk = next_walk_id();
  std::size_t cursor = 0;
  walk_cursors_.push_back(&cursor);
  struct CursorGuard {
    std::vector<std::size_t*>& cursors;
    std::size_t* mine;
    ~CursorGuard() { std::erase(cursors, mine); }
  } guard{walk_cursors_, &cursor};

  // The list is read live: entities appended during the walk are reached, and
  // remove_entity moves the cursor back so the entity after a removed one is
  // not skipped.
  while (cursor < entities_.size()) {
    const EntityPtr entity = entities_[cursor];
    ++cursor;
    if (!entity->active || entity->last_update_walk_ == walk) continue;
    entity->last_update_walk_ = walk;
    run_guarded("update", *entity, [&] { entity->update(); });
  }
  check_collisions();
}

EntityList Map::collision_movers() const {
  EntityList moving;
  for (const auto& entity : entities_) {
    if (entity->active && !entity->has_tag("obstacle")) moving.push_back(entity);
  }
  return moving;
}

void Map::check_collisions() {
  const SharedEntityList obstacles = get_entities_by_tag("obstacle");
  for (const auto& mover : collision_movers()) {
    for (const auto& obstacle : *obstacles) {
      // An obstacle's flag is read before each pair, so a hook that
      // deactivates it spares it the rest of the pass.
      if (!obstacle->active) continue;
      bool collides = false;
      run_guarded("collision test", *mover, [&] { collides = check_collision(*mover, *obstacle); });
      if (collides) report_collision(*mover, *obstacle);
    }
  }
}

void Map::report_collision(Entity& mover, Entity& obstacle) {
  run_guarded("on_collision", mover, [&] { mover.on_collision(obstacle); });
  run_guarded("on_collision", obstacle, [&] { obstacle.on_collision(mover); });
  process_collision_handlers(mover, obstacle);
}

void Map::log_current_failure(const char* what, const Entity& entity) {
  run_guarded(what, entity, [] { throw; });
}

bool Map::check_collision(Entity& /*entity1*/, Entity& /*entity2*/) { return false; }

void Map::process_collision_handlers(Entity& entity1, Entity& entity2) {
  // Copies: a handler may change either party's tags without disturbing the walk.
  const std::set<std::string> tags1 = entity1.get_tags();
  const std::set<std::string> tags2 = entity2.get_tags();
  for (const auto& t1 : tags1) {
    for (const auto& t2 : tags2) {
      const auto it = collision_handlers_.find(make_collision_handler_key(t1, t2));
      if (it == collision_handlers_.end() || !it->second) continue;
      // Copy the handler: it may replace itself while it runs.
      const CollisionHandler handler = it->second;
      run_guarded("collision handler", entity1, [&] { handler(entity1, entity2); });
    }
  }
}

void Map::register_collision_handler(const std::string& tag1, const std::string& tag2,
                                     CollisionHandler handler) {
  collision_handlers_[make_collision_handler_key(tag1, tag2)] = std::move(handler);
}

}  // namespace tessal::maps
