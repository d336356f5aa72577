// The server's player and zombie records.
//
// `Player` is one participant's body in a map (the character of a client or
// of a companion bot): position and health, weapons and ammunition, facing,
// points, perks and the match statistics, with going down, reviving, the
// health perk's delayed effect and the voice lines. `Zombie` holds one
// zombie's data; its agent (zombie_agent.hpp) does everything it does.
// The participant base that channels and bot channels share, whose `player`
// holds the record, is game_server/participant.hpp.
//
// Threads: a record belongs to its match and is touched under the match's
// mutex (handlers, the enemy loop, timers and delayed calls all hold it).
// Delayed effects (the 10 s revive window, the 30 s health perk) are entries
// of the match's delayed calls, not sleeping threads.
//
// Times: `time_death`, `time_of_dialog`, `lifetime` and `last_attack` are
// seconds of the monotonic clock (they only ever measure pauses and
// cooldowns, which a wall-clock jump must not break).
//
// Topics go to the match map's bus (the process-wide bus for a record that
// is in no match map).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "game_server/map_id.hpp"
#include "game_server/participant.hpp"
#include "game_server/utilities/delayed_calls.hpp"
#include "tessal/maps/entities.hpp"

namespace tessal::utils {
class TopicBus;
}
namespace tessal_core {
class Clock;
}

namespace game_server::game_components {

class Map;
class ZombieAgent;

// Rounds of one firearm: in the magazine and in reserve.
struct AmmoState {
  std::int64_t magazine = 0;
  std::int64_t reserve = 0;
  friend bool operator==(const AmmoState&, const AmmoState&) = default;
};

// The agent that plays a companion bot; the enemy loop advances it.
class BotAgent {
 public:
  virtual ~BotAgent() = default;
  virtual void update(double dt) = 0;
};

class Player : public tessal::maps::Player {
 public:
  static constexpr int kDefaultHealth = 60;
  // Cooldown shared by all voice lines (strictly more than this passes).
  static constexpr double kDialogCooldown = 15.0;
  // A revive without `mandatory` needs this long since going down.
  static constexpr double kSelfReviveDelay = 30.0;
  // How long a revived player counts as being revived.
  static constexpr double kReviveWindow = 10.0;
  // The health perk takes effect this long after it was bought, and raises
  // the ceiling (and health) to this.
  static constexpr double kIronbrewDelay = 30.0;
  static constexpr int kIronbrewHealth = 100;
  // A kill line is spoken on every this-many-th kill; within this long after
  // a zombie hit the line is "kill_damaged"; above this health a melee kill
  // is "kill_knife", else "kill_close".
  static constexpr std::int64_t kKillLineEvery = 5;
  static constexpr double kRecentHitWindow = 15.0;
  static constexpr int kCloseCallHealth = 30;

  // A new record as player creation makes it.
  explicit Player(int health = kDefaultHealth, std::string gender = "male");
  // The same record with its nickname and position already set.
  Player(std::string name, tessal::maps::Position position = {1.0, 0.0, 1.0}, int health = kDefaultHealth);
  ~Player() override;

  // ---- Operations ------------------------------------------------------------
  // Turns the record into a companion bot's: `is_bot` and its agent
  // (`MateAI`, with the accuracy) in `ai`.
  void initialize_bot_ai(double accuracy = 0.5);
  // Cancels the record's pending timers (revive window, health perk) while
  // its match is still the one that holds them: a record that leaves its
  // match, or whose match ends, has nothing run on it afterwards.
  void cancel_timers();
  // Loadout and perks back to their start; health, points and statistics stay.
  void reset();
  // (x, z) of the position.
  std::pair<double, double> get_coords() const;
  // ("x, z" with each truncated toward zero, is_alive).
  // (The engine entity's get_status, a health state, keeps its name.)
  std::pair<std::string, bool> get_player_status() const;
  // One grid step "up" (+z), "down", "left" (-x) or "right"; any other text
  // tests the unchanged position. False when down, without a map, or refused.
  bool move(const std::string& direction);
  using tessal::maps::Player::move;

  // Goes down: dead tag, downed_times, "revive_down" (mandatory), publishes
  // "server.player_killed", time_death.
  void die() override;
  // Comes back when mandatory or 30 s after going down: "revive_up"
  // (mandatory), a 10 s revive window (a new revive restarts it; its end runs
  // the match's game-over test), "server.player_alive", alive, reset, full
  // health.
  void revive(bool mandatory = false);
  // Starts the health perk's 30 s wait; at its end an alive owner of the perk
  // gets a ceiling of 100 and full health. Returns at once; a second call
  // restarts the wait.
  void enable_ironbrew();
  // Voice lines, subject to the shared 15 s cooldown unless mandatory.
  void dialog_(const std::string& dialog, bool mandatory = false);
  void interactive(const std::string& dialog, bool mandatory = false);
  // The kill line after a kill counted for this player.
  void check_dialogs(const std::string& weapon);

