// The player record: construction, the session link, walking, health and
// inventory. Facing lives in players_facing.cpp, the input dispatch and the
// announcements in players_input.cpp.
#include "game_client/game_components/entities/players.hpp"

#include <cmath>
#include <numbers>

#include "game_client/client.hpp"
#include "game_client/game_components/entities/weapons/create_weapon.hpp"
#include "game_client/game_components/entities/weapons/shooting.hpp"
#include "game_client/game_components/timing.hpp"
#include "game_client/sound.hpp"
#include "game_client/vadavoru.hpp"
#include "tessal/core/i18n.hpp"
#include "tessal/core/output.hpp"
#include "tessal/utils/topics.hpp"
#include "tessal_core/src/support/log.hpp"

#include <spdlog/spdlog.h>
#include "tessal_core/src/support/rng.hpp"

namespace game_client::game_components::entities {

namespace {

using tessal::core::i18n::_;
using tessal::utils::round_half_even;

// The static is created on the first call and reused afterwards, so the logger is looked up once,
// when something first logs.
const std::shared_ptr<spdlog::logger>& players_log() {
  static const auto logger = tessal_core::log::get("game_components.entities.players");
  return logger;
}

// One shared slot for the whole process. Both functions start empty, and the two session calls
// below test theirs on every call, so each can be replaced on its own.
SessionLink& link_for_tests() {
  static SessionLink link;
  return link;
}

// Rumble of the local player's own events (low, high, seconds).
constexpr double kHurtRumble[3] = {0.7, 0.55, 0.12};
constexpr double kDeathRumble[3] = {1.0, 0.85, 0.6};
constexpr double kWeaponRumble[3] = {0.25, 0.4, 0.06};

std::string position_text(const Position3D& p) {
  return "(" + tessal::utils::float_repr(p.x) + ", " + tessal::utils::float_repr(p.y) + ", " +
         tessal::utils::float_repr(p.z) + ")";
}

}  // namespace

// ---- Session link ---------------------------------------------------------

bool send_to_server(const Json& message) {
  if (link_for_tests().send) return link_for_tests().send(message);
  const auto session = client::current();
  if (!session) return false;
  session->send_data(0, message, true);
  // True means the message was handed to the session, not that the server accepted or answered it.
  return true;
}

bool session_is_admin() {
  if (link_for_tests().is_admin) return link_for_tests().is_admin();
  const auto session = client::current();
  return session && session->is_admin;
}

void set_session_link_for_tests(SessionLink link) { link_for_tests() = std::move(link); }

// ---- Construction ---------------------------------------------------------

Player::Player(int health, tessal::maps::Map* map, Position3D position, const std::string& gender)
    : tessal::maps::Player("Entity", position, {}, true, map, health) {
  name = "";
  this->map = map;
  sound_manager = &sound::get_sound_manager();
  is_alive = true;
  // Only "male" fills the list, with man_hurt1 to man_hurt4. For any other value it stays empty,
  // and hurt() then plays the bite alone.
  if (gender == "male") {
    for (int i = 1; i <= 4; ++i) pain_sound.push_back("man_hurt" + std::to_string(i));
  }
}

// Weapons are shared pointers and may outlive the record, so their pending work is cancelled here,
// not left to their own destruction.
Player::~Player() { cancel_pending(); }

Halvorsen::Halvorsen(int health, tessal::maps::Map* map, Position3D position, const std::string& gender)
    : Player(health, map, position, gender) {
  player_name = "halvorsen";
}
Brodie::Brodie(int health, tessal::maps::Map* map, Position3D position, const std::string& gender)
    : Player(health, map, position, gender) {
  player_name = "brodie";
}
Yevgen::Yevgen(int health, tessal::maps::Map* map, Position3D position, const std::string& gender)
    : Player(health, map, position, gender) {
  player_name = "yevgen";
}
Kenji::Kenji(int health, tessal::maps::Map* map, Position3D position, const std::string& gender)
    : Player(health, map, position, gender) {
  player_name = "kenji";
}

// The match is exact and case-sensitive. Gender is not passed on, so each character gets the
// constructor's default, "male".
std::shared_ptr<Player> create_character(const std::string& class_name, int health, tessal::maps::Map* map,
                                         Position3D position) {
  if (class_name == "Halvorsen") return std::make_shared<Halvorsen>(health, map, position);
  if (class_name == "Brodie") return std::make_shared<Brodie>(health, map, position);
  if (class_name == "Yevgen") return std::make_shared<Yevgen>(health, map, position);
  if (class_name == "Kenji") return std::make_shared<Kenji>(health, map, position);
  return nullptr;
}

// A cross-cast from the engine map to the interface. It gives null both for a null map and for a
// map that does not implement PlayerWorld, so callers test one result for both cases.
PlayerWorld* Player::world() const { return dynamic_cast<PlayerWorld*>(map); }

bool Player::is_local() const {
  if (map == nullptr) return false;
  if (const PlayerWorld* w = world()) return w->is_local_record(*this);
  return map->player().get() == this;
}

// Casts back from the interface to the engine map and compares addresses, so two records with the
// same name are never confused.
bool PlayerWorld::is_local_record(const tessal::maps::Entity& record) const {
  const auto* map = dynamic_cast<const tessal::maps::Map*>(this);
  return map != nullptr && map->player().get() == &record;
}

bool Player::in_match() const {
  const PlayerWorld* w = world();
  return w != nullptr && w->map_type() == "map";
}

double Player::now_seconds() const { return static_cast<double>(timing::now_ms()) / 1000.0; }

sound::GameSoundManager& Player::sounds() const { return *sound_manager; }

WeaponPtr Player::get_weapon(const std::string& item_name) const {
  for (const auto& w : weapons) {
    if (w && w->name == item_name) return w;
  }
  return nullptr;
}

// Drops the perks only; weapons, ammunition and running energy stay as they are.
void Player::reset() {
  perk_revive = false;
  perk_ironbrew = false;
}

// active_weapon is a public field and may point past the list, so the range is checked on each
// call. A slot may also hold null, so callers must test the result either way.
WeaponPtr Player::active() const {
  if (active_weapon < 0 || static_cast<std::size_t>(active_weapon) >= weapons.size()) return nullptr;
  return weapons[static_cast<std::size_t>(active_weapon)];
}

void Player::cancel_pending() {
  for (const auto& w : weapons) {
    if (w) w->cancel();
  }
}

// ---- Walking --------------------------------------------------------------

std::optional<std::pair<int, int>> Player::step_axes(const std::string& direction_name) {
  if (direction_name == "up") return std::pair{0, 1};
  if (direction_name == "down") return std::pair{0, -1};
  if (direction_name == "left") return std::pair{-1, 0};
  if (direction_name == "right") return std::pair{1, 0};
  return std::nullopt;
}

// Asks for one step and leaves position alone. The gate, the turn of direction and the cell check
// all run here before anything is sent.
void Player::move(const std::string& direction_name) {
  if (!is_alive) return;
  const std::int64_t now = timing::now_ms();
  // A t of 0 means no step yet, so the first one passes at once. The comparison is strict: with
  // time_move 260 and a step at 1000, the next passes at 1261, not at 1260.
  if (t != 0 && now - t <= time_move) return;
  // The gate is taken before the checks below, so a step into a wall also costs the full interval
  // and, while running, counts towards fatigue.
  t = now;
  if (is_running) ++running_acumulator;
  // The slide marks a change of direction only; repeated steps the same way do not play it.
  if (direction_name != direction) {
    slide_ = sounds().play("slide", 1.0, std::string("environment"));
  }
  direction = direction_name;
  const auto axes = step_axes(direction_name);
  if (!axes) return;
  const auto [a, b] = *axes;
  const Position3D candidate = calculate_movement(a, b);
  const bool valid = validate_movement_vector(candidate);
  players_log()->debug("Player move direction={} position={} candidate={} valid={}", direction_name,
                       position_text(position), position_text(candidate), valid ? "True" : "False");
  if (!valid) return;
  const auto net = spatial::serialize_network_position(candidate);
  send_to_server(Json{{"action", "maps.move_object"}, {"position", Json::array({net[0], net[1], net[2]})}});
}

// Picks a random variant that differs from the last one and remembers its index in active_step.
// That index is shared by the walking and sprint lists.
void Player::step() {
  const std::vector<std::string> list = is_running ? sprint_steps : steps;
  if (list.empty()) return;
  // The variant played last is avoided; a one-variant list has nothing else
  // to offer, so it plays that one (a redraw could never end).
  std::size_t index = 0;
  if (list.size() > 1) {
    // The remembered index may lie outside this list after a switch between walking and sprinting,
    // or be negative, which the cast turns into a huge value. Both cases fall to the plain draw
    // below.
    const std::size_t avoid = static_cast<std::size_t>(active_step);
    if (avoid < list.size()) {
      // Draws from one variant fewer and shifts past the avoided one, which keeps the odds even
      // without redrawing. With four variants and avoid 1, draws 0, 1, 2 become 0, 2, 3.
      index = tessal_core::default_rng().index(list.size() - 1);
      if (index >= avoid) ++index;
    } else {
      index = tessal_core::default_rng().index(list.size());
    }
  }
  _play_step_sound(list[index]);
  active_step = static_cast<int>(index);
}

// The local player's steps play without a position; anyone else's are placed at that record's
// position.
void Player::_play_step_sound(const std::string& sound_name) {
  if (is_local()) {
    tessal::audio::PlayOptions options;
    options.local_function = true;
    sounds().play(sound_name, options, std::string("players"));
    return;
  }
  tessal::audio::Play3dOptions options;
  options.local_function = true;
  sounds().play3d(sound_name, {position.x, position.y, position.z}, options, std::string("players"));
}

// Rotates the (sideways, forward) step by theta and rounds to whole cells. Forward at theta 0 adds
// 1 to z, at 90 adds 1 to x. At 45 both offsets are about 0.707, so (10, 10) becomes (11, 11), a
// diagonal step.
Position3D Player::calculate_movement(int a, int b) const {
  const double r = theta * std::numbers::pi / 180.0;
  const double dx = b * std::sin(r) + a * std::cos(r);
  const double dz = b * std::cos(r) - a * std::sin(r);
  return {round_half_even(position.x + dx), position.y, round_half_even(position.z + dz)};
}

bool Player::validate_movement_vector(const Position3D& candidate) const {
  const PlayerWorld* w = world();
  if (w == nullptr) return false;
  const double tx = std::trunc(candidate.x);
  const double tz = std::trunc(candidate.z);
  // This must come before the range tests: every comparison with NaN is false, so NaN would pass
  // them and reach the integer casts, where the conversion is undefined. The range tests in turn
  // guarantee that the casts fit.
  if (!std::isfinite(tx) || !std::isfinite(tz)) return false;
  if (tx < w->min_x() || tx > w->max_x()) return false;
  if (tz < w->min_y() || tz > w->max_y()) return false;
  return w->check_location(static_cast<int>(tx), static_cast<int>(tz));
}

// Every two counted running steps add one point of running_energy, which get_running_vel() adds to
// its base: 30 points turn 200 ms into 230. So a higher value means a more tired, slower runner.
void Player::update() {
  if (running_acumulator >= 2 && !perk_ironbrew) {
    ++running_energy;
    running_acumulator = 0;
  }
  if (!is_running) recover_energy();
}

// Takes off at most one point per kRecoveryMs, and the first one at once, since running_recovery 0
// means never. An odd running step still waiting in the accumulator is forgotten with it.
void Player::recover_energy() {
  if (running_energy <= 0 || perk_ironbrew) return;
  const std::int64_t now = timing::now_ms();
  // The stored seconds are rounded back to whole milliseconds, so 12.345 compares as 12345 and
  // floating-point error cannot shift the interval.
  if (running_recovery == 0.0 || now - std::llround(running_recovery * 1000.0) >= kRecoveryMs) {
    running_recovery = static_cast<double>(now) / 1000.0;
    running_acumulator = 0;
    --running_energy;
  }
}

// ---- Health and combat ----------------------------------------------------

void Player::hurt(int hp, bool play_pain) {
  // hp is the new health, not the damage taken: hurt(40) leaves the player at 40. With
  // kDeathHealth at 1, hurt(2) is survived and hurt(1) goes to die(), which skips the pain sounds
  // and hurt rumble.
  health = hp;
  if (health <= kDeathHealth) {
    die();
    return;
  }
  // Comes before the play_pain test, so a silent hit is still felt.
  if (is_local()) vadavoru::rumble(kHurtRumble[0], kHurtRumble[1], kHurtRumble[2]);
  if (!play_pain) return;
  const bool local = is_local();
  auto play_kind = [&](const std::string& sound_name, const char* group) {
    if (local) return sounds().play(sound_name, 1.0, std::string(group));
    tessal::audio::Play3dOptions options;
    options.head_relative = head_relative;
    return sounds().play3d(sound_name, {position.x, position.y, position.z}, options, std::string(group));
  };
  if (!pain_sound.empty()) {
    hurting_ = play_kind(pain_sound[tessal_core::default_rng().index(pain_sound.size())], "players");
  }
  // Kept in a different handle from the pain cry, so the two can sound together.
  bite_ = play_kind("bite", "zombies");
}

// Runs for any record, so the death sound plays without a position for other players too; only the
// rumble is limited to the local one.
void Player::die() {
  tessal::audio::PlayOptions options;
  options.channel_group = "ui";
  die_ = sounds().play("death", options, std::nullopt);
  // Cleared before the "die" topic is published, so a subscriber that looks at this record already
  // finds it dead.
  is_alive = false;
  if (is_local()) vadavoru::rumble(kDeathRumble[0], kDeathRumble[1], kDeathRumble[2]);
  tessal::utils::publish("die", {{"player", name}});
}

void Player::finish_revival() {
  health = max_health;
  is_alive = true;
  reset();
}

// A living player may always ask; a dead one only while holding perk_revive. Nothing changes here:
// health, life and perks are set in finish_revival().
void Player::use_revival() {
  if (!is_alive && !perk_revive) return;
  send_to_server(Json{{"action", "maps.revive"}, {"player", name}});
}

void Player::attack() {
  if (!is_alive) return;
  const WeaponPtr weapon = active();
  if (!weapon) return;
  // The server aims a shot along the last facing it heard: report a facing
  // the turn throttle still holds back before the shot goes out.
  flush_facing();
  weapon->use();
}

bool Player::manual_weapon() const {
  const WeaponPtr weapon = active();
  return weapon ? weapon->manual : false;
}

// Only sends the request, naming the weapon; the ammunition counts are not touched here.
void Player::charge() {
  if (!is_alive) return;
  const WeaponPtr weapon = active();
  if (!weapon || !weapon->has_charge()) return;
  send_to_server(Json{{"action", "maps.reload_weapon"}, {"weapon", weapon->name}});
}

void Player::speak_health() {
  if (!is_alive) return;
  send_to_server(Json{{"action", "maps.ask_health"}, {"player", name}});
}

void Player::speak_coords() {
  using tessal::utils::float_repr;
  tessal::core::output::speak(float_repr(position.x) + ", " + float_repr(position.z) + ".", 0);
}

// ---- Inventory ------------------------------------------------------------

void Player::change_weapon(int slot) {
  if (!is_alive) return;
  active_weapon = slot;
  if (slot < 0 || static_cast<std::size_t>(slot) >= weapons.size() || !weapons[static_cast<std::size_t>(slot)]) {
    tessal::core::output::speak(_("Empty"), 1);
    // An empty slot does not keep the previous weapon: selection falls back to slot 0. With two
    // weapons, change_weapon(2) says "Empty" and leaves slot 0 active.
    active_weapon = 0;
    return;
  }
  tessal::core::output::speak(weapons[static_cast<std::size_t>(slot)]->name, 1);
  vadavoru::rumble(kWeaponRumble[0], kWeaponRumble[1], kWeaponRumble[2]);
}

// Wraps round at the end: with three weapons, slot 2 leads to 3 % 3 = 0. The empty test above the
// division also keeps it from dividing by zero.
void Player::cycle_weapon() {
  if (!is_alive || weapons.empty()) return;
  change_weapon(static_cast<int>((static_cast<std::size_t>(active_weapon) + 1) % weapons.size()));
}

void Player::speak_ammunition() {
  if (!is_alive) return;
  if (weapons.empty()) {
    tessal::core::output::speak(_("No weapon"), 1);
    return;
  }
  const WeaponPtr weapon = active();
  if (!weapon) return;
  // Speaks one total, the reserve plus what is loaded: 30 and 8 are read as 38.
  tessal::core::output::speak(std::to_string(weapon->count + weapon->charged), 1);
}

// An owned firearm only has its reserve refilled, leaving the loaded rounds alone, and an owned
// melee weapon is left unchanged. Otherwise a new weapon is created and given a slot.
void Player::give_ammo(const std::string& weapon_name) {
  if (const WeaponPtr owned = get_weapon(weapon_name)) {
    if (auto firearm = std::dynamic_pointer_cast<weapons::Weapon>(owned)) firearm->count = firearm->max_ammo;
    return;
  }
  WeaponPtr weapon = weapons::create_weapon(weapon_name);
  if (!weapon) {
    players_log()->error("Error: Weapon {} does not exist on weapons module", weapon_name);
    return;
  }
  // The profile is applied before the counts are filled, so the fill below reads the limits as
  // they stand after it.
  if (const PlayerWorld* w = world()) {
    if (const Json* profile = w->weapon_profile(weapon_name)) weapon->apply_server_profile(*profile);
  }
  if (!weapon->is_firearm()) {
    // Slot 0 is the melee slot; a record without weapons gets it as its first.
    if (weapons.empty()) {
      weapons.push_back(weapon);
    } else {
      // Once replaced, the old weapon is out of reach of cancel_pending(), so its pending work has
      // to be cancelled now.
      if (weapons[0]) weapons[0]->cancel();
      weapons[0] = weapon;
    }
    return;
  }
  if (auto firearm = std::dynamic_pointer_cast<weapons::Weapon>(weapon)) {
    firearm->count = firearm->max_ammo;
    firearm->charged = firearm->bullets_in_chamber;
  }
  if (weapons.size() < kMaxWeapons) {
    weapons.push_back(weapon);
    return;
  }
  // With the inventory full, the new firearm replaces the active one. If the melee slot 0 is
  // active, slot 2 is given up instead, so a firearm never pushes out the melee weapon here.
  const std::size_t slot = active_weapon == 0 ? 2 : static_cast<std::size_t>(active_weapon);
  // An active_weapon outside the list, including a negative one made huge by the cast, ends here
  // and the new weapon is dropped.
  if (slot >= weapons.size()) return;
  if (weapons[slot]) weapons[slot]->cancel();
  weapons[slot] = weapon;
}

}  // namespace game_client::game_components::entities
