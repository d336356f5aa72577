/*
 * Keeps a small map of areas, walls, doors and entities, answers the player's questions about it,
 * and turns bus topics into changes of state or messages to the server. The constructor subscribes
 * to the topics; server messages are recorded in `received` before those with a handler are
 * applied to the entities. Each frame updates the map first, then the listener, the input and the
 * area the player stands in. The local player is looked up anew on each use, and the steps that
 * need one do nothing until it exists.
 */
#include "game_client/tests/support/game_map_standin.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "game_client/game_components/entities/weapons/create_weapon.hpp"
#include "game_client/game_components/entities/weapons/manual.hpp"
#include "game_client/game_components/entities/weapons/shooting.hpp"
#include "game_client/sound.hpp"
#include "game_client/vadavoru.hpp"

namespace game_client::testing::player_map {

namespace {

using entities::Player;
using entities::send_to_server;
using tessal::utils::floor_mod;

// The hit search of a melee swing when the weapon names none.
constexpr double kDefaultHitCone = 45.0;

// The x difference comes first in atan2, so 0 degrees points along +z and 90 along +x. The modulo
// brings negative angles into 0 to 360: a target straight along -x gives -90, which becomes 270.
double bearing(const Position3D& from, const Position3D& to) {
  return floor_mod(std::atan2(to.x - from.x, to.z - from.z) * 180.0 / std::numbers::pi, 360.0);
}

// Height is left out, so a target on another level counts as near as one on the same ground cell.
double ground_distance(const Position3D& a, const Position3D& b) { return std::hypot(a.x - b.x, a.z - b.z); }

// Two numbers are x and z on the ground, so [4, 7] becomes (4, 0, 7); three or more are read as x,
// y, z. Elements after the third are not used, but one that is not a number still refuses the
// whole position.
std::optional<Position3D> read_position(const Json& value) {
  if (!value.is_array() || value.size() < 2) return std::nullopt;
  for (const auto& v : value) {
    if (!v.is_number()) return std::nullopt;
  }
  if (value.size() == 2) return Position3D{value[0].get<double>(), 0.0, value[1].get<double>()};
  return Position3D{value[0].get<double>(), value[1].get<double>(), value[2].get<double>()};
}

}  // namespace

// The "enemy" tag is what the range, melee, damage and kill searches below select by.
StandInEnemy::StandInEnemy(std::string name, Position3D position, int health)
    : tessal::maps::LivingEntity(std::move(name), position, {"enemy", "zombie"}, true, nullptr, health) {}

GameMap::GameMap(int min_x, int max_x, int min_y, int max_y, std::string type, tessal::utils::TopicBus& bus)
    : tessal::maps::Map("GameMap", bus),
      type(std::move(type)),
      bounds_min_x(min_x),
      bounds_max_x(max_x),
      bounds_min_y(min_y),
      bounds_max_y(max_y) {
  // Builds a handler that records a topic's data. The topic is captured by value, and the handlers
  // below copy `keep` itself, because they run long after the constructor's locals are gone.
  auto keep = [this](const std::string& topic) {
    return [this, topic](const tessal::utils::Kwargs& kwargs) { received.emplace_back(topic, kwargs.get_json("data")); };
  };
  const auto data_of = [](const tessal::utils::Kwargs& kwargs) { return kwargs.get_json("data"); };
  subscriptions_.emplace_back(bus, "create_object", [this, keep, data_of](const tessal::utils::Kwargs& k) {
    keep("create_object")(k);
    create_object(data_of(k));
  });
  subscriptions_.emplace_back(bus, "move_object", [this, keep, data_of](const tessal::utils::Kwargs& k) {
    keep("move_object")(k);
    move_object(data_of(k));
  });
  // Recorded only: no entity moves on this message.
  subscriptions_.emplace_back(bus, "move_zombies", keep("move_zombies"));
  subscriptions_.emplace_back(bus, "weapon_state", [this, keep, data_of](const tessal::utils::Kwargs& k) {
    keep("weapon_state")(k);
    weapon_state(data_of(k));
  });
  subscriptions_.emplace_back(bus, "zombie_damaged", [this, keep, data_of](const tessal::utils::Kwargs& k) {
    keep("zombie_damaged")(k);
    zombie_damaged(data_of(k));
  });
  subscriptions_.emplace_back(bus, "zombie_killed", [this, keep, data_of](const tessal::utils::Kwargs& k) {
    keep("zombie_killed")(k);
    zombie_killed(data_of(k));
  });
  subscriptions_.emplace_back(bus, "player_attack", [this](const tessal::utils::Kwargs& k) { player_attack(k); });
  subscriptions_.emplace_back(bus, "low_ammo", [this](const tessal::utils::Kwargs&) {
    if (auto p = local_player()) send_to_server(Json{{"action", "maps.ammo_low"}, {"name", p->name}});
  });
  subscriptions_.emplace_back(bus, "out_of_ammo", [this](const tessal::utils::Kwargs&) {
    if (auto p = local_player()) send_to_server(Json{{"action", "maps.ammo_out"}, {"name", p->name}});
  });
}

GameMap::~GameMap() {
  // The handlers hold a pointer to this map, so they are removed before anything else is taken
  // down. After that no topic can reach the map while its players drop their pending work.
  subscriptions_.clear();
  for (const auto& entity : entities()) {
    if (auto player = std::dynamic_pointer_cast<Player>(entity)) player->cancel_pending();
  }
}

// ---- Building ----------------------------------------------------------------

void GameMap::apply_manifest(const Json& manifest) {
  // A section that is missing or not an array is skipped, and so is an entry whose positions
  // cannot be read; the rest of the manifest still applies.
  if (const auto it = manifest.find("areas"); it != manifest.end() && it->is_array()) {
    for (const auto& area : *it) {
      const auto lo = read_position(area.value("min", Json()));
      const auto hi = read_position(area.value("max", Json()));
      if (!lo || !hi) continue;
      // The casts cut towards zero, the same way check_areas turns the player's position into a
      // cell.
      define_area({area.value("id", std::string()), static_cast<int>(lo->x), static_cast<int>(lo->z),
                   static_cast<int>(hi->x), static_cast<int>(hi->z), area.value("footsteps", std::string("concrete"))});
    }
  }
  if (const auto it = manifest.find("walls"); it != manifest.end() && it->is_array()) {
    for (const auto& wall : *it) {
      const auto from = read_position(wall.value("from", Json()));
      const auto to = read_position(wall.value("to", Json()));
      if (from && to) {
        add_wall(static_cast<int>(from->x), static_cast<int>(from->z), static_cast<int>(to->x),
                 static_cast<int>(to->z));
      }
    }
  }
  if (const auto it = manifest.find("doors"); it != manifest.end() && it->is_array()) {
    for (const auto& door : *it) {
      if (const auto at = read_position(door.value("position", Json()))) {
        // A door starts closed; check_location returns this value as the answer for the cell.
        door_cells[{static_cast<int>(at->x), static_cast<int>(at->z)}] = false;
      }
    }
  }
  const auto catalog = manifest.find("weapon_catalog");
  // Without a usable catalog this becomes an empty object, so that weapon_profile can still search
  // it and find nothing.
  weapon_catalog = catalog != manifest.end() && catalog->is_object() ? *catalog : Json::object();
}

void GameMap::define_area(StandInArea area) { areas.push_back(std::move(area)); }

void GameMap::add_wall(int x1, int z1, int x2, int z2) {
  // The longer side sets the number of steps, so the line of cells has no gaps. From (0, 0) to (4,
  // 2) it marks (0, 0), (1, 1), (2, 1), (3, 2) and (4, 2). Equal ends give zero steps and one
  // cell, which is why the fraction below avoids the division.
  const int steps = std::max(std::abs(x2 - x1), std::abs(z2 - z1));
  for (int i = 0; i <= steps; ++i) {
    const double f = steps == 0 ? 0.0 : static_cast<double>(i) / steps;
    wall_cells.insert({static_cast<int>(std::lround(x1 + (x2 - x1) * f)),
                       static_cast<int>(std::lround(z1 + (z2 - z1) * f))});
  }
}

std::shared_ptr<StandInEnemy> GameMap::spawn_enemy(const std::string& name, Position3D position, int health) {
  auto enemy = std::make_shared<StandInEnemy>(name, position, health);
  add_entity(enemy);
  return enemy;
}

std::shared_ptr<Player> GameMap::local_player() const { return std::dynamic_pointer_cast<Player>(player()); }

std::shared_ptr<Player> GameMap::create_local_player(const std::string& name, const std::string& character,
                                                     Position3D position, int health) {
  auto record = entities::create_character(character, health, this, position);
  // No character means no player: nothing has been added to the map at this point, and the caller
  // gets null.
  if (!record) return nullptr;
  record->name = name;
  record->head_relative = true;
  record->weapons.push_back(entities::weapons::create_weapon("manualWeapon"));
  auto pistol = std::dynamic_pointer_cast<entities::weapons::Weapon>(entities::weapons::create_weapon("m1911"));
  // The server's profile goes in before the magazine and reserve are filled, since both are filled
  // from limits read off the weapon afterwards.
  if (const Json* profile = weapon_profile("m1911")) pistol->apply_server_profile(*profile);
  // The server's starting state of the pistol: a full magazine and reserve.
  pistol->charged = pistol->bullets_in_chamber;
  pistol->count = pistol->max_ammo;
  record->weapons.push_back(pistol);
  add_entity(record);
  return record;
}

// ---- Per frame -----------------------------------------------------------------

void GameMap::update_frame(const input::PlayerInput& inputs) {
  update();
  auto p = local_player();
  if (!p) return;
  p->update_listener();
  // The lock holds back only the input. The map, the listener and the area check go on, so a
  // player moved by the server still gets the right footsteps.
  if (!input_lock) p->input_processor(inputs);
  check_areas(*p);
}

void GameMap::check_areas(Player& player) {
  const int x = static_cast<int>(std::trunc(player.position.x));
  const int z = static_cast<int>(std::trunc(player.position.z));
  for (const auto& area : areas) {
    if (x < area.min_x || x > area.max_x || z < area.min_z || z > area.max_z) continue;
    // The sound names are searched only when the area changes, not on each frame. The loop does
    // not stop at a match, so where areas overlap the one defined last wins.
    if (area.name == player.current_area) continue;
    player.current_area = area.name;
    const std::string surface = player.perk_ironbrew ? "ironbrew" : area.footsteps;
    std::vector<std::string> names;
    for (const auto& loaded : sound::get_sound_manager().loaded_sound_names()) {
      if (loaded.find(surface + "_step") != std::string::npos) names.push_back(loaded);
    }
    // A surface with no loaded step sounds falls back to concrete. If that finds none either, the
    // lists end up empty and the previous area's steps are gone.
    if (names.empty() && surface != "concrete") {
      for (const auto& loaded : sound::get_sound_manager().loaded_sound_names()) {
        if (loaded.find("concrete_step") != std::string::npos) names.push_back(loaded);
      }
    }
    player.steps = names;
    player.sprint_steps = names;
  }
}

// ---- PlayerWorld -----------------------------------------------------------------

bool GameMap::check_location(int x, int z) const {
  // A cell outside all areas is blocked, whatever else is there. Inside, a door's state decides
  // before the walls are looked at, so an open door lets the player through even where a wall runs
  // across its cell.
  const bool in_area = std::any_of(areas.begin(), areas.end(), [&](const StandInArea& a) {
    return x >= a.min_x && x <= a.max_x && z >= a.min_z && z <= a.max_z;
  });
  if (!in_area) return false;
  if (const auto door = door_cells.find({x, z}); door != door_cells.end()) return door->second;
  return !wall_cells.contains({x, z});
}

// The pointer leads into weapon_catalog and must not be kept across apply_manifest, which replaces
// the catalog. An unknown weapon gives null.
const Json* GameMap::weapon_profile(const std::string& weapon_name) const {
  const auto it = weapon_catalog.find(weapon_name);
  return it == weapon_catalog.end() ? nullptr : &*it;
}

std::vector<std::pair<double, std::shared_ptr<tessal::maps::Entity>>> GameMap::enemies_by_distance() const {
  std::vector<std::pair<double, std::shared_ptr<tessal::maps::Entity>>> found;
  auto p = local_player();
  if (!p) return found;
  const auto weapon = p->active();
  // The active weapon sets the reach, and the limit itself still counts as within it. With no
  // active weapon it is 10.
  const double reach = weapon ? weapon->max_distance : 10.0;
  for (const auto& entity : entities()) {
    if (!entity->has_tag("enemy")) continue;
    const double d = ground_distance(p->position, entity->position);
    if (d <= reach) found.emplace_back(d, entity);
  }
  // Only the distances are compared, and the stable sort leaves enemies at equal distance in
  // entity order, so the chosen target does not change from run to run.
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return found;
}

void GameMap::auto_aiming() {
  auto p = local_player();
  if (!p) return;
  const auto found = enemies_by_distance();
  if (found.empty()) return;
  // The list is sorted, so this is the nearest enemy within reach, in whatever direction it lies.
  p->start_auto_aim_turn(bearing(p->position, found.front().second->position), found.front().second->name);
}

void GameMap::play_combat_ready_cue() {
  auto p = local_player();
  if (!p) return;
  if (!p->active()) {
    p->set_combat_ready_target(std::nullopt);
    return;
  }
  for (const auto& [distance, enemy] : enemies_by_distance()) {
    // The offset runs clockwise from the player's heading, so a target slightly to the left comes
    // out just under 360: heading 10 and bearing 350 give 340, which is 20 degrees left. That is
    // why both ends of the range are tested.
    const double off = floor_mod(bearing(p->position, enemy->position) - p->theta, 360.0);
    if (off <= Player::AUTO_AIM_FIRE_CONE || off >= 360.0 - Player::AUTO_AIM_FIRE_CONE) {
      p->set_combat_ready_target(enemy->name);
      return;
    }
  }
  // With no enemy inside the cone the old target is cleared; otherwise it would stay set after the
  // player turned away.
  p->set_combat_ready_target(std::nullopt);
}

// Commands are only noted down with their index, and nothing is carried out.
void GameMap::run_command(MapCommand command, int index) { commands.emplace_back(command, index); }

std::optional<std::pair<int, int>> GameMap::voice_range(const std::string& character, const std::string& line) const {
  const auto c = voice_schema.find(character);
  if (c == voice_schema.end()) return std::nullopt;
  const auto l = c->second.find(line);
  if (l == c->second.end()) return std::nullopt;
  return l->second;
}

// ---- Server messages ----------------------------------------------------------------

void GameMap::create_object(const Json& data) {
  if (!data.is_object() || data.value("object", std::string()) != "player") return;
  const auto at = read_position(data.value("position", Json()));
  const std::string name = data.value("name", std::string());
  // A second message changes nothing once there is a local player, and one without a name or a
  // readable position is ignored.
  if (!at || name.empty() || local_player()) return;
  // Health that is missing or not a whole number becomes 60.
  const int health = data.contains("health") && data["health"].is_number_integer() ? data["health"].get<int>() : 60;
  create_local_player(name, data.value("character", std::string("Halvorsen")), *at, health);
}

void GameMap::move_object(const Json& data) {
  if (!data.is_object()) return;
  const std::string name = data.value("name", std::string());
  const auto at = read_position(data.value("position", Json()));
  if (!at) return;
  for (const auto& entity : entities()) {
    auto record = std::dynamic_pointer_cast<Player>(entity);
    if (!record) continue;
    // Names are compared in lower case on copies, so "ABC" in a message moves the player "abc" and
    // the record keeps its own spelling.
    std::string a = record->name, b = name;
    std::transform(a.begin(), a.end(), a.begin(), ::tolower);
    std::transform(b.begin(), b.end(), b.begin(), ::tolower);
    if (a != b) continue;
    record->position = *at;
    // The position is set first, so the step is taken at the new place. Other functions, or none,
    // move the player without a step.
    if (data.value("function", std::string()) == "step") record->step();
    return;
  }
}

void GameMap::weapon_state(const Json& data) {
  auto p = local_player();
  if (!p || !data.is_object()) return;
  // Weapon, magazine and reserve are all checked before anything is written, so a malformed
  // message never leaves the weapon half updated.
  if (!data.contains("weapon") || !data["weapon"].is_string()) return;
  if (!data.contains("magazine") || !data["magazine"].is_number_integer()) return;
  if (!data.contains("reserve") || !data["reserve"].is_number_integer()) return;
  auto weapon = std::dynamic_pointer_cast<entities::weapons::Weapon>(p->get_weapon(data["weapon"].get<std::string>()));
  if (!weapon) return;
  // The server's counts replace the local ones, with negative numbers raised to 0. They are in
  // place before a reload scene starts.
  weapon->charged = std::max<std::int64_t>(0, data["magazine"].get<std::int64_t>());
  weapon->count = std::max<std::int64_t>(0, data["reserve"].get<std::int64_t>());
  if (data.value("reloading", false)) weapon->start_reload_scene();
}

void GameMap::zombie_damaged(const Json& data) {
  if (!data.is_object()) return;
  for (const auto& entity : entities()) {
    auto enemy = std::dynamic_pointer_cast<tessal::maps::LivingEntity>(entity);
    // The loop goes on after a match, so enemies that share a name all take the new health. Health
    // that is not a whole number leaves them as they are.
    if (enemy && entity->has_tag("enemy") && enemy->name == data.value("name", std::string()) &&
        data.contains("health") && data["health"].is_number_integer()) {
      enemy->health = data["health"].get<int>();
    }
  }
}

void GameMap::zombie_killed(const Json& data) {
  if (!data.is_object()) return;
  for (const auto& entity : entities()) {
    if (entity->has_tag("enemy") && entity->name == data.value("name", std::string())) {
      // The search ends with the removal, so the loop does not continue over entities that have
      // just changed; of several enemies with one name, a message removes the first.
      remove_entity(*entity);
      return;
    }
  }
}

// ---- Topics the records publish ----------------------------------------------------------------

void GameMap::player_attack(const tessal::utils::Kwargs& kwargs) {
  auto weapon = kwargs.get_object<entities::weapons::HeldWeapon>("weapon");
  auto p = local_player();
  if (!weapon || !p) return;
  // A negative value means the weapon sets none and the default applies, while 0 is kept as a real
  // strength. The duration is at least 0.04: a weapon's 0.01 is raised to that, and an unset one
  // becomes 0.08.
  vadavoru::rumble(weapon->lmotor >= 0 ? weapon->lmotor : 0.35, weapon->rmotor >= 0 ? weapon->rmotor : 0.55,
                   std::max(weapon->time_to_vibrate >= 0 ? weapon->time_to_vibrate : 0.08, 0.04));
  // A weapon that is not manual only reports the shot; no target is searched for here.
  if (!kwargs.get_bool("manual")) {
    send_to_server(Json{{"action", "maps.fire_weapon"}, {"weapon", weapon->name}});
    return;
  }
  // The swing is reported before the search, so the server hears of a miss as well.
  send_to_server(Json{{"action", "maps.shoot"}, {"player", p->name}, {"weapon", weapon->name}});
  Json hit = Json::array();
  for (const auto& entity : entities()) {
    if (!entity->has_tag("enemy")) continue;
    if (ground_distance(p->position, entity->position) > weapon->max_distance) continue;
    const double off = floor_mod(bearing(p->position, entity->position) - p->theta, 360.0);
    // Half the cone lies on each side of the heading: offsets of 20 and 340 hit, 30 does not. A
    // target lock replaces the angle test but not the distance test above. The first match in
    // entity order is taken, which need not be the nearest.
    if (off <= kDefaultHitCone / 2 || off >= 360.0 - kDefaultHitCone / 2 || p->has_combat_target_lock(entity->name)) {
      hit.push_back(entity->name);
      break;  // one target for a melee weapon
    }
  }
  if (hit.empty()) return;
  std::int64_t points = 0;
  // Only a ManualWeapon carries points; for other weapons the message says 0.
  if (auto melee = std::dynamic_pointer_cast<entities::weapons::ManualWeapon>(weapon)) points = melee->points;
  send_to_server(Json{{"action", "maps.attack_zombie"},
                      {"zombies", hit},
                      {"damage", kwargs.get_int("damage")},
                      {"player", p->name},
                      {"weapon", weapon->name},
                      {"points", points},
                      {"shots", kwargs.get_int("shots")},
                      {"theta", p->theta}});
}

}  // namespace game_client::testing::player_map
