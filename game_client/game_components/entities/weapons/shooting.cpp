/*
 * Runs firearms on the main thread. An accepted use() takes rounds through fire_shot(), and
 * finish_pull() then publishes the attack and reports a low reserve. charge() moves rounds at
 * once, after which a chain of scene steps plays the sounds. Bursts and scenes wait through
 * call_later(), which records their scheduler entries so that cancel() can drop them. `in_use` and
 * `is_charging` mark a pull or reload under way and block a new one, so each path has to clear its
 * own flag.
 */
#include "game_client/game_components/entities/weapons/shooting.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "game_client/game_components/timing.hpp"
#include "game_client/sound.hpp"
#include "game_client/vadavoru.hpp"
#include "tessal/core/game_controller.hpp"
#include "tessal/core/main_thread.hpp"
#include "tessal/utils/topics.hpp"
#include "tessal_core/src/support/log.hpp"

#include <spdlog/spdlog.h>
#include "tessal_core/src/support/rng.hpp"

namespace game_client::game_components::entities::weapons {

namespace {

using tessal::utils::Json;

// Rumble of a local reload (low, high, seconds).
constexpr double kReloadRumble[3] = {0.35, 0.5, 0.12};

// Not owned. While it is null, scheduler() falls back to the living frame scheduler.
tessal::core::FrameScheduler* g_scheduler = nullptr;

const std::shared_ptr<spdlog::logger>& shooting_log() {
  static const auto logger = tessal_core::log::get("game_components.entities.weapons");
  return logger;
}

// A catalogue value for an integer field: a JSON integer, a finite number
// (truncated toward zero) or a text holding a whole number.
std::optional<std::int64_t> catalogue_int(const Json& value) {
  if (value.is_number_integer() || value.is_number_unsigned()) {
    // An unsigned value above INT64_MAX does not fit the signed result and would change its
    // meaning, so it is refused.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
      return std::nullopt;
    }
    return value.get<std::int64_t>();
  }
  if (value.is_number_float()) {
    const double d = value.get<double>();
    if (!std::isfinite(d)) return std::nullopt;
    // 2.9 becomes 2; a finite number beyond the integer range is clamped instead of overflowing.
    return tessal::utils::to_int_saturating(d);
  }
  if (value.is_string()) return tessal::utils::parse_int(value.get<std::string>());
  return std::nullopt;
}

// A catalogue value for a floating field: a finite number or a text holding one.
std::optional<double> catalogue_float(const Json& value) {
  std::optional<double> d;
  if (value.is_number()) d = value.get<double>();
  if (value.is_string()) d = tessal::utils::parse_float(value.get<std::string>());
  // Checked after both conversions, so a text that parses to infinity is refused like a number
  // would be.
  if (!d || !std::isfinite(*d)) return std::nullopt;
  return d;
}

}  // namespace

void set_scheduler(tessal::core::FrameScheduler* scheduler) { g_scheduler = scheduler; }

tessal::core::FrameScheduler* scheduler() {
  return g_scheduler != nullptr ? g_scheduler : tessal::core::living_frame_scheduler();
}

// ---- HeldWeapon (shared by both families) ----------------------------------

void HeldWeapon::trigger_func(std::int64_t shots) {
  // The weapon travels by handle; listeners run here, before the call returns.
  tessal::utils::Kwargs kwargs;
  // lock() gives a null handle for a weapon no shared_ptr owns, where shared_from_this() would
  // throw.
  kwargs.set("weapon", tessal::utils::ObjectPtr(weak_from_this().lock()));
  kwargs.set("damage", calculate_damage());
  kwargs.set("manual", is_manual_weapon);
  kwargs.set("shots", shots);
  tessal::utils::publish("player_attack", kwargs);
}

std::int64_t HeldWeapon::calculate_damage() const {
  // Also covers equal bounds, so the generator is never given an inverted range.
  if (min_damage >= max_damage) return min_damage;
  return tessal_core::default_rng().randint(min_damage, max_damage);
}

// ---- Weapon ----------------------------------------------------------------

