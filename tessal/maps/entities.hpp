// The engine's entity records: living entities, the engine player, walls and
// doors, items and weapons.
//
// The programs derive their own players, zombies and world objects from these
// records and replace operations (die above all), so every operation is
// virtual and the records reach their own operations through themselves.
//
// Records are plain: construction takes the declared fields in declaration
// order, inherited fields first, each with its default; the constructor then
// runs the record's post-construction step (tags, derived fields). Equality
// compares every declared record field of the same concrete type; state kept
// outside the record fields (a player's inventory, a weapon's current ammo)
// does not count.
//
// Refusals are results, never errors: a dead entity, a missing map or an
// unsuitable target gives false, 0 or nothing. Errors are raised only for
// invalid arguments. Sound hooks (play_sound) start nothing here: sound belongs
// to the programs' own records, which replace the hook.
//
// Like maps, the records take no locks.
#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tessal/maps/base.hpp"
#include "tessal/maps/map3d/wall_def.hpp"
#include "tessal/maps/types.hpp"

namespace tessal::maps {

class Item;

// Coarse health state; get_status never yields INACTIVE.
enum class EntityStatus { ALIVE = 1, DEAD = 2, INJURED = 3, INACTIVE = 4 };

// Whatever offers take_damage / heal with an integer amount.
template <class T>
concept DamageableEntity = requires(T& t, int amount) {
  t.take_damage(amount);
};
template <class T>
concept HealableEntity = requires(T& t, int amount) {
  t.heal(amount);
};

// ---- Living entities ------------------------------------------------------------

class LivingEntity : public Entity {
 public:
  // Below this share of max_health an entity is injured (strictly below).
  static constexpr double kInjuredThreshold = 0.3;

  explicit LivingEntity(std::string name = "Entity", Position position = {}, std::set<std::string> tags = {},
                        bool active = true, Map* map = nullptr, int health = 100);

  int health = 100;
  // Ceiling for healing and base of the percentage; set to the initial health.
  int max_health = 100;
  // False from the first die() on.
  bool is_alive = true;

  // Lowers health by `amount`, not below 0, and calls die() when it reaches 0.
  // Ignored when dead. A negative amount is an error (std::invalid_argument
  // "Damage amount cannot be negative"): damage must never heal.
  virtual void take_damage(int amount);
  // Raises health by `amount`, not above max_health. Ignored when dead. A
  // negative amount is an error (std::invalid_argument "Heal amount cannot be
  // negative"): healing must never hurt.
  virtual void heal(int amount);
  // Marks the entity dead and adds the tag "dead". Health, active flag and the
  // map stay as they are.
  virtual void die();
  // health / max_health * 100, unclamped; 0.0 when max_health <= 0.
  virtual double health_percentage() const;
  // DEAD when not alive, INJURED below 30% of max_health, else ALIVE.
  virtual EntityStatus get_status() const;

 protected:
  bool equals(const Entity& other) const override;
};

// ---- Engine player --------------------------------------------------------------

class Player : public LivingEntity {
 public:
  // How far in front of the player interact() looks, and how close an
  // interactable must be to that point.
  static constexpr double kInteractDistance = 1.5;
  static constexpr double kInteractRadius = 1.0;

  explicit Player(std::string name = "Entity", Position position = {}, std::set<std::string> tags = {},
                  bool active = true, Map* map = nullptr, int health = 100, Degrees rotation = 0.0,
                  double speed = 5.0, double sprint_speed = 8.0);

  // Record fields.
  Degrees rotation = 0.0;     // facing: 0 faces +z, 90 faces +x
  double speed = 5.0;         // distance per unit of dt while walking
  double sprint_speed = 8.0;  // while is_sprinting

  // Not record fields.
  std::vector<std::shared_ptr<Item>> inventory;
  Vector3D velocity{};
  bool is_sprinting = false;

