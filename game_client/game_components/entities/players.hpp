// The client's record of one player character on a map, and the four
// playable characters.
//
// Every character on the client's current map is a `Player`: the local one
// (the map's `player()`) and the others, whose positions and actions arrive
// only through the server's messages. The server owns positions, damage and
// death: a step is a request ("maps.move_object") and the record moves only
// when the server's echo comes back through the map; health is what the
// server reports.
//
// What a record needs of the map it stands on is the `PlayerWorld`
// interface below (bounds, walkable cells, catalogue, auto-aim, the match
// map's menus). The client's game map implements it next to the engine map;
// a record whose map does not implement it behaves as if it had none.
//
// Clocks: every time here is the injected monotonic clock (timing::now_ms):
// step gates, turning, auto-aim, the running-energy recovery and the facing
// setter alike, so a wall-clock jump changes none of them.
//
// Network: requests go through `send_to_server`, the current session's
// send_data on channel 0, reliable. A turn reports its facing at most once
// per kFacingSendInterval while it runs, then the final facing when it ends,
// and any facing not yet reported before an attack, so the server aims each
// shot along the facing the player hears.
//
// Sounds kept to their end hold their voice handle in a field of the record
// (slide_, beep_, radar_beep_, target_lock_, target_ready_, compass_,
// hurting_, bite_, die_, dialog_, zmb_close_): a new sound of the same kind
// cuts the previous one off, as a replaced handle stops its voice.
//
// Threads: main thread only. Nothing here starts a thread.
//
// Logger: "game_components.entities.players".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "game_client/game_components/entities/weapons/held_weapon.hpp"
#include "game_client/game_components/spatial.hpp"
#include "game_client/input/actions.hpp"
#include "tessal/audio/sound_manager.hpp"
#include "tessal/maps/entities.hpp"
#include "tessal/utils/pycompat.hpp"

namespace game_client::sound {
class GameSoundManager;
}

namespace game_client::game_components::entities {

using spatial::Position3D;
using tessal::audio::SoundChannelPtr;
using tessal::utils::Json;
using WeaponPtr = std::shared_ptr<weapons::HeldWeapon>;

// ---- The session link -----------------------------------------------------

// Sends one game action on channel 0, reliably, through the current session.
// False (and nothing sent) when there is no session.
bool send_to_server(const Json& message);
// Whether the current session is an administrator's (false without one).
bool session_is_admin();
// Tests replace the session with a recorder; an empty function restores it.
struct SessionLink {
  std::function<bool(const Json&)> send;
  std::function<bool()> is_admin;
};
void set_session_link_for_tests(SessionLink link);

// ---- What a player asks of its map ----------------------------------------

// The match map's commands reachable from the player's keys; none takes an
// argument except get_player_info (the player's index 0-3).
enum class MapCommand {
  show_exit_menu,
  send_private_message,
  send_message,
  move_previous_sound_category,
  move_next_sound_category,
  decrease_sound_volume,
  increase_sound_volume,
  copy_message,
  show_debug_menu,
  read_first_item,
  read_last_item,
  read_previous_item,
  read_next_item,
  move_previous_category,
  move_next_category,
  reply_last_message,
  interact,
  ask_player_list,
  get_player_info,
  make_localization_menu,
};

class PlayerWorld {
 public:
  virtual ~PlayerWorld() = default;
  // "map" for a match map, "safe" for the lobby.
  virtual std::string map_type() const = 0;
  // Ground bounds, inclusive; the y pair bounds z.
  virtual int min_x() const = 0;
  virtual int max_x() const = 0;
  virtual int min_y() const = 0;
  virtual int max_y() const = 0;
  // The ground cell (x, z) is walkable: inside an area, clear of walls and closed doors.
  virtual bool check_location(int x, int z) const = 0;
  // The verified manifest's weapon catalogue entry of that weapon, or null.
  virtual const Json* weapon_profile(const std::string& weapon_name) const = 0;
  // Auto-aim request: starts the local player's turn toward the nearest enemy in reach.
  virtual void auto_aiming() = 0;
  // After every change of facing: the fire-ready cue for the new facing.
  virtual void play_combat_ready_cue() = 0;
  // The map's menus, chat and message keys.
  virtual void run_command(MapCommand command, int index = 0) = 0;
  // Where the mystery box stands; (-1, 0, -1) when there is none.
  virtual Position3D box_position() const = 0;
  // The voice schema: the inclusive variant range of a character's line, if any.
  virtual std::optional<std::pair<int, int>> voice_range(const std::string& character,
                                                         const std::string& line) const = 0;
  // Sound-name part of the map's voice lines ("vrl").
  virtual std::string path_name() const = 0;
  // Speaks the facing through the orientation assist.
  virtual void speak_orientation(double theta) = 0;
  // Whether this record is the one this client plays. By default the map's
  // engine player; a match map names its own record, whatever came first.
  virtual bool is_local_record(const tessal::maps::Entity& record) const;
};

// ---- The record -----------------------------------------------------------

class Player : public tessal::maps::Player {
 public:
  static constexpr double MANUAL_TURN_INITIAL_SPEED = 90.0;   // degrees per second
  static constexpr double MANUAL_TURN_MAX_SPEED = 160.0;      // degrees per second
  static constexpr double MANUAL_TURN_ACCELERATION_SECONDS = 0.5;
  static constexpr double AUTO_AIM_TURN_SPEED = 330.0;        // degrees per second
  static constexpr double AUTO_AIM_LOCK_SECONDS = 0.75;
  static constexpr double AUTO_AIM_FIRE_CONE = 25.0;          // degrees either side
  static constexpr double TURN_MARK_INTERVAL = 45.0;          // degrees
  // One turn step never accounts for more than this, however late the frame.
  static constexpr double kTurnStepCapSeconds = 0.1;
  // While a turn runs the server hears the facing at most this often: a
  // message per frame would flood the reliable channel for nothing.
  static constexpr double kFacingSendInterval = 0.1;
  // The turn rumble lasts this long; asking more often only restarts it.
  static constexpr double kTurnRumbleInterval = 0.05;
  static constexpr std::int64_t kWalkIntervalMs = 260;
  static constexpr std::int64_t kSprintBaseMs = 200;
  // Compared in whole milliseconds of the monotonic clock.
  static constexpr std::int64_t kRecoveryMs = 900;
  static constexpr std::int64_t kFaceTimeMs = 250;
  static constexpr std::int64_t kPingIntervalMs = 500;
  // Compass cue: only within this many degrees of a compass point.
  static constexpr double kCompassHalfSector = 22.5;
  // The radar blip always sits this far from the listener's head.
  static constexpr double kRadarDistance = 3.0;
  // A reported health at or below this is death.
  static constexpr int kDeathHealth = 1;
  static constexpr std::size_t kMaxWeapons = 3;

