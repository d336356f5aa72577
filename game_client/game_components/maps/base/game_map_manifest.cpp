// The map manifest: the server's static layout of a match map (areas, walls,
// doors, windows, power switch, perk machines, wall weapons and the weapon
// catalogue), turned into the client's local affordances; and the server's
// ammunition snapshot of one weapon.
//
// A manifest is read whole before anything is built: every entry is checked
// into a plan first, so a refused manifest builds nothing but its catalogue,
// and a later manifest never doubles doors, loops or wall boxes. Numbers must
// be finite (the texts "nan" and "inf" are refused too) and a window's health
// must fit an integer.
#include <cmath>
#include <limits>
#include <stdexcept>

#include "game_client/client.hpp"
#include "game_client/game_components/entities/interactive/perk_tonic.hpp"
#include "game_client/game_components/entities/interactive/power_switch.hpp"
#include "game_client/game_components/entities/interactive/wall_weapon.hpp"
#include "game_client/game_components/entities/static/window.hpp"
#include "game_client/game_components/entities/weapons/shooting.hpp"
#include "game_client/game_components/maps/base/game_map.hpp"
#include "tessal/utils/pycompat.hpp"

#include <spdlog/spdlog.h>

namespace game_client::game_components::maps {

namespace {

using tessal::utils::parse_float;

struct PerkKind {
  const char* id;
  const char* name;
  const char* jingle;
  const char* sting;
};
// plan_manifest accepts just the ids listed here and refuses the whole manifest for another one.
// Plans keep pointers into this table, so it must have static lifetime.
constexpr PerkKind kPerks[] = {
    {"q", "Second wind", "mus_revive_jingle", "mus_revive_sting"},
    {"j", "Ironbrew", "mus_ironbrew_jingle", "mus_ironbrew_sting"},
};

// Corners hold the ground coordinates in x and z, with y at 0. The z values become the y bounds of
// define_area.
struct AreaPlan {
  std::string id;
  Position3D min, max;
  std::string footsteps, environment_from, environment_value;
  std::optional<std::string> ambient;
  double ambient_volume = 1.0;
};
struct WallPlan {
  Position3D from, to;
};
struct DoorPlan {
  Position3D position;
  bool vertical = true;
};
struct WindowPlan {
  Position3D position;
  int health = 60;
};
// kind is never null in a finished plan, because an unknown id is refused before the entry is
// added.
struct PerkPlan {
  const PerkKind* kind;
  Position3D position;
};
struct WallWeaponPlan {
  std::string weapon;
  Position3D position;
};
// Holds copies of the manifest's values plus pointers into kPerks, so it doesn't depend on the
// JSON it was read from. If planning throws, it is simply dropped.
struct Plan {
  std::vector<AreaPlan> areas;
  std::vector<WallPlan> walls;
  std::vector<DoorPlan> doors;
  std::vector<WindowPlan> windows;
  std::optional<Position3D> power_switch;
  std::vector<PerkPlan> perks;
  std::vector<WallWeaponPlan> wall_weapons;
};

// Aborts the planning. The exception is caught in apply_map_manifest_data, where its text ends up
// in the warning, so the messages should name the offending key or value.
[[noreturn]] void refuse(const std::string& why) { throw std::invalid_argument(why); }

// Checks presence, not type: a key holding null passes here and is judged by whoever reads the
// value. The reference points into entry and lives no longer than it does.
const Json& required(const Json& entry, const char* key) {
  if (!entry.is_object()) refuse("entry must be an object");
  const auto it = entry.find(key);
  if (it == entry.end()) refuse(std::string("'") + key + "'");
  return *it;
}

// Null and absent mean the same here, so a caller keeps its default in both cases.
const Json* optional_key(const Json& entry, const char* key) {
  const auto it = entry.find(key);
  return it == entry.end() || it->is_null() ? nullptr : &*it;
}

// A finite number, from a JSON number or a text holding one.
double finite_number(const Json& value, const char* what) {
  double number = 0.0;
  if (value.is_boolean()) refuse(std::string(what) + " must be numeric");
  if (value.is_number()) {
    number = value.get<double>();
  } else if (value.is_string()) {
    const auto parsed = parse_float(value.get<std::string>());
    if (!parsed) refuse("could not convert string to float: '" + value.get<std::string>() + "'");
    number = *parsed;
  } else {
    refuse(std::string(what) + " must be numeric");
  }
  // Tested after both branches meet, because a text can parse successfully into a value that is
  // not finite.
  if (!std::isfinite(number)) refuse(std::string(what) + " must be finite");
  return number;
}

// The key serves the error message alone; value is already the looked-up entry.
std::string text(const Json& value, const char* key) {
  if (!value.is_string()) refuse(std::string("'") + key + "' must be text");
  return value.get<std::string>();
}

std::optional<std::string> optional_text(const Json& entry, const char* key) {
  const Json* value = optional_key(entry, key);
  if (value == nullptr) return std::nullopt;
  return text(*value, key);
}

// A missing or null section yields a shared empty array, so the caller's loop runs zero times. The
// array is static because a reference to it is returned. A section of another type is refused
// rather than skipped.
const Json& section(const Json& manifest, const char* key) {
  static const Json empty = Json::array();
  const auto it = manifest.find(key);
  if (it == manifest.end() || it->is_null()) return empty;
  if (!it->is_array()) refuse(std::string("'") + key + "' must be a list");
  return *it;
}

// Touches no map state, so a throw halfway through leaves nothing to undo. The first bad entry
// ends the reading, and the entries already planned are lost with it.
Plan plan_manifest(const Json& manifest) {
  Plan plan;
  for (const Json& area : section(manifest, "areas")) {
    AreaPlan a;
    a.id = text(required(area, "id"), "id");
    a.min = GameMap::_manifest_position(required(area, "min"));
    a.max = GameMap::_manifest_position(required(area, "max"));
    a.footsteps = optional_text(area, "footsteps").value_or("concrete");
    a.environment_from = optional_text(area, "environment_from").value_or("preset");
    a.environment_value = optional_text(area, "environment_value").value_or("OFF");
    a.ambient = optional_text(area, "ambient");
    if (const Json* volume = optional_key(area, "ambient_volume")) a.ambient_volume = finite_number(*volume, "ambient_volume");
    plan.areas.push_back(std::move(a));
  }
  for (const Json& wall : section(manifest, "walls")) {
    plan.walls.push_back({GameMap::_manifest_position(required(wall, "from")),
                          GameMap::_manifest_position(required(wall, "to"))});
  }
  for (const Json& door : section(manifest, "doors")) {
    DoorPlan d{GameMap::_manifest_position(required(door, "position")), true};
    // A present key goes to truthy whatever its type, null included, whereas optional_key would
    // treat null as absent. The default of true applies just when the key is missing.
    if (const auto it = door.find("vertical"); it != door.end()) d.vertical = tessal::utils::truthy(*it);
    plan.doors.push_back(d);
  }
  for (const Json& window : section(manifest, "windows")) {
    WindowPlan w{GameMap::_manifest_position(required(window, "position")), 60};
    if (const Json* health = optional_key(window, "health")) {
      // Truncation comes before the range test, so 59.9 becomes 59 and a fraction just above the
      // largest int still fits. The test must precede the cast, since converting an out-of-range
      // double to int is undefined behaviour. Negative values within range are accepted.
      const double value = std::trunc(finite_number(*health, "health"));
      if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
        refuse("health out of range");
      }
      w.health = static_cast<int>(value);
    }
    plan.windows.push_back(w);
  }
  // An absent or falsy value means the map has no switch. Anything truthy must be an object with a
  // position, or the manifest is refused.
  if (const auto it = manifest.find("power_switch"); it != manifest.end() && tessal::utils::truthy(*it)) {
    plan.power_switch = GameMap::_manifest_position(required(*it, "position"));
  }
  for (const Json& perk : section(manifest, "perks")) {
    const Json& id = required(perk, "perk");
    const PerkKind* kind = nullptr;
    for (const auto& k : kPerks) {
      // The type test comes first so that a non-string id leaves kind null and gets the "unknown
      // perk" message below instead of a JSON type error.
      if (id.is_string() && id.get<std::string>() == k.id) kind = &k;
    }
    if (kind == nullptr) refuse("unknown perk " + id.dump());
    plan.perks.push_back({kind, GameMap::_manifest_position(required(perk, "position"))});
  }
  for (const Json& wall_weapon : section(manifest, "wall_weapons")) {
    std::string weapon = text(required(wall_weapon, "weapon"), "weapon");
    plan.wall_weapons.push_back({std::move(weapon), GameMap::_manifest_position(required(wall_weapon, "position"))});
  }
  return plan;
}

// Rounds toward zero, not down: 2.7 gives 2 and -2.7 gives -2.
int truncated(double value) { return static_cast<int>(std::trunc(value)); }

std::string upper(std::string text) {
  // The cast to unsigned char is needed because toupper is undefined for negative char values
  // other than EOF.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

// Turns [4, "7.5"] into x 4, y 0, z 7.5. It throws through refuse on a wrong shape or coordinate,
// so callers must be ready to catch.
Position3D GameMap::_manifest_position(const Json& value) {
  if (!value.is_array() || value.size() != 2) refuse("position must be an [x, z] pair");
  if (value[0].is_boolean() || value[1].is_boolean()) refuse("position coordinates must be numeric");
  return Position3D{finite_number(value[0], "position coordinates"), 0.0, finite_number(value[1], "position coordinates")};
}

void GameMap::apply_map_manifest(const Kwargs& kwargs) { apply_map_manifest_data(kwargs.get_json("data")); }

// Runs its gates in order: version, map id, already loaded, dimensions, then the full plan. Map
// objects are built after the last gate, and _manifest_loaded is set at the end, so a refused
// manifest doesn't stop a later valid one from being applied.
void GameMap::apply_map_manifest_data(const Json& data) {
  const Json manifest = data.is_object() && data.contains("manifest") ? data["manifest"] : Json();
  // The version must be a JSON number: 1 and 1.0 pass, the text "1" does not.
  if (!manifest.is_object() || !manifest.contains("version") || !manifest["version"].is_number() ||
      manifest["version"].get<double>() != 1.0) {
    log()->warn("Ignoring unsupported map manifest");
    return;
  }
  const Json id = manifest.contains("id") ? manifest["id"] : Json();
  // A manifest for another map is dropped without a warning, as is one arriving while this map has
  // no path name.
  if (!path_name_ || !id.is_string() || id.get<std::string>() != *path_name_) return;
  if (_manifest_loaded) return;
  const Json dimensions = manifest.contains("dimensions") ? manifest["dimensions"] : Json::object();
  if (!dimensions.is_object()) {
    log()->warn("Ignoring map manifest with invalid dimensions");
    return;
  }
  // Stricter than finite_number: a text holding a number is not accepted for a dimension.
  const auto number = [&](const char* key) -> std::optional<double> {
    const auto it = dimensions.find(key);
    if (it == dimensions.end() || !it->is_number() || !std::isfinite(it->get<double>())) return std::nullopt;
    return it->get<double>();
  };
  const auto manifest_width = number("width");
  const auto manifest_height = number("height");
  if (!manifest_width || !manifest_height) {
    log()->warn("Ignoring map manifest with non-numeric dimensions");
    return;
  }
  // A manifest equal to or smaller than the local map passes.
  if (*manifest_width > width() || *manifest_height > height()) {
    log()->warn("Map manifest exceeds the local map bounds");
    return;
  }
  // The catalogue first: a manifest refused later still leaves it in place.
  const auto catalog = manifest.find("weapon_catalog");
  weapon_catalog = catalog != manifest.end() && catalog->is_object() ? *catalog : Json::object();
  Plan plan;
  // Covers the planning alone. An exception from the building steps below is not caught here.
  try {
    plan = plan_manifest(manifest);
  } catch (const std::exception& error) {
    log()->warn("Ignoring invalid map manifest: {}", error.what());
    return;
  }

  for (const AreaPlan& a : plan.areas) {
    define_area(a.id, a.min.x, a.min.z, a.max.x, a.max.z, a.footsteps, a.environment_from, a.environment_value,
                a.ambient, a.ambient_volume);
  }
  for (const WallPlan& w : plan.walls) {
    const int x1 = truncated(w.from.x), x2 = truncated(w.to.x), z1 = truncated(w.from.z), z2 = truncated(w.to.z);
    // The manifest may give the ends in either order, but check_location needs min before max.
    // Ends at (5.9, 2) and (1.2, 2) give the box 1, 5, 2, 2, in the x-min, x-max, z-min, z-max
    // order that it unpacks.
    wall.push_back({std::min(x1, x2), std::max(x1, x2), std::min(z1, z2), std::max(z1, z2)});
    // The engine wall gets the original ends, not the truncated ones, so its geometry can differ
    // from the walking box by a fraction of a cell.
    add_wall(w.from, w.to, 2.0, "concrete");
  }
  for (const DoorPlan& d : plan.doors) add_door(truncated(d.position.x), truncated(d.position.z), d.vertical);
  for (const WindowPlan& w : plan.windows) {
    spawn_static(std::make_shared<entities::static_entities::Window>(w.position, w.health), {"window", "spawner"});
  }
  if (plan.power_switch) {
    spawn_interactable(std::make_shared<entities::interactive::PowerSwitch>(*plan.power_switch), {"power-switch"});
  }
  for (const PerkPlan& p : plan.perks) {
    spawn_interactable(std::make_shared<entities::interactive::PerkTonic>(p.position, p.kind->jingle, p.kind->sting,
                                                                          p.kind->id, p.kind->name),
                       {"perk"});
  }
  for (const WallWeaponPlan& w : plan.wall_weapons) {
    // Passes the id both unchanged and in upper case, so "rifle" is accompanied by "RIFLE".
    spawn_interactable(std::make_shared<entities::interactive::WallWeapon>(w.position, w.weapon, upper(w.weapon)));
  }
  log()->info("Map manifest applied: {} areas, {} walls, {} doors, {} windows, {} power switch, {} perks, {} wall weapons",
              plan.areas.size(), plan.walls.size(), plan.doors.size(), plan.windows.size(), plan.power_switch ? 1 : 0,
              plan.perks.size(), plan.wall_weapons.size());
  // Set after all objects are built; from here on further manifests return early. The audio map is
  // activated last, when the walls have already been added.
  _manifest_loaded = true;
  activate_audio_map();
}

// Looks up the session's stored manifest by this map's path name and sends it through the same
// gates as a live one. A stored entry therefore needs the same outer object with a "manifest" key.
// Whichever copy is applied first wins, because the other then finds _manifest_loaded set.
void GameMap::apply_cached_map_manifest() {
  if (!path_name_) return;
  const auto session = client::current();
  if (!session) return;
  const auto& cache = session->map_manifests();
  const auto it = cache.find(*path_name_);
  if (it == cache.end() || it->second.is_null() || it->second.empty()) return;
  apply_map_manifest_data(it->second);
}

void GameMap::weapon_state(const Kwargs& kwargs) { weapon_state_data(kwargs.get_json("data")); }

// Updates a weapon the local player already holds and ignores snapshots for others. Weapon,
// magazine and reserve are all checked before anything is written, so a malformed snapshot changes
// nothing. Counts must be JSON integers: 7 passes, 7.0 does not.
void GameMap::weapon_state_data(const Json& data) {
  const auto me = local();
  if (!me || !data.is_object()) return;
  const auto weapon = data.find("weapon");
  const auto magazine = data.find("magazine");
  const auto reserve = data.find("reserve");
  if (weapon == data.end() || !weapon->is_string() || magazine == data.end() || !magazine->is_number_integer() ||
      reserve == data.end() || !reserve->is_number_integer()) {
    return;
  }
  const auto held = me->get_weapon(weapon->get<std::string>());
  if (!held) return;
  // Negative counts are clamped, so -1 is stored as 0.
  held->charged = std::max<std::int64_t>(0, magazine->get<std::int64_t>());
  held->count = std::max<std::int64_t>(0, reserve->get<std::int64_t>());
  const auto firearm = std::dynamic_pointer_cast<entities::weapons::Weapon>(held);
  const auto reloading = data.find("reloading");
  // A held item that is not a Weapon gets its counts but no reload. The is_charging test keeps
  // repeated snapshots from restarting a reload scene in progress. A false "reloading" leaves
  // is_charging as it was.
  if (firearm && reloading != data.end() && tessal::utils::truthy(*reloading) && !firearm->is_charging) {
    firearm->is_charging = true;
    firearm->play_charge_scene();
  }
}

}  // namespace game_client::game_components::maps
