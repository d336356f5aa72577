// The interact key, pick-ups, doors and the power switch.
//
// Interact runs on the main thread (it reads the registry the frame
// changes): after the guards (alive, 0.3 s after a menu, one accepted press
// per 2 s) it uses the box when the player stands at it (or, in a fire sale,
// on a column level with it), otherwise asks for the closed door within reach
// and activates every object within its reach. A pick-up stepped on is
// reported; the server's answer gives the taker its ammunition and removes
// the pick-up elsewhere. Doors open only on the server's broadcast.
#include <cmath>
#include <cstdlib>

#include "game_client/game_components/entities/interactive/door.hpp"
#include "game_client/game_components/entities/interactive/item.hpp"
#include "game_client/game_components/entities/interactive/mistery_box.hpp"
#include "game_client/game_components/entities/interactive/power_switch.hpp"
#include "game_client/game_components/entities/interactive/roles.hpp"
#include "game_client/game_components/maps/play/match_play.hpp"
#include "game_client/game_components/maps/play/play_support.hpp"
#include "game_client/game_components/spatial.hpp"

namespace game_client::game_components::maps::play {

using namespace support;
using entities::interactive::Door;

namespace {

// Wraps a map position in the serialized form that every position sent or logged from here uses,
// so door and pick-up messages share one layout.
Json network_position(const tessal::maps::Position& at) {
  return Json(spatial::serialize_network_position(spatial::Position3D{at.x, at.y, at.z}));
}

}  // namespace

void MatchPlay::interact() {
  auto player = host_.player();
  if (!player || !player->is_alive) return;
  const double t = wall_now();
  if (t - host_.escape_time() < kMenuGuardSeconds) return;
  // Zero means no press has been accepted yet, so the first one is never held back. The bound is
  // inclusive: after a press at 100.0, one at 102.0 is still refused and one at 102.1 passes.
  if (last_box != 0.0 && t - last_box <= kInteractGuardSeconds) return;
  // The press is counted before anything is found in reach, so one that reaches nothing still
  // starts the wait. Presses refused by the returns above leave last_box as it was.
  last_box = t;
  const int px = trunc_int(player->position.x);
  const int pz = trunc_int(player->position.z);
  auto* box = host_.box();
  if (box != nullptr) {
    // Reach is a square, not a circle: both axes are tested separately, so a player 2 off on x and
    // 2 off on z is still near.
    const bool near = std::abs(px - box->position.x) <= kDoorReach && std::abs(pz - box->position.z) <= kDoorReach;
    // With a column step of 50, px of -50, 0 or 150 qualifies however far the box is on x, while
    // 149 does not. The z test stays the same as for a near box.
    const bool sale = firesale && px % kFiresaleColumn == 0 && std::abs(pz - box->position.z) <= kDoorReach;
    if (near || sale) {
      send(Json{{"action", "maps.use_box"}, {"name", player->name}});
      return;
    }
  }
  // The result is not reported back, so the loop below runs whether or not a door was requested;
  // one press can do both.
  open_door();
  const auto interactables = host_.registry().get_entities_by_tag("interactable");
  for (const auto& entity : *interactables) {
    // The box is used only through the request above, so a press out of its reach must not
    // activate it here.
    if (entity.get() == box) continue;
    auto* activatable = dynamic_cast<entities::interactive::Activatable*>(entity.get());
    if (activatable == nullptr) continue;
    const double r = activatable->interaction_radius();
    const double dx = entity->position.x - player->position.x;
    const double dz = entity->position.z - player->position.z;
    const double d2 = dx * dx + dz * dz;
    // Squared distances avoid a root: with r = 3, offsets 2 and 2 give 8 <= 9 and activate. An
    // object with no positive radius answers only when the player stands exactly on it.
    if (d2 == 0.0 || (r > 0.0 && d2 <= r * r)) activatable->activate(host_.match());
  }
}

// Only reports the pick-up and changes nothing locally; ammunition and removal wait for
// receibe_object. An event without an item under "obj" is dropped.
void MatchPlay::take_object(const Kwargs& kwargs) {
  auto item = kwargs.get_object<entities::interactive::Item>("obj");
  if (!item) return;
  send(Json{{"action", "maps.take_object"},
            {"position", network_position(item->position)},
            {"boxed", item->from_box},
            {"weapon", item->weapon},
            {"value", item->number}});
}

// Handles "ammo" and ignores other types. The taker's name decides the path: the local player
// needs a valid "weapon", anybody else's pick-up needs a valid "position", and each is checked
// only on its own path.
void MatchPlay::receibe_object(const std::string& type, const Json& data) {
  if (type != "ammo") return;
  const auto taker = text_of(data, "player");
  if (!taker) {
    warn_malformed("give_ammo", data);
    return;
  }
  auto local = host_.player();
  if (local && *taker == local->name) {
    const auto weapon = text_of(data, "weapon");
    if (!weapon) {
      warn_malformed("give_ammo", data);
      return;
    }
    local->give_ammo(*weapon);
    // The whole message goes on to the host after the ammunition is given. This branch returns
    // without despawning anything.
    host_.weapon_state(data);
    pickup_ = host_.sounds().play("pickup_ammo" + std::to_string(entities::world_rng().randint(1, 3)), 1.0,
                                  std::string("weapons"));
    return;
  }
  const auto at = position_of(data, "position");
  if (!at) {
    warn_malformed("give_ammo", data);
    return;
  }
  // Matches exact x and z, so the server must echo the coordinates unchanged. No match is logged
  // at debug level only and leaves the registry untouched.
  auto pickup = get_pickup_at(at->x, at->z);
  if (!pickup) {
    log()->debug("Object not found");
    return;
  }
  host_.despawn(*pickup);
}

// True on a straight row or column through the player, up to 10 away; `y` is compared with the
// player's z. From (5, 20), the point (12, 20) matches, but (12, 21) does not because neither axis
// is equal.
bool MatchPlay::get_distance(double x, double y) const {
  auto player = host_.player();
  if (!player) return false;
  const double dx = std::abs(trunc_int(player->position.x) - x);
  const double dy = std::abs(trunc_int(player->position.z) - y);
  return (dx <= kRowReach && dy == 0.0) || (dx == 0.0 && dy <= kRowReach);
}

// Requests the first closed door in registry order that is within reach, not the nearest, and
// sends at most one request per call. The door itself is not changed here; door_opened does that.
void MatchPlay::open_door() {
  auto player = host_.player();
  if (!player) return;
  const int px = trunc_int(player->position.x);
  const int pz = trunc_int(player->position.z);
  const auto doors = host_.registry().get_entities_by_tag("door");
  for (const auto& entity : *doors) {
    auto door = std::dynamic_pointer_cast<Door>(entity);
    if (!door || door->is_open) continue;
    if (std::abs(px - door->position.x) > kDoorReach || std::abs(pz - door->position.z) > kDoorReach) continue;
    log()->info("Door request position={} player_position={} vertical={} blocked_now={}",
                network_position(door->position).dump(), network_position(player->position).dump(), door->vertical,
                !door->is_open);
    send(Json{{"action", "open_door"}, {"position", network_position(door->position)}});
    return;
  }
}

// Applies the server's broadcast. Returns the position as received, even when no door matches it,
// and nothing only when the position is malformed. The middle value is neither checked nor used.
std::optional<Json> MatchPlay::door_opened(const Json& data) {
  const auto it = data.is_object() ? data.find("position") : data.end();
  if (!data.is_object() || it == data.end() || !it->is_array() || it->size() != 3 || !(*it)[0].is_number() ||
      !(*it)[2].is_number()) {
    log()->warn("Ignoring door event with invalid position: {}",
                data.is_object() && it != data.end() ? it->dump() : std::string("None"));
    return std::nullopt;
  }
  const double x = (*it)[0].get<double>();
  // Named y, but it holds the third value, the z coordinate on the ground plane.
  const double y = (*it)[2].get<double>();
  const auto doors = host_.registry().get_entities_by_tag("door");
  for (const auto& entity : *doors) {
    auto door = std::dynamic_pointer_cast<Door>(entity);
    if (!door || door->position.x != x || door->position.z != y) continue;
    door->open();
    // Without the tag, open_door and later broadcasts no longer find this door. The registry's
    // cache is marked dirty right after, since the tag lookup has changed.
    door->remove_tag("door");
    host_.registry().mark_cache_dirty();
    // Remembered apart from the entity, with its orientation, for _is_open_door_cell. Being a set,
    // it holds the same doorway once.
    _opened_door_positions.emplace(trunc_int(x), trunc_int(y), door->vertical);
    log()->info("Door collision released position={} vertical={}", it->dump(), door->vertical);
    return *it;
  }
  log()->warn("Door opened event did not match a client door: {}", it->dump());
  return *it;
}

// An opened doorway is a line of seven cells centred on the door, along z when vertical and along
// x otherwise. A vertical door at (10, 20) opens (10, 17) to (10, 23), but not (11, 20).
bool MatchPlay::_is_open_door_cell(int x, int y) const {
  for (const auto& [dx, dz, vertical] : _opened_door_positions) {
    if (vertical && x == dx && std::abs(y - dz) <= kDoorwayHalfWidth) return true;
    if (!vertical && y == dz && std::abs(x - dx) <= kDoorwayHalfWidth) return true;
  }
  return false;
}

// Activates the first real PowerSwitch among the entities tagged "power" and stops; with none,
// nothing happens.
void MatchPlay::power_on() {
  const auto switches = host_.registry().get_entities_by_tag("power");
  for (const auto& entity : *switches) {
    if (auto power = std::dynamic_pointer_cast<entities::interactive::PowerSwitch>(entity)) {
      power->activate_(host_.match());
      return;
    }
  }
}

void MatchPlay::power_required() { speak(tessal::core::i18n::_("You have to turn on the power first."), 1); }

}  // namespace game_client::game_components::maps::play