  explicit Player(int health = 60, tessal::maps::Map* map = nullptr, Position3D position = {1.0, 5.0, 1.0},
                  const std::string& gender = "male");
  ~Player() override;

  // ---- Fields (the constructor sets them in this order) ----
  double theta = 0.0;
  int active_step = 0;
  std::string direction = "none";
  std::int64_t time_move = kWalkIntervalMs;
  std::int64_t t = 0;
  bool is_running = false;
  int running_energy = 0;
  int running_acumulator = 0;
  double running_recovery = 0.0;  // monotonic seconds; 0 = never
  bool head_relative = false;
  std::string current_area;
  sound::GameSoundManager* sound_manager = nullptr;
  std::vector<std::string> pain_sound;
  std::string player_name = "halvorsen";
  std::vector<WeaponPtr> weapons;
  int active_weapon = 0;
  bool is_turning = false;
  std::optional<std::string> last_announced_direction;
  std::optional<double> _manual_turn_started_at;
  std::optional<double> _manual_turn_last_updated_at;
  std::optional<double> _auto_aim_target_theta;
  std::optional<double> _auto_aim_last_updated_at;
  std::optional<std::string> _combat_target_name;
  double _combat_target_expires_at = 0.0;
  std::optional<std::string> _combat_ready_target_name;
  bool perk_ironbrew = false;
  bool perk_revive = false;
  std::vector<std::string> steps;
  std::vector<std::string> sprint_steps;
  double face_time = 0.0;  // monotonic seconds; 0 = never
  std::int64_t time_ping = 0;

  // Voice handles kept so that each sound plays to its end.
  SoundChannelPtr slide_, beep_, radar_beep_, target_lock_, target_ready_, compass_;
  SoundChannelPtr hurting_, bite_, die_, dialog_, zmb_close_;

  // ---- The map ----
  // The map as a PlayerWorld, or null.
  PlayerWorld* world() const;
  // This record is its map's player.
  bool is_local() const;
  bool in_match() const;

