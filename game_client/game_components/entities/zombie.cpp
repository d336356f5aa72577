/*
 * Turns sparse position snapshots into a smooth walk and derives the zombie's sounds from it.
 * set_network_position records a glide from the current place to the new one; while the zombie
 * lives, update() advances that glide and passes the ground covered to step_for_distance, which
 * triggers footsteps. A slower tick inside update() handles ambience. Footsteps and voices share
 * one distance gate against the local player and one playback path, play_at_position.
 */
#include "game_client/game_components/entities/zombie.hpp"

#include <algorithm>
#include <cmath>

#include "game_client/game_components/timing.hpp"
#include "tessal/utils/topics.hpp"
#include <spdlog/spdlog.h>

#include "tessal_core/src/support/log.hpp"

namespace game_client::game_components::entities {

namespace {

auto zombie_log() { return tessal_core::log::get("zombie"); }

bool finite(const tessal::maps::Position& p) {
  return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

double ground_distance(const tessal::maps::Position& a, const tessal::maps::Position& b) {
  return std::hypot(a.x - b.x, a.z - b.z);
}

}  // namespace

Zombie::Zombie(std::string name, int health, tessal::maps::Position position, MatchMap* map, double update_interval)
    : tessal::maps::LivingEntity(std::move(name), position, {}, true, nullptr, health),
      game_map(map),
      update_interval(update_interval),
      sound_manager(&sound::get_sound_manager()),
      network_start_position_(position),
      network_target_position_(position) {
  add_tag("zombie");
  add_tag("enemy");
  add_tag("damageable");
}

bool Zombie::set_network_position(const tessal::utils::Json& position) {
  // The size is tested before elements are indexed, and integers pass as well as floats.
  // Finiteness is left to the other overload, which shares refusal_log_, so the suppressed count
  // covers both kinds of refusal.
  if (position.is_array() && position.size() == 3 &&
      std::all_of(position.begin(), position.end(), [](const auto& v) { return v.is_number(); })) {
    return set_network_position(
        tessal::maps::Position{position[0].get<double>(), position[1].get<double>(), position[2].get<double>()});
  }
  std::size_t suppressed = 0;
  if (refusal_log_.allow(world_seconds(), suppressed)) {
    zombie_log()->warn("Ignoring zombie position for {}: not three numbers{}", name,
                       suppressed > 0 ? " (" + std::to_string(suppressed) + " more before)" : std::string());
  }
  return false;
}

bool Zombie::set_network_position(const tessal::maps::Position& position) {
  if (!finite(position)) {
    std::size_t suppressed = 0;
    if (refusal_log_.allow(world_seconds(), suppressed)) {
      zombie_log()->warn(
          "Ignoring zombie position for {}: not finite{}", name,
          suppressed > 0 ? " (" + std::to_string(suppressed) + " more before)" : std::string());
    }
    return false;
  }
  const double now = world_seconds();
  const double previous = network_last_snapshot_at_;
  network_start_position_ = this->position;
  network_target_position_ = position;
  network_transition_started_at_ = now;
  double duration = 0.0;
  if (previous != 0.0) {
    // Snapshots 0.3 s apart give a 0.3 s glide, 2 s apart give 0.5 s, 0.01 s apart give 0.05 s.
    // The lower bound keeps this above zero, so a zero duration is left to mean that no earlier
    // snapshot exists.
    duration = std::max(kMinTransitionSeconds, std::min(ZOMBIE_SNAPSHOT_INTERVAL, now - previous));
  }
  network_transition_duration_ = duration;
  network_last_snapshot_at_ = now;
  received_snapshot_ = true;
  if (duration == 0.0) move_to(position);  // the first snapshot places it, silently
  return true;
}

void Zombie::move_to(const tessal::maps::Position& position) {
  this->position = position;
  if (game_map != nullptr) {
    // The map is told only when a shared_ptr owns the zombie; otherwise lock() yields null and
    // just the field changes.
    if (auto self = weak_from_this().lock()) game_map->update_entity_position(self, position);
  }
}

void Zombie::_update_network_movement() {
  // A zombie that never received a snapshot (the offline tutorial's training
  // zombies) stays where its owner puts it: gliding toward the place it was
  // made at would pull a moved zombie back.
  if (!received_snapshot_) return;
  if (network_transition_duration_ <= 0.0) return;
  const double elapsed = world_seconds() - network_transition_started_at_;
  // Capped at 1 so that a late snapshot cannot carry the zombie past its target. Going from x = 2
  // to x = 4 over 0.5 s, 0.1 s in gives progress 0.2 and x = 2.4.
  const double progress = std::min(1.0, elapsed / network_transition_duration_);
  const auto lerp = [progress](double a, double b) { return a + (b - a) * progress; };
  const tessal::maps::Position next{lerp(network_start_position_.x, network_target_position_.x),
                                    lerp(network_start_position_.y, network_target_position_.y),
                                    lerp(network_start_position_.z, network_target_position_.z)};
  const tessal::maps::Position old = position;
  if (next == old) {
    return;  // resting at the target: no map call, no footstep
  }
  move_to(next);
  step_for_distance(ground_distance(old, next));
}

void Zombie::update() {
  if (!is_alive) return;
  _update_network_movement();
  const std::int64_t current_time = timing::now_ms(world_clock());
  // Zero marks a zombie that has not ticked yet, so its first update runs the logic at once. The
  // interval is in seconds, the clock in milliseconds: 0.5 becomes 500.
  if (last_update_time == 0 ||
      static_cast<double>(current_time - last_update_time) >= update_interval * 1000.0) {
    last_update_time = current_time;
    _update_logic(current_time);
  }
}

void Zombie::hurt(int hp) {
  health -= hp;
  if (health <= 0) die();
}

void Zombie::die() {
  is_alive = false;
  tessal::utils::publish("zombie_died", tessal::utils::Kwargs{{"name", name}});
}

bool Zombie::_is_within_audio_activation_distance() const {
  if (game_map == nullptr) return false;
  const tessal::maps::Entity* player = game_map->local_player();
  if (player == nullptr) return false;
  if (!finite(position) || !finite(player->position)) return false;
  // Height is ignored and the limit itself counts: 12 units off in x and 16 in z is exactly 20,
  // still near enough.
  return ground_distance(position, player->position) <= ZOMBIE_AUDIO_ACTIVATION_DISTANCE;
}

sound::SoundChannelPtr Zombie::play_at_position(const std::string& sound_name) {
  if (sound_manager == nullptr) return nullptr;
  tessal::audio::Play3dOptions options;
  options.max_distance = ZOMBIE_AUDIO_MAX_DISTANCE;
  options.channel_group = std::string(sound::kZombieVoices);
  return sound_manager->play3d(sound_name, {position.x, position.y, position.z}, options,
                               std::string(kZombieSoundGroup));
}

sound::SoundChannelPtr Zombie::play_character_sound(const std::string& stem, int min_variant, int max_variant) {
  if (!_is_within_audio_activation_distance()) return nullptr;
  const auto variant = world_rng().randint(min_variant, max_variant);
  char_play_ = play_at_position("zmb_" + stem + std::to_string(variant));
  return char_play_;
}

void Zombie::step() {
  if (!_is_within_audio_activation_distance() || steps.empty()) return;
  // active_step starts at 0, so with the default list the first footstep is never zmb_step1.
  std::size_t index = world_rng().index(steps.size());
  // Never the same footstep twice in a row (a single footstep repeats).
  while (steps.size() > 1 && index == active_step) index = world_rng().index(steps.size());
  step_ = play_at_position(steps[index]);
  active_step = index;
}

void Zombie::step_for_distance(double distance) {
  // The negated form also turns NaN away, which would otherwise stay in the remainder for good.
  if (!(distance > 0.0)) return;
  // A remainder of 0.7 plus 0.6 walked makes 1.3: one footstep falls due and 0.3 is kept.
  step_distance_remainder += distance;
  if (step_distance_remainder < ZOMBIE_STEP_DISTANCE) return;
  // Whole units collapse into one footstep; only the fraction carries over.
  step_distance_remainder = std::fmod(step_distance_remainder, ZOMBIE_STEP_DISTANCE);
  const double now = world_seconds();
  // A footstep due too early is dropped, not postponed, as its distance is already taken off. The
  // initial minus infinity lets the first one through.
  if (now - last_step_sound_at >= ZOMBIE_MIN_STEP_INTERVAL) {
    step();
    last_step_sound_at = now;
  }
}

void Zombie::sprint() { sprint_sound = play_character_sound("sprint", 1, 9); }

void Zombie::_update_logic(std::int64_t current_time) {
  // The comparison is strict and runs only on logic ticks: with ticks exactly 500 ms apart, 8000
  // ms is not enough and the next try comes at 8500. The timer restarts even if the player is too
  // far away to hear anything.
  if (ambient_sound_timer == 0 || current_time - ambient_sound_timer > kAmbienceIntervalMs) {
    ambient_sound_timer = current_time;
    ambient = play_character_sound("amb", 1, 6);
  }
}

}  // namespace game_client::game_components::entities
