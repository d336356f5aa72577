// SafeZone: the lobby scene, where a signed-in player waits between matches.
//
// A small outdoor area with looping ambience and music and random thunder.
// At the menu spot (0, 0) the interact action opens the lobby menu: games
// (create public or private ones, list and join them, join by password), the
// ranking and a request for a new profile name. Between creating or joining a
// game and its start the player waits in a game room that follows arrivals
// and departures; the start hands over to the loading scene and the battle
// map's scene (map_registry).
//
// Files: safezone.cpp (construction, topics, ambience, interaction, the
// lobby menu, leaving), safezone_games.cpp (games menu and game list),
// safezone_room.cpp (game room, game start, chat commands, clear),
// safezone_ranking.cpp (ranking menu), safezone_profile.cpp (profile name).
//
// Construction is two-phase (GameMap::create<SafeZone>): the constructor only
// sets fields; init() runs the lobby's subscribe_events, its empty
// start_scene and then setup_scene, the lobby's own steps. Every way out
// (game start, ban, lost connection, exit, a scene switch) runs clear(),
// which stops the loops and cancels the thunder timer; destruction cancels
// every timer of the map.
//
// Server input is checked: a game without a whole-number or text id, a
// non-text player name, ranking line or definition_id is skipped with a log
// line; a missing list is empty. Ids go back to the server as received.
// Lists the server split at its payload limit ("part"/"parts") are collected
// into one menu (list_parts.hpp).
//
// Passwords never reach a log, a transcript or speech: the password fields
// echo nothing but their masks, and the lobby logs no request it sends.
//
// Main thread only: the menus' callbacks, the topic handlers (the session
// publishes on the main thread) and the thunder (a repeating entry of the
// map's timers on the frame scheduler). Construction never blocks.
//
// Logger: "safezone".
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game_client/data/list_parts.hpp"
#include "game_client/game_components/maps/base/game_map.hpp"
#include "tessal/audio/sound_manager.hpp"
#include "tessal/ui/inputbox.hpp"
#include "tessal/ui/menus.hpp"
#include "tessal_core/src/support/rng.hpp"

namespace game_client::data {

// The thunder is tried this often (seconds); half the tries sound.
inline constexpr double kThunderIntervalSeconds = 45.0;
// A menu closed less than this long ago does not reopen on the same press,
// and a second close within it says nothing (seconds).
inline constexpr double kMenuGuardSeconds = 0.3;
// Wall-clock seconds near 1.7e9 resolve to about 2e-7 s: a difference of
// exactly the guard may read a hair under it, and still counts as the
// guard's full length.
inline constexpr double kGuardTolerance = 1e-6;
// The lobby's ground: 50 by 50 from the origin, where the menu spot is.
inline constexpr int kLobbySize = 50;
// Thunder draws: volume in hundredths and the sound's number.
inline constexpr int kThunderMinVolume = 20, kThunderMaxVolume = 100;
inline constexpr int kThunderSounds = 20;

using game_components::maps::GameMapServices;
using tessal::utils::Json;
using tessal::utils::Kwargs;

class SafeZone : public game_components::maps::GameMap {
 public:
  // `rng` draws the thunder (the process's shared source when null); it must
  // outlive the lobby.
  explicit SafeZone(GameMapServices services = {}, tessal_core::Rng* rng = nullptr);
  ~SafeZone() override;

  void subscribe_events() override;
  void start_scene() override {}
  void setup_scene() override;
  void clear() override;
  // Leaving as the current scene: the topics go, and so do the loops.
  void cleanup() override;
  void interact() override;
  // The local player's interact action reaches interact(); the rest is the
  // map's.
  void run_command(game_components::entities::MapCommand command, int index = 0) override;

  // Lobby menu.
  void open_menu();
  void play_ambience();
  void you_banned();
  // `message`: the server's own words when it said it was shutting down.
  void handles_disconnection(const std::string& message = {});

  // Games menu and list.
  void play();
  void return_back();
  void create_public_game();
  void create_private_game();
  void join_game();
  void join_private_game();
  void _on_set_password(const std::string& pw);
  void _on_join_private_game(const std::string& pw);
  void connect_private_map(const std::string& password);
  void list_games_(const Kwargs& kwargs);
  void connect_map(const tessal::ui::MenuFunction& map_id);

  // Game room.
  void on_map_connected(const Kwargs& kwargs);
  void connect_player(const Kwargs& kwargs);
  void player_left(const Kwargs& kwargs);
  void game_started(const Kwargs& kwargs);
  void game_unavailable();
  void change_host();
  void parse_result(const tessal::ui::MenuFunction& fn);
  void leave_game();
  void send_command(const std::string& msg) override;

  // Ranking and profile name.
  void view_ranking();
  void on_view_ranking(const Kwargs& kwargs);
  void change_profile_name();
  void _submit_profile_name_change(const std::string& value);
  void profile_name_change_requested(const Kwargs& kwargs);
  void profile_name_change_error(const Kwargs& kwargs);

  // State (read by tests).
  tessal::audio::SoundChannelPtr thunder_;
  tessal::audio::SoundChannelPtr gamecancelled_;
  std::shared_ptr<tessal::ui::Menu> menu;
  std::optional<std::vector<tessal::ui::MenuOption>> connected_players;
  // The pending thunder entry of the map's timers.
  std::optional<game_components::sequence::MapTimers::TaskId> timer;
  tessal_core::Rng& rng() const;
  bool cleared() const { return cleared_; }
  bool left() const { return left_; }

 private:
  enum class Room { none, host, joiner };

  void send(tessal::utils::Json message);
  void speak(const std::string& text);
  std::shared_ptr<tessal::ui::Menu> build_menu(const std::vector<tessal::ui::MenuOption>& options,
                                               tessal::ui::MenuFunction escape);
  // The saved menu becomes `built` (or nothing); a saved room stops being one.
  void save_menu(std::shared_ptr<tessal::ui::Menu> built, Room room = Room::none);
  // The option of one lobby entry whose callback runs `action` on this lobby.
  tessal::ui::MenuOption entry(const std::string& text, const std::string& function,
                               void (SafeZone::*action)());
  tessal::ui::MenuOption room_entry(const std::string& text, const std::string& function);
  tessal::ui::MenuAction escape_to(void (SafeZone::*action)());
  std::shared_ptr<tessal::ui::TextInput> text_input(const std::string& prompt, bool password,
                                                    void (SafeZone::*callback)(const std::string&));
  void open_host_room();
  void schedule_thunder();
  // Speaks `text` once, clears, closes the session and goes to the main menu.
  void leave_for_main_menu(const std::string& text);

  tessal_core::Rng* rng_;
  Room room_ = Room::none;
  ListParts games_parts_{"games"};
  ListParts ranking_parts_{"players"};
  bool cleared_ = false;
  bool left_ = false;
};

}  // namespace game_client::data
