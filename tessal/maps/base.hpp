// The world model's foundation: entities with tags, and the abstract map.
//
// An Entity is anything with a place on a map: a name, a position, a set of
// free-form tags that give it roles ("player", "obstacle", ...), an active flag
// and a back-reference to the map that holds it. Entities are shared: a map
// lists them, game code keeps its own handles (its player, doors, zombies), and
// an entity may sit in several lists at once, so they live in std::shared_ptr
// and must be created with std::make_shared. Removal is by identity: removing
// an entity removes that very object, never a different one that happens to
// compare equal.
//
// A Map is a game object (it carries the scene interface: running, events,
// recorded topic subscriptions) that lists its entities in the order they were added, finds them by tag
// through an index it rebuilds only when stale, finds them by distance, and
// runs one frame as: update every active entity, then one collision pass in
// which every active non-obstacle is tested against every active obstacle.
// The index goes stale whenever membership or tags change: add_entity,
// remove_entity, and add_tag/remove_tag on an entity whose `map` is this map
// (a door that opens stops being an obstacle at once). Writing an entity's
// `tags` field directly bypasses this; code that does so calls
// mark_cache_dirty() on the map. has_tag() and get_tags() always read the live
// tags.
//
// A failure inside one entity's update, one collision hook, one collision test
// or one handler is logged and skipped: the rest of the frame still runs, so
// one broken zombie cannot freeze a whole match.
//
// Maps and entities take no locks; the owner of a map serialises every call on
// it and on its entities.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tessal/core/game.hpp"
#include "tessal/maps/types.hpp"
#include "tessal/utils/kwargs.hpp"

namespace tessal::maps {

class Map;
class Map2D;
class Wall;
class Door;
class FootprintSized;

// Entity states for game code; the engine itself reads only `active`.
enum class EntityState { ACTIVE = 1, INACTIVE = 2, PENDING = 3 };

// Raised by the operations that a concrete map must supply.
class NotImplementedError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

class Entity : public utils::Object, public std::enable_shared_from_this<Entity> {
 public:
  explicit Entity(std::string name = "Entity", Position position = {}, std::set<std::string> tags = {},
                  bool active = true, Map* map = nullptr);
  ~Entity() override = default;
  // Entities have identity (maps remove them by it, and a map clears the
  // back-reference of the entities it lists when it goes away), so they are
  // not copied: a copy would carry a map reference that no map keeps in step.
  Entity(const Entity&) = delete;
  Entity& operator=(const Entity&) = delete;

  // Record fields.
  std::string name;
  Position position;
  // Change through add_tag/remove_tag; a direct change is not seen by the
  // map's tag lookups until its index is marked stale.
  std::set<std::string> tags;
  // An inactive entity is not updated by its map and takes no part in the collision pass.
  bool active = true;
  // The map that holds the entity; set by Map::add_entity, cleared by
  // Map::remove_entity and by the map's destruction. Not owning.
  Map* map = nullptr;
  // Full extent in map units (the diameter of its collision body) for the
  // maps that read one (the 1D and 3D maps); none counts as 1.0. Not a record
  // field: equality ignores it.
  std::optional<double> size;

  // Per-frame hook, called by the map for each active entity. Does nothing here.
  virtual void update() {}
  // `entity` tries to interact with this one; true when the interaction took effect.
  virtual bool on_interact(Entity& entity);
  // The collision pass found this entity colliding with `other`. Does nothing here.
  virtual void on_collision(Entity& other);

  virtual Position get_position() const { return position; }
  // Stores the value as given. The map is not told: a 2D map's spatial index
  // learns of moves only through the map's own move operation.
  virtual void set_position(const Position& new_position) { position = new_position; }

  // Add or remove one tag; a change marks the tag index of the entity's map
  // stale, so the map's lookups see it at once.
  virtual void add_tag(const std::string& tag);
  virtual void remove_tag(const std::string& tag);
  virtual bool has_tag(const std::string& tag) const { return tags.contains(tag); }
  // A copy of the tags at the moment of the call.
  virtual std::set<std::string> get_tags() const { return tags; }

  // Records are equal when they are of the same concrete type and every record
  // field is equal (the map by identity). Entities of different types never are.
  friend bool operator==(const Entity& a, const Entity& b);

 protected:
  // Field-by-field comparison with an entity of the same concrete type. A
  // derived record compares its base first, then its own record fields.
  virtual bool equals(const Entity& other) const;

