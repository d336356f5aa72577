// TutorialMap: the offline training room. A 30 by 30 game map in which a new
// player works through fifteen fixed steps: each is a spoken instruction that
// names the player's current controls and a three-item menu; Continue starts
// the step's exercise in the room; when its goal is met "Well done!" is said
// and the next instruction follows two seconds later.
//
// It reuses everything the match map does (areas, listener, spatial sound,
// the local player, per-frame input, routing events to a focused menu, the
// radar, auto-aim and the aim check) but needs no server: it listens to one
// topic only ("player_attack", the player's own weapons), resolves hits on
// the training zombies itself through the map's own damage and kill
// handlers, moves its chasing zombie itself, and its player acts locally.
// The fixed knowledge (steps, set-ups, timings, the chase timeline) lives in
// tutorial_steps; this class turns it into entity and sound calls.
//
// Threads: everything runs on the main thread. The weapons decide and
// publish "player_attack" there (their later sounds are frame-scheduler
// entries), so a hit is resolved between frames, never beside one, and the
// completion test of the next frame sees it whole.
//
// Leaving (Exit tutorial, Finish tutorial, Escape in a step menu, Yes in the
// exit confirmation) clears the room, cancels the weapons' pending entries
// (a reload scene in flight), drops the subscription and switches to the
// main menu. The map's own timers (a body fall) go with the map; menu
// callbacks hold only a weak lifeline, so nothing of the tutorial runs later.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game_client/game_components/entities/weapons/manual.hpp"
#include "game_client/game_components/entities/weapons/shooting.hpp"
#include "game_client/game_components/entities/zombie.hpp"
#include "game_client/game_components/maps/base/game_map.hpp"
#include "game_client/game_components/maps/tutorial/tutorial_player.hpp"
#include "game_client/game_components/maps/tutorial/tutorial_steps.hpp"

namespace game_client::game_components::maps::tutorial {

class TutorialMap : public GameMap {
 public:
  // The room's ambience and the background music, at these volumes.
  static constexpr double kAmbienceVolume = 0.12;
  static constexpr double kMusicVolume = 0.25;
  // The exit confirmation does not reopen within this many seconds.
  static constexpr double kExitMenuGuardSeconds = 0.3;

  explicit TutorialMap(GameMapServices services = {});
  ~TutorialMap() override;

  // ---- The step sequence ----
  std::string_view step() const { return STEPS[step_index]; }
  std::string _step_text() const;
  std::string _control_hint() const;
  void _show_step();
  void _continue();
  void _next_step();
  void _complete_step();

  // ---- Exercises ----
  void _prepare_step();
  void _clear_training_zombies();
  std::shared_ptr<entities::Zombie> _spawn_training_zombie(double x, double z);
  void _update_idle_zombies(double now);
  void _update_chaser(double now);

  // ---- Overrides of the game map ----
  void subscribe_events() override;
  void start_scene() override {}
  void is_surrounded() override {}
  void setup_scene() override;
  void update() override;
  void player_attack(const Kwargs& kwargs) override;
  void _on_exit(const Json& value = nullptr) override;
  // Only the exit confirmation is reachable from the tutorial player's keys.
  void run_command(entities::MapCommand command, int index = 0) override;
  void show_exit_menu();

  // ---- Fields ----
  std::shared_ptr<TutorialPlayer> tutorial_player;
  std::shared_ptr<entities::weapons::ManualWeapon> knife;
  std::shared_ptr<entities::weapons::M1911> pistol;
  std::vector<std::shared_ptr<entities::Zombie>> training_zombies;
  std::map<std::string, double> _idle_step_due;
  std::shared_ptr<entities::Zombie> chaser;
  Chase chase;
  std::size_t step_index = 0;
  bool practicing = false;
  double next_dialog_at = 0.0;
  double start_theta = 0.0;
  std::optional<std::int64_t> start_ammo;
  bool left = false;
  // Rumble requests of the attacks (vadavoru::rumble unless a test records them).
  std::function<void(double, double, double)> rumble;
  // Voices kept to their end.
  sound::SoundChannelPtr accept_, strike_voice_;

 private:
  // The frame's input snapshot, copied (a key release later in the frame
  // replaces the manager's); null when there is none.
  std::optional<input::PlayerInput> frame_input() const;
  bool step_completed(const input::PlayerInput* inputs) const;
  // A menu of the instruction (or question) and items, focused; Escape runs `escape`.
  void present(const std::string& text, std::vector<std::pair<std::string, std::function<void()>>> items,
               std::function<void()> escape);
  // Runs `action` only while this map lives (a menu item answers after its select pause).
  std::function<void()> guarded(std::function<void()> action);

  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace game_client::game_components::maps::tutorial