Weapon::Weapon() {
  name = "";
  count = 80;
  charged = 0;
  atk = 0;
  max_distance = 8.0;
  path = "m1911";
  min_damage = 30;
  max_damage = 35;
  manual = true;
  is_manual_weapon = false;
  time_to_vibrate = 0.001;
  lmotor = 0.01;
  rmotor = 0.01;
}

Weapon::~Weapon() = default;

void Weapon::use() {
  // Acceptance is one step on the main thread: nothing can slip in between.
  if (charged <= 0 || is_charging) return;
  // Refused pulls leave `atk` alone, so pulling too early does not push the next shot back.
  const std::int64_t now = timing::now_ms();
  if (atk != 0 && now - atk <= fire_interval_ms) return;
  // A burst may outlast the fire interval; this keeps a second one from starting inside it.
  if (in_use) return;
  atk = now;
  in_use = true;
  // With no shots per pull the attack is still published, with 0 shots and no round spent.
  if (shoots <= 0) {
    finish_pull(0);
    return;
  }
  fire_shot(shoots, 0);
}

// Fires one round and queues the next. `remaining` counts down the burst, `fired` counts up to the
// number that is published.
void Weapon::fire_shot(std::int64_t remaining, std::int64_t fired) {
  if (charged <= 0) {
    in_use = false;
    clear();
    return;
  }
  --charged;
  ++fired;
  const std::int64_t variant = tessal_core::default_rng().randint(min_shoot, std::max(min_shoot, max_shoot));
  tessal::audio::PlayOptions options;
  options.local_function = true;
  sound::get_sound_manager().play(path + "_shot" + std::to_string(variant), options, std::string("weapons"));
  --remaining;
  // A single-shot weapon publishes before use() returns, with no pause.
  if (shoots == 1) {
    finish_pull(fired);
    return;
  }
  // Every shot of a burst is followed by its pause, the last one too.
  if (remaining > 0) {
    // Capturing a bare `this` is enough, because call_later() holds the weapon until the entry has
    // run. With three shots and a 70 ms pause, rounds go at about 0, 70 and 140 ms and the attack
    // is published at about 210.
    call_later(movement, [this, remaining, fired] { fire_shot(remaining, fired); });
  } else {
    call_later(movement, [this, fired] { finish_pull(fired); });
  }
}

// `in_use` is released last: a listener of "player_attack" that calls use() from inside the topic
// is refused.
void Weapon::finish_pull(std::int64_t fired) {
  trigger_func(fired);
  clear();
  check_ammo();
  in_use = false;
}

// Looks at the reserve, not the magazine, and repeats its topic after every finished pull while
// the reserve is low.
void Weapon::check_ammo() {
  if (count == 0) {
    tessal::utils::publish("out_of_ammo");
  } else if (count < kLowAmmoReserve) {
    tessal::utils::publish("low_ammo");
  }
}

void Weapon::call_later(std::int64_t period_ms, std::function<void()> function) {
  tessal::core::FrameScheduler* s = scheduler();
  if (s == nullptr) {
    // No game loop (a tool): nothing can wait, so the work happens now.
    function();
    return;
  }
  // Throws if no shared_ptr owns the weapon, so weapons that wait must be created as shared
  // objects.
  auto self = std::static_pointer_cast<Weapon>(shared_from_this());
  // The entry needs its own id, which exists only once the scheduler has returned it; both sides
  // share this cell so it can be filled in afterwards.
  auto id = std::make_shared<std::uint64_t>(0);
  *id = s->call_later(static_cast<double>(period_ms) / 1000.0, [self, id, function = std::move(function)] {
    auto& pending = self->pending_;
    // Removed before the function runs, which may itself queue the next entry.
    pending.erase(std::remove(pending.begin(), pending.end(), *id), pending.end());
    function();
  });
  pending_.push_back(*id);
}

// The flags are reset here because the dropped entries would have done it; otherwise the weapon
// would refuse every later pull or reload. Rounds already fired or loaded stay as they are.
void Weapon::cancel() {
  if (tessal::core::FrameScheduler* s = scheduler()) {
    for (const auto id : pending_) s->cancel(id);
  }
  pending_.clear();
  in_use = false;
  is_charging = false;
}