 private:
  friend class Map;
  friend class Map2D;
  // The map walk that last updated this entity, so no entity is updated twice in one walk.
  std::uint64_t last_update_walk_ = 0;
  // The entity's FootprintSized face (null when its type has none), looked up
  // on first use: a cross cast costs about as much as the whole circle test,
  // and the collision pass asks for the footprint of every mover and obstacle
  // pair. An object's dynamic type never changes once it is built.
  mutable const FootprintSized* footprint_face_ = nullptr;
  mutable bool footprint_face_known_ = false;
};

using EntityPtr = std::shared_ptr<Entity>;
using EntityList = std::vector<EntityPtr>;
// A tag list handed out by the index: frozen at the rebuild that made it, so a
// caller may keep iterating it while the map changes.
using SharedEntityList = std::shared_ptr<const EntityList>;

// Whatever offers on_interact can be interacted with.
template <class T>
concept Interactable = requires(T& t, Entity& initiator) {
  { t.on_interact(initiator) } -> std::convertible_to<bool>;
};

// Handles one collision: the moving entity first, the obstacle second.
using CollisionHandler = std::function<void(Entity& moving, Entity& obstacle)>;
// Two tags in ascending order.
using CollisionHandlerKey = std::pair<std::string, std::string>;
CollisionHandlerKey make_collision_handler_key(const std::string& tag1, const std::string& tag2);

class Map : public core::GameObject {
 public:
  // Subscriptions the map makes go to `bus` (the process-wide bus by default).
  explicit Map(std::string name = "Map", utils::TopicBus& bus = utils::topics());
  ~Map() override;
  Map(const Map&) = delete;
  Map& operator=(const Map&) = delete;

  std::string name;

  // The entities in the order of adding; an entity added twice is listed twice.
  const EntityList& entities() const { return entities_; }
  // The map's player: the first entity tagged "player" added while it had none.
  const EntityPtr& player() const { return player_; }
  const std::map<CollisionHandlerKey, CollisionHandler>& collision_handlers() const {
    return collision_handlers_;
  }
  EntityList::const_iterator begin() const { return entities_.begin(); }
  EntityList::const_iterator end() const { return entities_.end(); }

  // Sets the entity's map to this one, makes it the player when it is tagged
  // "player" and the map has none, appends it (no duplicate check) and marks the
  // tag index stale. A null entity is an error (std::invalid_argument).
  virtual void add_entity(const EntityPtr& entity);
  // Removes the first listed occurrence of this very entity, clears its map,
  // forgets it as the player when it is the player, and marks the index stale.
  // An entity that is not listed changes nothing.
  virtual void remove_entity(Entity& entity);

  // Geometry that only a concrete map can supply; these throw NotImplementedError.
  virtual std::shared_ptr<Wall> add_wall(const Position& start, const Position& end, double height = 2.0);
  virtual std::shared_ptr<Door> add_door(const Position& position, double width = 1.0, double height = 2.0);
  virtual bool is_valid_position(const Position& position);
  virtual std::vector<Position> find_path(const Position& start, const Position& end);

  // The entities that bore `tag` at the last index rebuild (rebuilding first
  // when stale), in list order; an empty list for an unknown tag.
  virtual SharedEntityList get_entities_by_tag(const std::string& tag);
  // Every listed entity within `radius` (inclusive, |radius| counts), inactive
  // ones and the player included, in list order.
  virtual EntityList get_entities_in_range(const Position& position, double radius);
  // Over all three axes, height included.
  virtual double calculate_distance(const Position& pos1, const Position& pos2);
  virtual double calculate_distance_squared(const Position& pos1, const Position& pos2);

  // One frame: update the active entities in list order (entities appended
  // meanwhile are reached, none is updated twice), then check_collisions().
  void update() override;
  // Tests each active non-obstacle against each active obstacle, in list order;
  // on a collision calls both parties' on_collision, then the handlers.
  virtual void check_collisions();
  // Whether two entities collide; false here, concrete maps decide.
  virtual bool check_collision(Entity& entity1, Entity& entity2);
  // Registers the handler for the unordered tag pair, replacing an earlier one.
  virtual void register_collision_handler(const std::string& tag1, const std::string& tag2,
                                          CollisionHandler handler);

  // Makes the next tag lookup rebuild the index; code that changes tags of an
  // entity on the map calls it when the map must see the change at once.
  void mark_cache_dirty() { cache_dirty_ = true; }
  bool cache_dirty() const { return cache_dirty_; }

 protected:
  // The movers of a collision pass: the active non-obstacles in list order.
  // Taken once per pass: entities added by hooks wait for the next pass, and
  // removed ones stay alive (and may still be paired) until the pass ends.
  EntityList collision_movers() const;
  // A pair collided: both parties' on_collision, then the handlers, each guarded.
  void report_collision(Entity& mover, Entity& obstacle);
  // Logs the exception in flight as a failure of `what` for `entity`.
  static void log_current_failure(const char* what, const Entity& entity);
  // Rebuilds the tag index from the entities' tags when it is stale.
  virtual void rebuild_entity_cache();
  // Runs every handler registered for a pair (tag of entity1, tag of entity2).
  virtual void process_collision_handlers(Entity& entity1, Entity& entity2);

 private:
  EntityList entities_;
  EntityPtr player_;
  std::map<CollisionHandlerKey, CollisionHandler> collision_handlers_;
  std::unordered_map<std::string, std::shared_ptr<EntityList>> entity_tag_cache_;
  bool cache_dirty_ = false;
  // Positions of the update walks in progress (re-entrant updates each push
  // one), so that a removal during a walk neither skips nor repeats entities.
  std::vector<std::size_t*> walk_cursors_;
};

}  // namespace tessal::maps