  // Proposes position + direction * speed * dt (all three axes, direction as
  // given) and takes it when the map's is_valid_position accepts it. False when
  // dead, without a map, or refused; no partial step. The map's spatial index
  // is not told (the caller moves the entity through the map when it must).
  virtual bool move(const Vector3D& direction, double dt);
  // rotation = (rotation + angle) floor-mod 360, in [0, 360).
  virtual void rotate(Degrees angle);
  // (sin r, 0, cos r): the facing on the x-z plane.
  virtual Vector3D get_forward_vector() const;
  // The point `distance` ahead on the x-z plane; y is kept.
  virtual Position get_position_in_front(double distance = kInteractDistance) const;
  // Takes an item tagged "pickable" into the inventory and removes it from the
  // player's map. False when dead, without a map, or the item is not pickable.
  // A null item is an error (std::invalid_argument).
  virtual bool pickup(const std::shared_ptr<Item>& item);
  // Uses the first inventory item of that name; a consumable one whose use
  // succeeded leaves the inventory. False when dead or nothing matches.
  virtual bool use_item(const std::string& item_name);
  // Offers the interaction to each interactable entity (other than the player)
  // within kInteractRadius of the point in front, in the map's order, until
  // one accepts. False when dead, without a map, or nobody accepts.
  virtual bool interact();
  // The first inventory item of that name, or null. Works when dead.
  virtual std::shared_ptr<Item> get_item(const std::string& item_name) const;
  virtual bool has_item(const std::string& item_name) const;

 protected:
  bool equals(const Entity& other) const override;
};

// ---- Walls and doors ------------------------------------------------------------

// A straight impassable segment; always tagged "obstacle". Its position is
// the midpoint of start and end, computed at construction.
class Wall : public Entity {
 public:
  explicit Wall(std::string name = "Entity", Position position = {}, std::set<std::string> tags = {},
                bool active = true, Map* map = nullptr, Position start = {}, Position end = {},
                double height = 2.0);

  Position start;
  Position end;
  double height = 2.0;

  // Acoustic material that the owning map attaches to the wall; not a record field.
  std::optional<std::string> material;
  // Position of the wall's segment in the owning map's wall list, -1 for none;
  // kept by the map, not a record field.
  int wall_index = -1;

  // Full 3D length of start-end (height not included).
  virtual double get_length() const;

 protected:
  bool equals(const Entity& other) const override;
};

// A door that opens and closes; while locked, on_interact opens it only for a
// player holding the item named key_name. Tagged "obstacle" exactly while
// closed (unless built open with that tag already given) and always
// "interactable".
//
// open() and close() are the entry points every caller uses (on_interact, maps,
// game code). A map can attach its own replacement for one door with
// set_operation_hooks(); the replacement runs instead of the door's own
// operation and calls own_open()/own_close() to run it.
class Door : public Entity {
 public:
  using OperationHook = std::function<void(Door& door)>;

  explicit Door(std::string name = "Entity", Position position = {}, std::set<std::string> tags = {},
                bool active = true, Map* map = nullptr, double width = 1.0, double height = 2.0,
                bool is_open = false, bool locked = false, std::optional<std::string> key_name = std::nullopt,
                std::optional<Sound> open_sound = std::nullopt,
                std::optional<Sound> close_sound = std::nullopt,
                std::optional<Sound> locked_sound = std::nullopt);

  // Record fields.
  double width = 1.0;  // the leaf, centred on position
  double height = 2.0;
  bool is_open = false;
  bool locked = false;
  std::optional<std::string> key_name;
  std::optional<Sound> open_sound;
  std::optional<Sound> close_sound;
  std::optional<Sound> locked_sound;

  // Acoustic material that the owning map attaches to the door; not a record field.
  std::optional<std::string> material;

  // Only entities tagged "player" interact. A locked door unlocks and opens for
  // a Player holding the key (the key stays in the inventory); otherwise it
  // sounds locked_sound and refuses. An unlocked door toggles. An entity tagged
  // "player" that is not a Player holds no key.
  bool on_interact(Entity& entity) override;

