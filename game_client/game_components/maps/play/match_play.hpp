// The match map's play: what makes a match playable by ear.
//
// MatchPlay holds the play state of one map (chat history, sound categories,
// power-ups, the death cycle, the game-over transition, the interact guards)
// and its handlers: the local player's attacks and hit tests, the server's
// reports on zombies, the mystery box, rounds, power-ups, deaths and
// revivals, the interact key and pick-ups, chat and private messages, the
// perks, player lists and the administrators' debug menu. The map owns one
// and forwards its topics and keys to it; each group of handlers lives in its
// own file of this folder.
//
// Threads and lifetimes. Everything runs on the main thread. Nothing here
// starts a thread or blocks one: a delay (a body fall, the box chain, a
// power-up's voice line and end, the removal of a box weapon, the exit's
// pause) is an entry of the map's timers (MatchMap::timers), which the map
// cancels when it goes, so nothing runs on a map that is gone. Topics that a
// weapon may publish off the main thread ("player_attack", "low_ammo",
// "out_of_ammo") copy their arguments and post the work to the main-thread
// queue; the posted work checks that its MatchPlay still lives before it
// touches anything. A sound that must end before the next step is watched
// once per frame (sequence::Sequence), never waited for.
//
// Logger: "game_components.maps.base" (the map's own).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "game_client/game_components/maps/play/play_host.hpp"
#include "tessal/utils/kwargs.hpp"
#include "tessal_core/src/net/log_throttle.hpp"

namespace game_client::game_components::entities::interactive {
class Area;
class Item;
}  // namespace game_client::game_components::entities::interactive

namespace game_client::game_components::maps::play {

using tessal::audio::SoundChannelPtr;
using tessal::utils::Kwargs;

// ---- Tuning ----
// A menu key within this many seconds of the last menu opened or closed is ignored.
inline constexpr double kMenuGuardSeconds = 0.3;
// At most one interaction every this many seconds.
inline constexpr double kInteractGuardSeconds = 2.0;
// The melee swing reaches this far beyond the weapon's max_distance.
inline constexpr double kMeleeReachMargin = 2.0;
inline constexpr double kDefaultMeleeCone = 45.0;
// Auto-aim's reach when the player holds no weapon.
inline constexpr double kUnarmedAimRange = 10.0;
// A killed zombie's body falls this long after the kill (uniform, seconds).
inline constexpr double kBodyFallMinSeconds = 0.3;
inline constexpr double kBodyFallMaxSeconds = 0.7;
// The box weapon lies this far along +z from the box.
inline constexpr double kBoxWeaponOffset = 10.0;
// A box weapon nobody took is removed this long after it was placed.
inline constexpr double kBoxWeaponLifetimeSeconds = 7.5;
inline constexpr double kPowerupVoiceDelaySeconds = 3.0;
inline constexpr double kPowerupSeconds = 45.0;
inline constexpr double kGameoverAudioMaxSeconds = 25.0;
// Leaving the match: the pause between the disconnection and the main menu.
inline constexpr double kExitPauseSeconds = 0.5;
// The downed player's countdown cue follows this long after the death time.
inline constexpr double kDeathCountdownSeconds = 20.0;
// A chat category keeps this many lines: a long match must not grow the history without end.
inline constexpr std::size_t kCategoryCapacity = 1000;
// Sound volume steps and bounds, in whole percent so that steps never drift.
inline constexpr int kVolumeStepPercent = 5;
inline constexpr int kVolumeMinPercent = 10;
inline constexpr int kVolumeMaxPercent = 100;
// The reserve a revived player's firearm gets.
inline constexpr std::int64_t kReviveReserve = 80;
// Bites and hits on the shooter's pad.
inline constexpr double kHitRumble[3] = {0.65, 0.8, 0.07};
// A weapon that names no rumble.
inline constexpr double kDefaultRumble[3] = {0.35, 0.55, 0.08};
inline constexpr double kMinRumbleSeconds = 0.04;
// Doors: the request reaches this far on both axes; an opened doorway spans this far.
inline constexpr int kDoorReach = 2;
inline constexpr int kDoorwayHalfWidth = 3;
// The fire sale reaches the box from every x that is a multiple of this.
inline constexpr int kFiresaleColumn = 50;
// get_distance's straight-line reach.
inline constexpr int kRowReach = 10;

struct ChatCategory {
  std::string label;
  std::deque<std::string> messages;
  std::size_t index = 0;
};

struct SoundCategory {
  std::string label;
  std::string group;
};

class MatchPlay {
 public:
  explicit MatchPlay(PlayHost& host);
  ~MatchPlay();
  MatchPlay(const MatchPlay&) = delete;
  MatchPlay& operator=(const MatchPlay&) = delete;

