// GameMap: the scene the player stands in during a match, and the base of
// every in-game map of the client (the lobby, the battle map, the tutorial).
//
// It is an engine 2D map (walls, doors, acoustic segments, audio zones,
// paths) and a scene in one. The engine map's entity list with its tag index
// is the only registry: players ("player"), zombies ("enemy"), interactive
// objects ("interactable"), windows ("static") and pick-ups ("pickup") are
// found by tag, never kept in lists of the map's own.
//
// Two-phase construction. The constructor only sets fields; the factory
// (create_map) then calls init(), which subscribes the server topics
// (subscribe_events, overridable), starts the introduction (start_scene,
// overridable), clears held keys and runs the subclass's own steps
// (setup_scene). So a subclass's overrides apply, and no topic can reach a
// half-built object.
//
// Threads. The registry, the focused widget, the fields and the sound
// handles belong to the main thread (the thread that built the map). A topic
// published on another thread (a weapon's worker) is not handled there: its
// arguments are copied and the call is posted to the main thread, where it
// runs only while the map lives and is still wired.
//
// Lifetimes. The map owns its timers (MapTimers): destroying the map cancels
// every entry of the map and of its objects. clear() silences and empties the
// map and cancels nothing. A map destroyed while still bound as the sound
// manager's acoustic map (a switch or an exit without clear) unbinds itself,
// never a newer map's binding, and its objects' voices stop with it.
//
// Files: construction and registry (game_map.cpp), focus (game_map_focus.cpp),
// the frame (game_map_update.cpp), the manifest (game_map_manifest.cpp),
// areas and walkable cells (game_map_areas.cpp), topic wiring
// (game_map_wiring.cpp), server objects (game_map_objects.cpp), acoustics
// and paths (game_map_acoustics.cpp), teardown (game_map_clear.cpp). The play
// handlers (chat, doors, power, perks, combat cues, debug menu) live in the
// play files; their state is the PlayState of game_map_play_state.hpp.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "game_client/game_components/entities/interactive/match_map.hpp"
#include "game_client/game_components/entities/players.hpp"
#include "game_client/game_components/sequence.hpp"
#include "game_client/sound.hpp"
#include "tessal/core/game.hpp"
#include "tessal/core/main_thread.hpp"
#include "tessal/maps/map2d.hpp"
#include "tessal/utils/kwargs.hpp"
#include "tessal/utils/topics.hpp"

#include <spdlog/logger.h>

namespace tessal::audio {
class AcousticMap;
}

namespace game_client::game_components::entities {
class Zombie;
namespace interactive {
class Area;
class MysteryBox;
class PlayerPerks;
}  // namespace interactive
namespace static_entities {
class Window;
}
}  // namespace game_client::game_components::entities