  // ---- Construction helpers ----
  WeaponPtr get_weapon(const std::string& item_name) const;  // the inventory item of that name, as a weapon
  std::int64_t get_running_vel() const { return kSprintBaseMs + running_energy; }
  void reset();
  WeaponPtr active() const;

  // ---- Input ----
  virtual void input_processor(const input::PlayerInput& inputs);
  // The frame's walking: forward or back, then a side step (one shared
  // gate, so forward wins over strafing).
  void walk_from(const input::PlayerInput& inputs);

  // ---- Walking ----
  virtual void move(const std::string& direction_name);
  // The unit step of a direction name ("up", "down", "left", "right") as
  // (sideways, forward); none for any other name.
  static std::optional<std::pair<int, int>> step_axes(const std::string& direction_name);
  void step();
  void _play_step_sound(const std::string& sound_name);
  Position3D calculate_movement(int a, int b) const;
  bool validate_movement_vector(const Position3D& candidate) const;
  void update() override;
  void recover_energy();

  // ---- Facing ----
  static double _shortest_angle_delta(double current, double target);
  void _set_theta_after_turn(double previous_theta, double next_theta);
  void _advance_manual_turn(double turn_direction);
  void _stop_manual_turn();
  void face_north();
  // Marks the facing for the server and sends it when the throttle allows
  // (or at once with force); the turn rumble is throttled the same way.
  // Virtual: the offline tutorial's player only rumbles (no server to tell).
  virtual void _sync_facing(bool force = false);
  // Sends a facing that the throttle held back; nothing when none is pending.
  void flush_facing();
  bool facing_pending() const { return facing_pending_; }
  void start_auto_aim_turn(double target_theta, const std::optional<std::string>& target_name = std::nullopt);
  void _advance_auto_aim_turn();
  void _cancel_auto_aim_turn(bool clear_combat_lock = true);
  bool has_combat_target_lock(const std::string& target_name) const;
  void set_combat_ready_target(const std::optional<std::string>& target_name);
  void auto_aiming();
  void move_to_angle(double point);
  void update_listener();

  // ---- Health and combat ----
  void hurt(int hp, bool play_pain = true);
  void die() override;
  void finish_revival();
  void use_revival();
  void attack();
  bool manual_weapon() const;
  // Virtual: the offline tutorial reloads locally instead of asking a server.
  virtual void charge();
  void speak_health();
  void speak_coords();

  // ---- Inventory ----
  void change_weapon(int slot);
  void cycle_weapon();
  void speak_ammunition();
  void give_ammo(const std::string& weapon_name);

  // ---- Announcements and voice ----
  void _announce_direction();
  void speak_theta();
  void get_box_location();
  void check_points();
  void check_killed_zombies();
  bool interact() override;
  // The blip toward a target `angle` degrees clockwise from the heading.
  // Virtual: the offline tutorial lets one beep through a second.
  virtual void update_radar(double angle, double distance);
  void ping();
  SoundChannelPtr play_character_sound(const std::string& line, bool mandatory = false);

  // Teardown: cancels every weapon's pending scheduler entries.
  void cancel_pending();

 protected:
  double now_seconds() const;
  sound::GameSoundManager& sounds() const;

 private:
  bool facing_pending_ = false;
  std::optional<double> facing_sent_at_;
  std::optional<double> rumbled_at_;
};

class Halvorsen : public Player {
 public:
  Halvorsen(int health = 60, tessal::maps::Map* map = nullptr, Position3D position = {1.0, 5.0, 1.0},
            const std::string& gender = "male");
};
class Brodie : public Player {
 public:
  Brodie(int health = 60, tessal::maps::Map* map = nullptr, Position3D position = {1.0, 5.0, 1.0},
         const std::string& gender = "male");
};
class Yevgen : public Player {
 public:
  Yevgen(int health = 60, tessal::maps::Map* map = nullptr, Position3D position = {1.0, 5.0, 1.0},
         const std::string& gender = "male");
};
class Kenji : public Player {
 public:
  Kenji(int health = 60, tessal::maps::Map* map = nullptr, Position3D position = {1.0, 5.0, 1.0},
        const std::string& gender = "male");
};

// The character class named by the server ("Halvorsen", ...), or null for an
// unknown name.
std::shared_ptr<Player> create_character(const std::string& class_name, int health, tessal::maps::Map* map,
                                         Position3D position);

}  // namespace game_client::game_components::entities