void Weapon::charge() {
  if (count <= 0 || charged >= bullets_in_chamber || is_charging) return;
  is_charging = true;
  // With 12 of 30 rounds loaded and 10 in reserve, min(10, 18) loads 10, leaving 22 and 0. The
  // rounds count at once, but `is_charging` blocks firing until the scene ends.
  const std::int64_t loaded = std::min(count, bullets_in_chamber - charged);
  charged += loaded;
  count -= loaded;
  vadavoru::rumble(kReloadRumble[0], kReloadRumble[1], kReloadRumble[2]);
  play_charge_scene();
}

// Plays the reload scene alone: no rounds move and there is no rumble. False means a scene is
// already running.
bool Weapon::start_reload_scene() {
  if (is_charging) return false;
  is_charging = true;
  play_charge_scene();
  return true;
}

void Weapon::play_charge_scene() { play_scene_step(0); }

// Plays one sound and goes on to the next after its pause. Running past the last step ends the
// reload.
void Weapon::play_scene_step(std::size_t index) {
  const std::vector<SceneStep> scene = charge_scene();
  if (index >= scene.size()) {
    is_charging = false;
    return;
  }
  charge_ = sound::get_sound_manager().play(charge_prefix() + scene[index].suffix, 1.0, std::string("weapons"));
  // A step without a pause goes straight on, so a final step of 0 ends the reload as its sound
  // starts.
  if (scene[index].pause_ms > 0) {
    call_later(scene[index].pause_ms, [this, index] { play_scene_step(index + 1); });
  } else {
    play_scene_step(index + 1);
  }
}

// Applies a catalogue entry whole or not at all. Missing keys keep the present values.
void Weapon::apply_server_profile(const Json& profile) {
  if (!profile.is_object()) return;
  // Every value is read and checked before any field changes.
  std::int64_t magazine = bullets_in_chamber, reserve = max_ammo, shots = shoots, targets = max_targets;
  std::int64_t low = min_damage, high = max_damage, interval = fire_interval_ms;
  double cone = fire_cone_degrees, reach = max_distance;
  std::string fault;
  auto read_int = [&](const char* key, std::int64_t& out) {
    // After the first fault nothing more is read, so the log names the first one found.
    if (!fault.empty() || !profile.contains(key)) return;
    if (auto v = catalogue_int(profile[key])) {
      out = *v;
    } else {
      fault = std::string(key) + " is not a whole number";
    }
  };
  auto read_float = [&](const char* key, double& out) {
    if (!fault.empty() || !profile.contains(key)) return;
    if (auto v = catalogue_float(profile[key])) {
      out = *v;
    } else {
      fault = std::string(key) + " is not a finite number";
    }
  };
  read_int("magazine", magazine);
  read_int("reserve", reserve);
  read_int("max_shots", shots);
  read_int("max_targets", targets);
  read_float("fire_cone_degrees", cone);
  double interval_seconds = static_cast<double>(fire_interval_ms) / 1000.0;
  bool has_interval = false;
  // Without this key the stored milliseconds are neither range-checked nor passed through seconds
  // and back.
  if (fault.empty() && profile.contains("fire_interval")) {
    has_interval = true;
    read_float("fire_interval", interval_seconds);
  }
  read_int("min_damage", low);
  read_int("max_damage", high);
  read_float("range", reach);
  if (fault.empty()) {
    if (magazine < 1) fault = "magazine below 1";
    else if (reserve < 0) fault = "reserve below 0";
    else if (shots < 1) fault = "max_shots below 1";
    else if (targets < 1) fault = "max_targets below 1";
    else if (low > high) fault = "min_damage above max_damage";
    else if (has_interval && (interval_seconds < 0.0 || interval_seconds > kMaxCatalogueFireIntervalSeconds))
      fault = "fire_interval outside 0-60 s";
  }
  if (!fault.empty()) {
    shooting_log()->warn("Weapon {} keeps its values: catalogue entry refused ({})", name, fault);
    return;
  }
  if (has_interval) {
    // 0.45 seconds becomes 450 ms.
    interval = tessal::utils::to_int_saturating(tessal::utils::round_half_even(interval_seconds * 1000.0));
  }
  // Only limits change; the rounds in the magazine and the reserve stay as they were.
  bullets_in_chamber = magazine;
  max_ammo = reserve;
  shoots = shots;
  max_targets = targets;
  fire_cone_degrees = cone;
  fire_interval_ms = interval;
  min_damage = low;
  max_damage = high;
  max_distance = reach;
}