  // ---- Attacks and aim (combat.cpp) ----
  // Listener of "player_attack"; any thread: the work is posted to the main thread.
  void player_attack(const Kwargs& kwargs);
  // The attack itself, on the main thread.
  void attack(const std::shared_ptr<entities::weapons::HeldWeapon>& weapon, std::int64_t damage, bool manual,
              std::int64_t shots);
  // Names of the enemies hit, nearest first, or nothing.
  std::optional<std::vector<std::string>> check_attack_collisions(double max_distance, std::int64_t targets = 1,
                                                                  bool manual_weapon = false,
                                                                  double cone_degrees = kDefaultMeleeCone);
  tessal::maps::EntityPtr _locked_target_in_fire_cone(double max_distance);
  std::shared_ptr<entities::weapons::HeldWeapon> _active_weapon();
  void play_combat_ready_cue();
  void auto_aiming();
  // Another player's shot or swing, at that player ("shoot").
  void shoot_player(const Json& data);
  void zombie_is_attacking(const std::string& zombie, const std::string& player);
  void zombie_sprint(const std::string& zombie);
  // The intro: "teleporter_beam", then "teleporter_cooldown" 750 ms later.
  void start_scene();

  // ---- Zombie events (zombie_events.cpp) ----
  void zombie_damaged(const Json& data);
  void zombie_killed(const Json& data);
  void exec_bodyfall(const tessal::maps::Position& position);
  void zombie_attack(const Json& data);
  void player_sound(const Json& data);
  // Listeners of "low_ammo" / "out_of_ammo"; any thread.
  void low_ammo();
  void out_of_ammo();

  // ---- Mystery box (box_events.cpp) ----
  void weapon_from_box(const Json& data);
  void box_location(const Json& data);
  void block_box();

  // ---- Death, revival, exit (death.cpp) ----
  void die_player(const std::string& player);
  void revive(const Json& data);
  // The per-frame countdown check: once per death, more than 20 s after the death time.
  void check_death_countdown();
  void execute_die();
  void show_exit_menu();
  void _on_exit();
  void dialog(const std::string& msg);

  // ---- Rounds, power-ups, game over (rounds.cpp) ----
  void start_round(const Json& data);
  void finish_round(const Json& data);
  void powerup(const Json& data);
  void stop_instakill();
  void stop_doublepoints();
  void stop_firesale();
  void gameover();
  // Called every frame while the transition is pending.
  void _advance_gameover_transition();
  bool gameover_pending() const { return gameover_pending_; }
  // Runs `task` on the main thread after `seconds`, unless the map is gone.
  void call_later(double seconds, std::function<void()> task);

  // ---- Perks and purchases (perks.cpp) ----
  void get_scores(const Json& data);
  void no_money();
  void perk(const Json& data);
  void enable_perks();
  void weapon_from_wall(const Json& data);

  // ---- Interaction, pick-ups, doors, power (interaction.cpp) ----
  void interact();
  void take_object(const Kwargs& kwargs);
  void receibe_object(const std::string& type, const Json& data);
  bool get_distance(double x, double y) const;
  void open_door();
  std::optional<Json> door_opened(const Json& data);
  bool _is_open_door_cell(int x, int y) const;
  void power_on();
  void power_required();

  // ---- Areas (areas.cpp) ----
  void check_areas(entities::Player& player, const std::vector<entities::interactive::Area*>& areas);

  // ---- Chat and categories (chat.cpp) ----
  void chat(const std::string& msg, bool sound = true, const Json& general_announce = 0,
            const std::string& kind = "chat");
  void map_chat(const std::string& msg);
  void message(const std::string& msg, bool sound = true);
  void read_next_item();
  void read_previous_item();
  void read_first_item();
  void read_last_item();
  void copy_message();
  void move_previous_category();
  void move_next_category();
  void move_previous_sound_category();
  void move_next_sound_category();
  void decrease_sound_volume();
  void increase_sound_volume();
  bool _offline_social_features_disabled();
  void send_command(const std::string& line);
  void send_message();
  void send_map_message();
  void _on_message(const std::string& msg);
  void _on_map_message(const std::string& msg);
  void send_private_message();
  void reply_last_message();
  void _on_private_message(const std::map<std::string, std::string>& fields);
  void _on_reply_message(const std::string& msg);
  void sent_private_message(const Json& data);
  void _on_close_dialog();
  void _on_copy_player(const std::string& player);