namespace game_client::game_components::maps {

using tessal::utils::Json;
using tessal::utils::Kwargs;
using Position3D = tessal::maps::Position;

// The play state of the map (chat history, power-up flags, debug menu, ...):
// defined by the play files in game_map_play_state.hpp.
struct PlayState;

// What a map needs besides its bounds; tests replace them. Null members take
// the process's own: the client sound manager, the living controller's frame
// scheduler, the world clock, the process-wide topic bus, and the living
// controller's main-thread queue.
struct GameMapServices {
  sound::GameSoundManager* sound_manager = nullptr;
  tessal::core::FrameScheduler* scheduler = nullptr;
  tessal_core::Clock* clock = nullptr;
  tessal::utils::TopicBus* bus = nullptr;
  // Posts work to the main thread (from any thread); false when dropped.
  std::function<bool(std::function<void()>)> post_to_main;
  // Build the native map geometry (false: the map runs without one).
  bool with_native_map = true;
};

class GameMap;

// One row of the wiring table: a topic and the map's handler for it.
struct TopicWiring {
  const char* topic;
  void (GameMap::*handler)(const Kwargs& kwargs);
};

class GameMap : public tessal::maps::Map2D,
                public entities::MatchMap,
                public entities::PlayerWorld {
 public:
  // The longest time the game-over transition waits for its music.
  static constexpr double GAMEOVER_AUDIO_MAX_SECONDS = 25.0;
  // Radar reach and surround distance, ground units.
  static constexpr double kRadarRange = 20.0;
  static constexpr double kSurroundRange = 10.0;
  // The player lies down this long before the death countdown starts.
  static constexpr double kDeathCountdownSeconds = 20.0;
  // A frame slower than this counts as slow in the performance report.
  static constexpr double kSlowFrameSeconds = 1.0 / 30.0;
  // Performance reports are at least this far apart.
  static constexpr double kPerformanceReportSeconds = 1.0;
  // The input debug line is written at most this often.
  static constexpr double kInputLogIntervalSeconds = 2.0;
  // Longest chat-box message of the zombie debug dump; longer dumps go in pieces.
  static constexpr std::size_t kDebugDumpPieceChars = 500;
  // Window acoustics: segments within this reach of a window may belong to it,
  // and faces this far beyond the nearest belong to the same wall.
  static constexpr double kWindowSearchRadius = 3.0;
  static constexpr double kWindowFaceTolerance = 1.1;
  // The number of wired topics.
  static constexpr std::size_t kWiredTopics = 49;

  GameMap(int min_x = 0, int min_y = 0, int max_x = 300, int max_y = 200, GameMapServices services = {});
  ~GameMap() override;

  // ---- Two-phase construction -------------------------------------------
  // Builds a map and runs its init(); the only way scenes are made.
  template <class MapT, class... Args>
  static std::shared_ptr<MapT> create(Args&&... args) {
    auto map = std::make_shared<MapT>(std::forward<Args>(args)...);
    map->init();
    return map;
  }
  // Subscribes the topics, starts the introduction, clears held keys, then
  // runs the subclass's own steps. Called once by create(); a second call
  // does nothing.
  void init();
  bool initialized() const { return initialized_; }
  // The 49 topics, each with its handler (order of subscription).
  static std::span<const TopicWiring> wiring_table();
  virtual void subscribe_events();
  // The introduction; scheduled on the map's timers (the play files).
  virtual void start_scene();
  // The subclass's own construction (name, path_name, cached manifest,
  // ambience and music). Does nothing here.
  virtual void setup_scene() {}
  // Unwires too: posted topic calls that had not run yet are dropped.
  void cleanup() override;
  bool wired() const { return wired_; }

  // ---- Registry (game_map.cpp) --------------------------------------------
  tessal::maps::EntityPtr spawn_entity(const tessal::maps::EntityPtr& entity, std::initializer_list<const char*> tags = {});
  tessal::maps::EntityPtr spawn_interactable(const tessal::maps::EntityPtr& entity,
                                             std::initializer_list<const char*> tags = {});
  tessal::maps::EntityPtr spawn_static(const tessal::maps::EntityPtr& entity, std::initializer_list<const char*> tags = {});
  tessal::maps::EntityPtr spawn_enemy(const tessal::maps::EntityPtr& entity);
  tessal::maps::EntityPtr spawn_player(const tessal::maps::EntityPtr& entity);
  // Spawns the record this client plays. Only this decides the local player:
  // the engine's rule (the first "player" entity added) would make whichever
  // record the server sent first the local one, another player's in a match.
  tessal::maps::EntityPtr spawn_local_player(const std::shared_ptr<entities::Player>& record);
  void add_object(const tessal::maps::EntityPtr& obj, std::pair<double, double> location = {});
  std::vector<tessal::maps::EntityPtr> get_players();
  tessal::maps::EntityPtr get_pickup_at(std::pair<double, double> location);
  void despawn_entity(tessal::maps::Entity& entity);
  void move_entity(const tessal::maps::EntityPtr& entity, const Position3D& position);
  bool contains(const tessal::maps::Entity& entity) const;
  // The local player as the client's player record, or null.
  std::shared_ptr<entities::Player> local();

  // ---- Focus (game_map_focus.cpp) -----------------------------------------
  void handle_event(const tessal::platform::Event& event) override;
  void handle_events(const tessal::core::EventBatch& events) override;
  // Replaces the focused widget. The one it replaces is kept until the end
  // of the frame, so a widget may replace or drop itself in its own callback.
  void set_focus(std::shared_ptr<tessal::core::GameObject> widget);
  const std::shared_ptr<tessal::core::GameObject>& object_with_focus() const { return object_with_focus_; }
  void _clear_finished_focus();
  void clear_menu();
  void unstick_keys();

  // ---- Frame (game_map_update.cpp) ----------------------------------------
  void update() override;
  void _record_update_performance(double started, int zombies);
  bool move_player(double x, double y);
  // The frame's input snapshot; the input manager's when unset (tests set it).
  std::function<const input::PlayerInput*()> input_source;
  // The map's logger ("game_components.maps.base").
  static const std::shared_ptr<spdlog::logger>& log();

  // ---- Manifest (game_map_manifest.cpp) -----------------------------------
  void apply_map_manifest(const Kwargs& kwargs);  // "map-manifest"
  void apply_map_manifest_data(const Json& data);
  void apply_cached_map_manifest();
  static Position3D _manifest_position(const Json& value);
  void weapon_state(const Kwargs& kwargs);  // "weapon_state"
  void weapon_state_data(const Json& data);

  // ---- Areas and walkable cells (game_map_areas.cpp) ----------------------
  Json define_area(const std::string& name, double min_x, double min_y, double max_x, double max_y,
                   const std::string& footsteps = "concrete", const std::string& environment_from = "preset",
                   const std::string& environment_value = "OFF", const std::optional<std::string>& ambient = std::nullopt,
                   double ambient_volume = 1.0);
  void load_areas(const std::vector<Json>& info);
  bool is_position_in_area(const Position3D& position, const std::string& name);
  tessal::maps::EntityPtr get_nearest_interactable(const Position3D& position, double max_distance = 10.0);
  // The map's own areas (the engine map's list is not used).
  const std::vector<std::shared_ptr<entities::interactive::Area>>& client_areas() const { return client_areas_; }

  // ---- Server objects (game_map_objects.cpp) ------------------------------
  void create_object(const Kwargs& kwargs);  // "create_object"
  void create_object_data(const Json& data);
  std::shared_ptr<entities::Player> get_object(const std::string& name);
  std::shared_ptr<entities::Zombie> get_enemy(const std::string& name);
  void _move_object(const Kwargs& kwargs);  // "move_object"
  void move_object_data(const Json& data);
  void move_zombie(const Kwargs& kwargs);  // "move_zombie"
  void move_zombie_data(const Json& data);
  void move_zombies(const Kwargs& kwargs);  // "move_zombies"
  void move_zombies_data(const Json& data);
  void debug_zombies(const Kwargs& kwargs);  // "debug_zombies"
  // The local player's name: the session's player name, else the settings'
  // username. Tests set own_name_source.
  std::string own_name() const;
  std::function<std::string()> own_name_source;
  // Asks the server for a zombie that a movement names and the map lacks.
  void ask_for_zombie(const std::string& name);
  // Tells the server two or more zombies are close.
  virtual void is_surrounded();

  // ---- Acoustics and paths (game_map_acoustics.cpp) -----------------------
  void activate_audio_map();
  void deactivate_audio_map();
  bool audio_map_active() const { return _audio_map_active; }
  std::vector<Position3D> find_path_to_player(const Position3D& start_pos);

  // ---- Teardown (game_map_clear.cpp) --------------------------------------
  virtual void clear();

  // ---- MatchMap (what the world objects ask) -------------------------------
  tessal::maps::Entity* local_player() override;
  entities::PerkRecipient* perk_recipient() override;
  void update_entity_position(const tessal::maps::EntityPtr& entity, const tessal::maps::Position& position) override;
  void rebuild_acoustic_geometry() override;
  bool open_window_acoustic_geometry(const entities::static_entities::Window& window) override;
  bool is_input_locked() const override { return input_lock; }
  void set_input_lock(bool locked) override { input_lock = locked; }
  void set_power_status(bool on) override { power_status = on; }
  void enable_perks() override;  // play files
  entities::interactive::Area* get_area(const std::string& name) override;
  void send_action(const Json& message) override;
  sequence::MapTimers& timers() override { return *timers_; }

  // ---- PlayerWorld (what the player record asks) ---------------------------
  std::string map_type() const override { return type; }
  int min_x() const override { return min_x_; }
  int max_x() const override { return max_x_; }
  int min_y() const override { return min_y_; }
  int max_y() const override { return max_y_; }
  bool check_location(int x, int z) const override;
  const Json* weapon_profile(const std::string& weapon_name) const override;
  void auto_aiming() override;           // play files
  void play_combat_ready_cue() override;  // play files
  void run_command(entities::MapCommand command, int index = 0) override;  // play files
  Position3D box_position() const override;
  std::optional<std::pair<int, int>> voice_range(const std::string& character, const std::string& line) const override;
  std::string path_name() const override { return path_name_.value_or(""); }
  void speak_orientation(double theta) override;  // play files
  bool is_local_record(const tessal::maps::Entity& record) const override;

  // ---- Play operations that the core calls (play files) --------------------
  using tessal::maps::Map2D::add_door;
  void add_door(int x, int y, bool vertical = true);
  bool _is_open_door_cell(int x, int y) const;
  void check_areas(entities::Player& player);
  void execute_die();
  virtual void player_attack(const Kwargs& kwargs);  // "player_attack"
  // The aim check of the local player's attack: the names of the enemies it
  // reaches, nearest first, at most `targets`; nothing when none.
  std::optional<std::vector<std::string>> check_attack_collisions(double max_distance, std::int64_t targets,
                                                                  bool manual_weapon, double cone_degrees);
  virtual void send_command(const std::string& line);
  virtual void interact();
  virtual void _on_exit(const Json& value = nullptr);
  void _advance_gameover_transition();

  // ---- Handlers of the play files (one per wired topic) --------------------
  void chat(const Kwargs& kwargs);                   // "chat-box"
  void message(const Kwargs& kwargs);                // "message-box"
  void map_chat(const Kwargs& kwargs);               // "map-chat-box"
  void sent_private_message(const Kwargs& kwargs);   // "sent-private-message"
  void take_object(const Kwargs& kwargs);            // "taken-object"
  void receibe_object(const Kwargs& kwargs);         // "receibe_object"
  void zombie_damaged(const Kwargs& kwargs);         // "zombie_damaged"
  void zombie_killed(const Kwargs& kwargs);          // "zombie_killed"
  void zombie_attack(const Kwargs& kwargs);          // "zombie_attack"
  void zombie_sound(const Kwargs& kwargs);           // "play_zombie_sound"
  void zombie_is_attacking(const Kwargs& kwargs);    // "zombie_is_attacking"
  void zombie_sprint(const Kwargs& kwargs);          // "zombie_sprint"
  void player_sound(const Kwargs& kwargs);           // "play_player_sound"
  void low_ammo(const Kwargs& kwargs);               // "low_ammo"
  void out_of_ammo(const Kwargs& kwargs);            // "out_of_ammo"
  void die_player(const Kwargs& kwargs);             // "die"
  void revive(const Kwargs& kwargs);                 // "revive"
  void shoot_player(const Kwargs& kwargs);           // "shoot"
  void get_health(const Kwargs& kwargs);             // "get_health"
  void _players(const Kwargs& kwargs);               // "players"
  void mute(const Kwargs& kwargs);                   // "mute"
  void unmute(const Kwargs& kwargs);                 // "unmute"
  void player_disconnected(const Kwargs& kwargs);    // "player-disconnected"
  void player_list(const Kwargs& kwargs);            // "playerlist"
  void remove_player(const Kwargs& kwargs);          // "remove_player"
  void weapon_from_box(const Kwargs& kwargs);        // "weapon_from_box"
  void box_location(const Kwargs& kwargs);           // "box_location"
  void block_box(const Kwargs& kwargs);              // "move_box"
  void start_round(const Kwargs& kwargs);            // "start-new-round"
  void finish_round(const Kwargs& kwargs);           // "finish-round"
  void banned(const Kwargs& kwargs);                 // "banned"
  void powerup(const Kwargs& kwargs);                // "powerup"
  void gameover(const Kwargs& kwargs);               // "gameover"
  void get_scores(const Kwargs& kwargs);             // "scores"
  void door_opened(const Kwargs& kwargs);            // "door-opened"
  void handles_disconnection(const Kwargs& kwargs);  // "disconnected"
  void power_on(const Kwargs& kwargs);               // "power-on"
  void no_money(const Kwargs& kwargs);               // "nomoney"
  void perk(const Kwargs& kwargs);                   // "perk"
  void weapon_from_wall(const Kwargs& kwargs);       // "weapon_from_wall"
  void power_required(const Kwargs& kwargs);         // "power-required"

  // ---- Fields (set by the constructor in this order) -----------------------
  sound::GameSoundManager* sound_manager = nullptr;
  bool power_status = false;
  double death_time = 0.0;  // wall-clock seconds
  bool executed_death_counter = false;
  double escape_time = 0.0;  // wall-clock seconds
  int current_round = 1;
  sound::SoundChannelPtr ambient, music;
  bool input_lock = false;
  std::string last_pm;
  std::vector<std::array<int, 4>> wall;             // (min_x, max_x, min_z, max_z)
  std::set<std::pair<int, int>> _opened_door_positions;
  std::shared_ptr<entities::interactive::MysteryBox> box;
  double last_box = 0.0;
  bool firesale = false, instakill = false, doublepoints = false;
  sound::SoundChannelPtr firesale_sound, instakill_sound, doublepoints_sound;
  int points = 0, killed_zombies = 0;
  double _performance_next_report = 0.0;  // monotonic seconds
  double _performance_update_total = 0.0, _performance_update_max = 0.0;
  int _performance_updates = 0, _performance_slow_frames = 0;
  std::string type = "map";
  // Set on first use.
  std::optional<double> _last_input_log_time;
  bool _manifest_loaded = false;
  Json weapon_catalog = Json::object();
  std::optional<std::string> path_name_;
  sound::SoundChannelPtr connect_, revive_sound;
  bool _gameover_transition_pending = false;
  double _gameover_transition_deadline = 0.0;
  // The characters' voice lines: character -> line -> [first, last] variant.
  Json voice_schema = Json::object();

  // The play files' state; never null.
  PlayState& play() { return *play_; }

  // The frame clock's wall-clock and monotonic seconds (the injected clock).
  double wall_seconds() const;
  double monotonic_seconds() const;
  tessal_core::Clock& clock() const { return *clock_; }
  tessal::utils::TopicBus& topic_bus() const { return bus(); }
  // True on the thread that built the map.
  bool on_map_thread() const { return std::this_thread::get_id() == map_thread_; }

 protected:
  // The handler of one wiring row, as the bus calls it: on the map's thread
  // at once; from any other thread copied and posted to the map's thread.
  tessal::utils::Listener wire(void (GameMap::*handler)(const Kwargs&));

  bool _audio_map_active = false;

 private:
  int min_x_, min_y_, max_x_, max_y_;
  GameMapServices services_;
  tessal_core::Clock* clock_ = nullptr;
  std::thread::id map_thread_;
  bool initialized_ = false;
  // Malformed object records: one warning per interval, the rest counted.
  double record_warning_at_ = -1.0e300;
  int records_suppressed_ = 0;
  void warn_record(const std::string& why);
  bool wired_ = false;
  std::shared_ptr<tessal::core::GameObject> object_with_focus_;
  // Widgets released during a frame, destroyed after it.
  std::vector<std::shared_ptr<tessal::core::GameObject>> released_widgets_;
  std::vector<std::shared_ptr<entities::interactive::Area>> client_areas_;
  std::shared_ptr<const tessal::audio::AcousticMap> acoustic_binding_;
  std::unique_ptr<entities::interactive::PlayerPerks> perks_;
  // The record spawned by spawn_local_player, while it stands on this map.
  std::shared_ptr<entities::Player> local_record_;
  std::unique_ptr<PlayState> play_;
  // Declared last: destroyed first, so no entry runs on a half-destroyed map.
  std::unique_ptr<sequence::MapTimers> timers_;
};

}  // namespace game_client::game_components::maps