  // The match map the record is in, or null.
  Map* match() const;

  // Facing in degrees, always in [0, 360): every write is wrapped; a
  // non-finite value is ignored.
  double facing_theta() const { return facing_theta_; }
  void set_facing_theta(double degrees);

  // ---- Fields, in construction order -----------------------------------------
  int base_health;
  std::vector<std::string> weapons{"knife", "m1911"};
  std::map<std::string, AmmoState> weapon_states{{"m1911", {8, 80}}};
  std::map<std::string, double> weapon_last_fired;
  std::map<std::string, double> weapon_reloading_until;
  // The steps the server accepted within the last second: (monotonic time,
  // ground length), oldest first. The speed check sums them.
  std::deque<std::pair<double, double>> recent_steps;
  // When this player's report of each zombie's sprint was last relayed
  // (monotonic seconds), for the relay's once-a-second limit.
  std::map<std::string, double> sprint_relayed_at;
  std::string gender;
  std::string dialog;
  double time_of_dialog = 0.0;
  std::string name_;  // the character, one of the match's player_names
  std::int64_t killed_zombies = 0;
  std::int64_t points = 0;
  std::int64_t ranking_points_earned = 0;
  std::int64_t downed_times = 0;
  std::int64_t revived_others = 0;
  std::int64_t shots_fired = 0;
  std::int64_t shots_hit = 0;
  std::int64_t melee_kills = 0;
  std::int64_t gun_kills = 0;
  std::int64_t doors_opened = 0;
  std::int64_t box_uses = 0;
  double time_death = 0.0;
  double lifetime = 0.0;
  double last_attack = 0.0;
  bool is_reviving = false;
  bool perk_ironbrw = false;
  bool perk_revive = false;
  std::optional<MapId> map_id;
  bool is_bot = false;
  std::shared_ptr<BotAgent> ai;

 private:
  tessal_core::Clock& clock() const;
  tessal::utils::TopicBus& topic_bus() const;
  void play_line(const std::string& dialog, bool mandatory, bool logged);
  void publish_life(const char* topic);
  // A delayed effect that runs only while this record still exists.
  std::function<void()> guarded(std::function<void(Player&)> effect);

  double facing_theta_ = 0.0;
  // The pending end of the revive window and of the health perk's wait, and
  // the match whose delayed calls hold them (compared, never followed).
  std::optional<utilities::DelayedCallId> revive_window_end_;
  std::optional<utilities::DelayedCallId> ironbrew_effect_;
  Map* timers_owner_ = nullptr;
};

// What a hit did: refused (dead zombie, shooter out of reach, bad damage),
// a hit the zombie lived through, or the kill.
enum class HurtResult { refused, hit, killed };

class Zombie : public tessal::maps::LivingEntity {
 public:
  static constexpr double kDefaultVel = 0.8;
  // Farthest a shooter may stand from the zombie it hits, on the ground
  // plane; exactly this far is accepted.
  static constexpr double kMaxHitDistance = 25.0;

  explicit Zombie(int health, double vel = kDefaultVel, std::optional<MapId> _id = std::nullopt,
                  Map* _map = nullptr);
  ~Zombie() override;

  // The players' damage road, and the one place a hit is judged: refused
  // before any damage when the zombie is already dead, when `damage` is
  // negative, or when the shooter stands farther than kMaxHitDistance on the
  // ground plane (warning "Possible cheat rejected: ..."). Otherwise damages
  // the zombie, mirrors its health into the agent, publishes
  // "server.zombie_damaged" with the zombie record itself and, on the kill,
  // credits the shooter (killed_zombies, melee or gun kills, kill line).
  HurtResult hurt(int damage, Player& player, const std::string& weapon);

  std::string type = "zombie";
  // Unique in the process for its whole run: what counts a kill once (an
  // address could come back for a later zombie, a name is only per match).
  const std::uint64_t serial;
  std::optional<MapId> map_id;
  double time_speed;  // sent to clients as "vel"
  bool has_powerup = false;
  std::shared_ptr<ZombieAgent> ai;
  bool powerup_consumed = false;

 private:
  tessal::utils::TopicBus& topic_bus() const;
};

}  // namespace game_server::game_components