  // ---- Players, status, social (social.cpp) ----
  void get_player_info(int number);
  void ask_player_list();
  void player_list(const Json& data);
  void remove_player(const Json& data);
  void player_disconnected(const Json& data);
  // The session lost the server: teardown, the spoken error, then the main menu.
  // `message`: the server's own words when it said it was shutting down.
  void handles_disconnection(const std::string& message = {});
  void mute(const Json& data);
  void unmute(const Json& data);
  void get_health(const Json& data);
  void _players(const Json& data);
  void banned(const Json& data);
  void ask_for_zombie(const std::string& name);
  void is_surrounded();
  void make_localization_menu();

  // ---- Debug menu (debug_menu.cpp) ----
  void show_debug_menu();
  void _debug_give_weapon_menu();
  void _debug_give_perk_menu();
  void _debug_give_points_input();
  void _debug_on_points_entered(const std::string& text);
  void _debug_select_player_menu(const std::string& action, const std::string& target);
  void _debug_execute_command(const std::string& action, const std::string& target, const std::string& player);

  // ---- Lookups ----
  // A registered player by name, letter case ignored.
  std::shared_ptr<entities::Player> get_object(const std::string& name);
  // A registered zombie by its exact name.
  tessal::maps::EntityPtr get_enemy(const std::string& name);
  std::vector<std::shared_ptr<entities::Player>> get_players();
  // The pick-up lying exactly at (x, z).
  tessal::maps::EntityPtr get_pickup_at(double x, double z);

  // ---- State (read by the map and the tests) ----
  std::vector<ChatCategory> chat_categories;
  std::size_t current_category = 0;
  std::vector<SoundCategory> sound_categories;
  std::size_t sound_category = 0;
  std::string last_pm;
  // The chat channel the server gave the local player with its creation (the
  // map sets it); public chat lines are sent on it.
  Json chat_channel = "";
  int current_round = 1;
  bool instakill = false, firesale = false, doublepoints = false, firesale_used = false;
  std::int64_t points = 0, killed_zombies = 0;
  double death_time = 0.0;
  bool executed_death_counter = false;
  double last_box = 0.0;
  std::set<std::tuple<int, int, bool>> _opened_door_positions;

  // Voice handles, one per cue kind: a new cue of a kind cuts off the last.
  SoundChannelPtr chat_, secret_, announce_, map_chat_, message_, common_message_;
  SoundChannelPtr instakill_sound, firesale_sound, doublepoints_sound, instakill_stop_, doublepoints_stop_;
  SoundChannelPtr nomoney_, wpn_pik_, deathloop_, gameover_, revive_sound, disconnected_, pickup_;
  SoundChannelPtr powerup_announce_, round_, hit_, kill_, shot_, intro_, box_sound_, atk_;

 private:
  // Keeps a voice that has no field of its own until it ends (a body fall).
  void keep_voice(SoundChannelPtr voice);
  double wall_now() const;
  double monotonic_now() const;
  void send(const Json& message);
  // Guards the work posted from other threads: it runs only while this lives.
  std::weak_ptr<bool> lifeline() const { return alive_; }
  // A spoken menu as the map's focused widget: the title (spoken, interrupting,
  // the current item, not choosable), then the items; the first Down moves to
  // the first item. No escape action: Escape leaves the menu open.
  void present_menu(const std::string& title, std::vector<std::pair<std::string, std::function<void()>>> items,
                    std::function<void()> escape);
  // Wraps a widget callback so it does nothing once this MatchPlay is gone
  // (a menu item runs its callback after its select sound, a frame later).
  std::function<void()> guarded(std::function<void()> action);
  void place_box_weapon(const Json& data);
  // The debug menu itself, without the opening guard.
  void present_debug_menu();
  void warn_malformed(const std::string& what, const Json& data);
  void apply_player_list(const Json& data, const std::string& key, std::function<void(const Json&)> whole);

  PlayHost& host_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::vector<SoundChannelPtr> voices_;
  bool gameover_pending_ = false;
  double gameover_deadline_ = 0.0;
  // Pieces of a list reply sent in parts: action -> (parts, received pieces).
  std::map<std::string, std::pair<std::int64_t, std::vector<Json>>> list_parts_;
  tessal_core::net::LogThrottle malformed_log_;
};

}  // namespace game_client::game_components::maps::play