  // Run the attached hook if there is one, else the door's own operation.
  void open();
  void close();
  // The door's own operations: no-ops when already in that state; otherwise
  // switch state, the "obstacle" tag and the sound. The lock plays no part.
  virtual void own_open();
  virtual void own_close();

  void set_operation_hooks(OperationHook open_hook, OperationHook close_hook);
  void clear_operation_hooks();

 protected:
  // Would start the sound of that name; starts nothing in the engine.
  virtual void play_sound(const std::optional<Sound>& sound);
  bool equals(const Entity& other) const override;

 private:
  OperationHook open_hook_;
  OperationHook close_hook_;
};

// A door for the 2D map. Its geometry helpers work in the x-y plane; the 2D map
// computes its own door segment in the x-z plane.
class Door2D : public Door {
 public:
  explicit Door2D(std::string name = "Entity", Position position = {}, std::set<std::string> tags = {},
                  bool active = true, Map* map = nullptr, double width = 1.0, double height = 2.0,
                  bool is_open = false, bool locked = false,
                  std::optional<std::string> key_name = std::nullopt,
                  std::optional<Sound> open_sound = std::nullopt,
                  std::optional<Sound> close_sound = std::nullopt,
                  std::optional<Sound> locked_sound = std::nullopt, double rotation = 0.0,
                  int wall_index = -1, std::vector<GridCell> grid_cells = {});

  double rotation = 0.0;             // degrees; the leaf runs along x at 0
  int wall_index = -1;               // the door's wall in the owning map's wall list, -1 for none
  std::vector<GridCell> grid_cells;  // cells the owning map marked for the door
  bool in_obstacle_list = true;      // true exactly while closed

  void own_open() override;
  void own_close() override;

  // The leaf's ends in the x-y plane, z kept: position -+ (w/2 cos r, w/2 sin r).
  virtual std::pair<Position, Position> get_endpoints() const;
  // (x, y) of each end.
  virtual std::pair<Point2D, Point2D> get_door_segment_2d() const;
  // Stores a copy of the cells.
  virtual void update_grid_cells(const std::vector<GridCell>& cells);

 protected:
  bool equals(const Entity& other) const override;
};


// A door for the 3D map model; geometry in the x-z plane, y kept.
class Door3D : public Door {
 public:
  // Below this normal length calculate_normal falls back to +x (only a NaN rotation gets there).
  static constexpr double kMinNormalLength = 0.0001;

  explicit Door3D(std::string name = "Entity", Position position = {}, std::set<std::string> tags = {},
                  bool active = true, Map* map = nullptr, double width = 1.0, double height = 2.0,
                  bool is_open = false, bool locked = false,
                  std::optional<std::string> key_name = std::nullopt,
                  std::optional<Sound> open_sound = std::nullopt,
                  std::optional<Sound> close_sound = std::nullopt,
                  std::optional<Sound> locked_sound = std::nullopt, double rotation = 0.0,
                  int wall_index = -1);

  double rotation = 0.0;
  int wall_index = -1;
  bool in_obstacle_list = true;

  void own_open() override;
  void own_close() override;

  // position -+ (w/2 cos r, 0, w/2 sin r).
  virtual std::pair<Position, Position> get_endpoints() const;
  // (-sin r, 0, cos r), or (1, 0, 0) when degenerate.
  virtual Normal calculate_normal() const;
  // The door's wall face: vertical extent from 0 to the door's height
  // whatever the door's own y; the record names the door without owning it.
  virtual WallDef get_wall_definition();

 protected:
  bool equals(const Entity& other) const override;
};

// ---- Items and weapons ------------------------------------------------------------

// Lies on a map until a player takes it; tagged "pickable" and "interactable".
// Items must be owned by a std::shared_ptr to go into an inventory.
class Item : public Entity {
 public:
  explicit Item(std::string name = "Entity", Position position = {}, std::set<std::string> tags = {},
                bool active = true, Map* map = nullptr, bool consumable = false,
                std::optional<Sound> pickup_sound = std::nullopt,
                std::optional<Sound> use_sound = std::nullopt);