// ---- Models ----------------------------------------------------------------

M1911::M1911() {
  // The sound path and the reserve of 80 come from the base constructor.
  name = "m1911";
  bullets_in_chamber = 8;
  min_damage = 30;
  max_damage = 35;
  fire_interval_ms = 300;
}
std::vector<Weapon::SceneStep> M1911::charge_scene() const {
  // Firing is blocked for the sum of the pauses, 1400 ms.
  return {{"_charge1", 400}, {"_charge2", 400}, {"_charge3", 300}, {"_charge4", 300}, {"_charge5", 0}};
}

M16::M16() {
  name = "m16";
  path = "m16";
  bullets_in_chamber = 30;
  count = max_ammo = 120;
  min_damage = 20;
  max_damage = 25;
  fire_interval_ms = 450;
  // Three shots with 70 ms pauses take about 210 ms, well inside the 450 ms interval.
  shoots = 3;
  movement = 70;
  max_distance = 11;
  min_shoot = 1;
  max_shoot = 5;
  time_to_vibrate = 0.01;
  lmotor = 0.5;
  rmotor = 0.2;
}
std::vector<Weapon::SceneStep> M16::charge_scene() const { return {{"_charge", 2200}}; }

AK47::AK47() {
  name = "ak47";
  path = "ak47";
  bullets_in_chamber = 30;
  count = max_ammo = 120;
  min_damage = 35;
  max_damage = 45;
  fire_interval_ms = 100;
  movement = 80;
  // The dispatch asks on every frame while attack is held, so `fire_interval_ms` sets the pace.
  manual = false;
  max_distance = 18;
  time_to_vibrate = 0.01;
  lmotor = 0.6;
  rmotor = 0.6;
}
std::vector<Weapon::SceneStep> AK47::charge_scene() const { return {{"_charge", 2300}}; }

CZ75::CZ75() {
  name = "cz75";
  path = "cz75";
  bullets_in_chamber = 15;
  count = max_ammo = 120;
  min_damage = 28;
  max_damage = 35;
  fire_interval_ms = 300;
  movement = 70;
  max_distance = 9;
  time_to_vibrate = 0.1;
  lmotor = 1.0;
  rmotor = 1.0;
}
std::vector<Weapon::SceneStep> CZ75::charge_scene() const {
  return {{"_charge1", 900}, {"_charge2", 900}, {"_charge3", 0}};
}

M14::M14() {
  name = "m14";
  path = "m14";
  bullets_in_chamber = 20;
  count = max_ammo = 80;
  min_damage = 45;
  max_damage = 55;
  fire_interval_ms = 400;
  shoots = 1;
  movement = 80;
  max_distance = 22;
}
std::vector<Weapon::SceneStep> M14::charge_scene() const {
  // Three pauses of 550 ms make 1650 ms.
  return {{"_charge1", 550}, {"_charge2", 550}, {"_charge3", 550}, {"_charge4", 0}};
}

Corvane::Corvane() {
  name = "corvane";
  // Differs from the name: shot sounds are looked up as "corvane72_shot" plus a variant.
  path = "corvane72";
  bullets_in_chamber = 2;
  count = max_ammo = 40;
  min_damage = 80;
  max_damage = 120;
  fire_interval_ms = 1000;
  shoots = 1;
  movement = 100;
  max_distance = 11;
  max_targets = 5;
  fire_cone_degrees = 35.0;
  // Variants start at 0 here, so four shot sounds are in use, 0 to 3.
  min_shoot = 0;
  max_shoot = 3;
  time_to_vibrate = 0.3;
  lmotor = 0.1;
  rmotor = 0.6;
}
std::vector<Weapon::SceneStep> Corvane::charge_scene() const {
  return {{"_charge1", 733}, {"_charge2", 733}, {"_charge3", 0}};
}

}  // namespace game_client::game_components::entities::weapons
