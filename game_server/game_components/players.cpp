/*
 * Runs the life of player records (movement, going down, reviving, timed perk, voice lines) and
 * judges hits on zombies. A killing hit flows from the zombie into the shooter's counters, then
 * out on the topic bus, then into the kill line, which reads those counters. Clock, bus and
 * delayed calls come from the map the record is in; without one, clock and bus fall back to
 * process-wide ones and the timed effects are not scheduled. Going down stamps the time that a
 * later voluntary revive is measured against.
 */
#include "game_server/game_components/players.hpp"

#include <spdlog/spdlog.h>

#include <atomic>
#include <cmath>
#include <string>

#include "game_server/game_components/map.hpp"
#include "game_server/game_components/mate_ai.hpp"
#include "game_server/game_components/zombie_agent.hpp"
#include "game_server/spatial.hpp"
#include "tessal/utils/kwargs.hpp"
#include "tessal/utils/pycompat.hpp"
#include "tessal/utils/topics.hpp"
#include "tessal_core/src/support/log.hpp"

namespace game_server::game_components {
namespace {

// Atomic because the counter is shared by the whole process, while a match's mutex covers only its
// own records. The first serial is 1.
std::uint64_t next_zombie_serial() {
  static std::atomic<std::uint64_t> counter{0};
  return ++counter;
}

const std::shared_ptr<spdlog::logger>& players_log() {
  static const auto logger = tessal_core::log::get("game_components.players");
  return logger;
}

using spatial::position_json;

constexpr double kFullCircle = 360.0;

}  // namespace

// ---- Player -------------------------------------------------------------------

Player::Player(int health, std::string gender)
    : tessal::maps::Player("Entity", {}, {}, true, nullptr, health), base_health(health), gender(std::move(gender)) {
  add_tag("player");
  add_tag("damageable");
}

// Delegates for the tags and base health, so gender keeps its default. The parameters shadow the
// members, hence `this->`.
Player::Player(std::string name, tessal::maps::Position position, int health) : Player(health) {
  this->name = std::move(name);
  this->position = position;
}

// Pending effects hold the record weakly: one that is gone is skipped.
Player::~Player() = default;

// Which wrapper is returned depends on ownership at the time of the call, so a record must already
// be held by a shared pointer to get the weak form.
std::function<void()> Player::guarded(std::function<void(Player&)> effect) {
  std::weak_ptr<tessal::maps::Entity> weak = weak_from_this();
  if (weak.expired()) {
    // Not owned by a shared pointer: the caller keeps it alive while its match does.
    return [this, effect = std::move(effect)] { effect(*this); };
  }
  // The locked pointer lives through the call, so the record cannot be destroyed while its own
  // effect is running.
  return [weak, effect = std::move(effect)] {
    if (auto self = std::static_pointer_cast<Player>(weak.lock())) effect(*self);
  };
}

// The cast gives null both for no map and for a map that is not a match `Map`; callers must handle
// null.
Map* Player::match() const { return dynamic_cast<Map*>(map); }

tessal_core::Clock& Player::clock() const {
  if (auto* m = match()) return m->clock();
  return tessal_core::system_clock();
}

tessal::utils::TopicBus& Player::topic_bus() const {
  if (auto* m = match()) return m->topic_bus();
  return tessal::utils::topics();
}

// For example, -90 is stored as 270 and 725 as 5.
void Player::set_facing_theta(double degrees) {
  if (!std::isfinite(degrees)) return;
  facing_theta_ = tessal::utils::floor_mod(degrees, kFullCircle);
  // floor_mod of a tiny negative value can round up to exactly 360.
  if (facing_theta_ >= kFullCircle) facing_theta_ = 0.0;
}

void Player::initialize_bot_ai(double accuracy) {
  is_bot = true;
  ai = std::make_shared<MateAI>(*this, accuracy);
  players_log()->info("Initialized bot AI for {} with accuracy {:.2f}", name, accuracy);
}

// The owner is compared with the current match before it is dereferenced, since the stored pointer
// may outlive its map. Call this while `map` still points at that match: afterwards the ids are
// dropped without cancelling anything.
void Player::cancel_timers() {
  if (timers_owner_ != nullptr && timers_owner_ == match()) {
    auto& timers = timers_owner_->delayed_calls();
    if (revive_window_end_) timers.cancel(*revive_window_end_);
    if (ironbrew_effect_) timers.cancel(*ironbrew_effect_);
  }
  revive_window_end_.reset();
  ironbrew_effect_.reset();
  is_reviving = false;
}

// Lowers `max_health` to the base but leaves `health` alone, so a caller that wants the two to
// agree must set it afterwards, as `revive` does.
void Player::reset() {
  perk_ironbrw = false;
  perk_revive = false;
  max_health = base_health;
  weapons = {"knife", "m1911"};
  weapon_states = {{"m1911", {8, 80}}};
  weapon_last_fired.clear();
  weapon_reloading_until.clear();
  facing_theta_ = 0.0;
}

std::pair<double, double> Player::get_coords() const { return {position.x, position.z}; }

std::pair<std::string, bool> Player::get_player_status() const {
  // Position (3.9, -2.7) reads "3, -2".
  const auto x = tessal::utils::to_int_saturating(std::trunc(position.x));
  const auto z = tessal::utils::to_int_saturating(std::trunc(position.z));
  return {std::to_string(x) + ", " + std::to_string(z), is_alive};
}

bool Player::move(const std::string& direction) {
  if (!is_alive) return false;
  auto candidate = position;
  if (direction == "up") {
    candidate.z += 1;
  } else if (direction == "down") {
    candidate.z -= 1;
  } else if (direction == "left") {
    candidate.x -= 1;
  } else if (direction == "right") {
    candidate.x += 1;
  }
  auto* m = match();
  if (!m || !m->is_valid_position(candidate)) return false;
  // The map is told of the candidate while `position` still holds the old place. A record no
  // shared pointer owns skips this step but still moves.
  if (auto self = weak_from_this().lock()) {
    m->update_entity_position(self, candidate);
  }
  position = candidate;
  return true;
}

void Player::publish_life(const char* topic) {
  topic_bus().publish(topic, tessal::utils::Kwargs{{"player", name},
                                                   {"location", position_json(position)},
                                                   {"_id", map_id_value(map_id)}});
}

void Player::die() {
  tessal::maps::LivingEntity::die();
  // Counted before the topic goes out, so listeners already see the new total.
  ++downed_times;
  dialog_("revive_down", true);
  publish_life("server.player_killed");
  time_death = clock().monotonic();
}

void Player::revive(bool mandatory) {
  // Exactly 30 s is enough. A refused call returns before any line, timer or state changes.
  if (!mandatory && clock().monotonic() - time_death < kSelfReviveDelay) return;
  dialog_("revive_up", true);
  // The window runs on the match's delayed calls; a record in no match has
  // nothing to time it with and gets no window (it could never close).
  if (auto* m = match()) {
    auto& timers = m->delayed_calls();
    // Without this the earlier window would still fire: after revives at 0 s and 6 s it would
    // clear `is_reviving` at 10 s instead of 16 s.
    if (timers_owner_ == m && revive_window_end_) timers.cancel(*revive_window_end_);
    timers_owner_ = m;
    is_reviving = true;
    revive_window_end_ = timers.call_later(kReviveWindow, "revive window of " + name, guarded([](Player& self) {
      self.revive_window_end_.reset();
      self.is_reviving = false;
      if (auto* match = self.match()) match->check_game_over();
    }));
  }
  is_alive = true;
  remove_tag("dead");
  // Must precede the health assignment: a perk owner's ceiling of 100 first drops to the base, 60
  // by default, and health is then filled to that.
  reset();
  health = max_health;
  // Last: the listeners arm the fresh record with the revive's weapon.
  publish_life("server.player_alive");
}

void Player::enable_ironbrew() {
  auto* m = match();
  if (!m) return;
  auto& timers = m->delayed_calls();
  if (timers_owner_ == m && ironbrew_effect_) timers.cancel(*ironbrew_effect_);
  timers_owner_ = m;
  ironbrew_effect_ = timers.call_later(kIronbrewDelay, "ironbrew of " + name, guarded([](Player& self) {
    self.ironbrew_effect_.reset();
    // `reset` clears the perk flag, so a player who went down and was revived during the wait gets
    // nothing from the old purchase.
    if (!self.is_alive || !self.perk_ironbrw) return;
    self.max_health = kIronbrewHealth;
    // The ceiling is raised first and the heal covers the gap: 45 health is healed by 55.
    if (self.health < self.max_health) self.heal(self.max_health - self.health);
  }));
}

void Player::play_line(const std::string& line, bool mandatory, bool logged) {
  const double now = clock().monotonic();
  // A time of 0.0 means no line was spoken yet. After a line at 100 s, an optional one is refused
  // at 115 s and passes just after. Mandatory lines skip the test but still restart the cooldown
  // for the others.
  if (!(time_of_dialog == 0.0 || now - time_of_dialog > kDialogCooldown || mandatory)) return;
  dialog = line;
  if (logged) players_log()->debug("{}", line);
  time_of_dialog = now;
  topic_bus().publish("server.dialog",
                      tessal::utils::Kwargs{{"player", name}, {"dlg", line}, {"_id", map_id_value(map_id)}});
}

void Player::dialog_(const std::string& line, bool mandatory) { play_line(line, mandatory, true); }

void Player::interactive(const std::string& line, bool mandatory) { play_line(line, mandatory, false); }

void Player::check_dialogs(const std::string& weapon) {
  // Relies on the kill being counted already: the fifth kill speaks, the sixth does not.
  if (killed_zombies % kKillLineEvery != 0) return;
  const double now = clock().monotonic();
  std::string line;
  // A `last_attack` of 0.0 stands for never hit; without that test, a clock still below 15 s would
  // look like a recent hit.
  if (last_attack != 0.0 && now - last_attack < kRecentHitWindow) {
    line = "kill_damaged";
  } else if (weapon == "knife" || weapon == "sword") {
    // Exactly 30 health gives "kill_close".
    line = health > kCloseCallHealth ? "kill_knife" : "kill_close";
  } else {
    line = "kill_headshot";
  }
  dialog_(line);
}

// ---- Zombie -------------------------------------------------------------------

Zombie::Zombie(int health, double vel, std::optional<MapId> _id, Map* _map)
    : tessal::maps::LivingEntity("", {}, {}, true, nullptr, health),
      serial(next_zombie_serial()),
      map_id(std::move(_id)),
      time_speed(vel) {
  map = _map;
  add_tag("enemy");
  add_tag("zombie");
  add_tag("damageable");
}

Zombie::~Zombie() = default;

tessal::utils::TopicBus& Zombie::topic_bus() const {
  if (auto* m = dynamic_cast<Map*>(map)) return m->topic_bus();
  return tessal::utils::topics();
}

// Zero damage is accepted and still published as a hit; only negative values are refused.
HurtResult Zombie::hurt(int damage, Player& player, const std::string& weapon) {
  if (!is_alive || damage < 0) return HurtResult::refused;
  const double dx = player.position.x - position.x;
  const double dz = player.position.z - position.z;
  const double distance = std::sqrt(dx * dx + dz * dz);
  // Written as a negated comparison so that a NaN distance, from a broken position, is refused
  // too. Offsets of 15 and 20 give exactly 25 and pass.
  if (!(distance <= kMaxHitDistance)) {
    players_log()->warn("Possible cheat rejected: Player {} tried to hit zombie {} from distance {:.2f}",
                        player.name, name, distance);
    return HurtResult::refused;
  }
  take_damage(damage);
  // Copied before publishing, so a listener finds record and agent in agreement.
  if (ai) ai->health = health;
  // Null when no shared pointer owns the shooter; the topic then carries a null player, while the
  // counters below are still credited through the reference.
  const auto shooter = player.weak_from_this().lock();
  const auto self = weak_from_this().lock();
  auto publish = [&](bool killed) {
    // The zombie itself, so the relay acts on this very record: the hit has
    // been judged here, once.
    tessal::utils::Kwargs kwargs{
        {"killed", killed}, {"weapon", weapon}, {"_id", map_id ? map_id_json(*map_id) : Json()}};
    kwargs.set("zombie", self);
    if (shooter) {
      kwargs.set("player", shooter);
    } else {
      kwargs.set("player", Json());
    }
    topic_bus().publish("server.zombie_damaged", kwargs);
  };
  if (is_alive) {
    publish(false);
    return HurtResult::hit;
  }
  // Counters go up before the publish and the kill line, as both may depend on the new totals.
  ++player.killed_zombies;
  if (weapon == "knife" || weapon == "sword") {
    ++player.melee_kills;
  } else {
    ++player.gun_kills;
  }
  publish(true);
  player.check_dialogs(weapon);
  return HurtResult::killed;
}

// ---- Agent base ----------------------------------------------------------------

ZombieAgent::ZombieAgent(const std::shared_ptr<Zombie>& entity)
    : health(entity ? entity->health : 0), entity_(entity) {}

}  // namespace game_server::game_components