  bool consumable = false;
  std::optional<Sound> pickup_sound;
  std::optional<Sound> use_sound;

  // Uses the item; true on success. The base always succeeds.
  virtual bool on_use(Entity& user);
  // A Player (entity tagged "player") picks the item up; the result of its pickup.
  bool on_interact(Entity& entity) override;

 protected:
  virtual void play_sound(const std::optional<Sound>& sound);
  bool equals(const Entity& other) const override;
};

// Spends one round per use to damage every damageable living entity in a 30
// degree cone (15 either side of the user's facing, open edges) reaching
// `range` on the ground plane.
class Weapon : public Item {
 public:
  // Half the cone's opening, degrees; a target exactly at the edge is missed.
  static constexpr double kConeHalfAngle = 15.0;

  explicit Weapon(std::string name = "Entity", Position position = {}, std::set<std::string> tags = {},
                  bool active = true, Map* map = nullptr, bool consumable = false,
                  std::optional<Sound> pickup_sound = std::nullopt,
                  std::optional<Sound> use_sound = std::nullopt, int damage = 10, double range = 2.0,
                  std::optional<Sound> attack_sound = std::nullopt,
                  std::optional<Sound> reload_sound = std::nullopt,
                  std::optional<std::string> ammo_type = std::nullopt, int max_ammo = 100);

  // Record fields.
  int damage = 10;
  double range = 2.0;
  std::optional<Sound> attack_sound;
  std::optional<Sound> reload_sound;
  std::optional<std::string> ammo_type;
  int max_ammo = 100;
  // Not a record field.
  int current_ammo = 100;

  // For a Player user with ammunition: spends one round (also when nothing is
  // hit or the player has no map), damages the targets in the cone among the
  // map's "damageable" entities, and returns whether any target was in it.
  // A negative `damage` is an error (std::invalid_argument, nothing spent).
  bool on_use(Entity& user) override;
  // Adds up to `ammo_amount` rounds, never beyond max_ammo; returns the number
  // added (0 when full). A negative amount is an error (std::invalid_argument
  // "Ammo amount cannot be negative").
  virtual int reload(int ammo_amount);
  // current_ammo / max_ammo * 100, unclamped; 0.0 when max_ammo <= 0.
  virtual double ammo_percentage() const;
  // The candidates, in their order, that are not the player itself, lie within
  // range on the x-z plane, in front along `forward`, and within the cone
  // around the player's rotation.
  virtual EntityList find_targets_in_attack_cone(const Player& player, const EntityList& potential_targets,
                                                 const Vector3D& forward) const;

 protected:
  bool equals(const Entity& other) const override;
};

// Heals the living entity that uses it; always consumable.
class HealthItem : public Item {
 public:
  explicit HealthItem(std::string name = "Entity", Position position = {}, std::set<std::string> tags = {},
                      bool active = true, Map* map = nullptr, bool consumable = false,
                      std::optional<Sound> pickup_sound = std::nullopt,
                      std::optional<Sound> use_sound = std::nullopt, int health_amount = 25);

  int health_amount = 25;

  // Heals a LivingEntity user (a dead one or one at full health changes
  // nothing) and succeeds; false for any other user.
  bool on_use(Entity& user) override;

 protected:
  bool equals(const Entity& other) const override;
};

// Carries a door identifier for the game; never consumable. Doors recognise a
// key by its name.
class KeyItem : public Item {
 public:
  explicit KeyItem(std::string name = "Entity", Position position = {}, std::set<std::string> tags = {},
                   bool active = true, Map* map = nullptr, bool consumable = false,
                   std::optional<Sound> pickup_sound = std::nullopt,
                   std::optional<Sound> use_sound = std::nullopt,
                   std::optional<std::string> door_id = std::nullopt);

  std::optional<std::string> door_id;

 protected:
  bool equals(const Entity& other) const override;
};

}  // namespace tessal::maps
