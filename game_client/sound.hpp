// The client's mixer: the engine's SoundManager plus named sound groups, each
// with a volume that scales every sound started in it.
//
// A sound group only scales volume: the engine never learns of it. A channel
// group ("zombie_voices", 12 voices) is the engine's voice budget: a new voice
// in a full group stops the oldest. A sound may be in one of each.
//
// The volume handed to the engine is the per-call volume times the group's
// volume at the moment the sound starts, computed once; later group changes
// leave playing voices alone. Naming a group never fails: a missing one is
// made at 1.0 by whichever call names it first.
//
// setup() makes the one process-wide manager over the engine it is given (the
// native engine on the sound device by default; the headless harness passes
// one on the offline output), adds "zombie_voices" and one group per [volume]
// key, makes the manager's per-frame update the game loop's sound step and
// the manager the widgets' sound manager. In builds whose sounds are not
// packed it starts two loaders of the loose "2d" and "3d" files on registry
// threads, which close() joins.
//
// Threads: workers play too (a weapon's burst), so the group table is guarded
// by one lock around look-up-or-create and every volume change; a group's
// volume is read atomically, so a play costs one locked look-up and one
// multiplication. Loads run on loader threads beside plays; the engine's
// sound cache is locked on its own, and our record of loaded names has its
// own small lock.
//
// Loaded names: the engine's cache is ordered by name and keeps no failed
// load, so the manager records the names it loaded successfully, in load
// order, for loaded_sound_names().
//
// Logger: "sound".
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "game_client/application.hpp"
#include "tessal/audio/sound_manager.hpp"
#include "tessal/utils/threading_utils.hpp"

namespace game_client::sound {

using tessal::audio::SoundChannelPtr;

inline constexpr const char* kDefaultGroup = "default";
inline constexpr const char* kZombieVoices = "zombie_voices";
// Zombie voices beyond this many at once steal the oldest: a horde stays
// readable by ear.
inline constexpr int kZombieVoiceLimit = 12;

// One sound group's volume factor. No clamping: any finite number.
class SoundGroup {
 public:
  double volume() const { return volume_.load(std::memory_order_relaxed); }
  // Any thread. Voices already playing keep the volume they started with.
  void set_volume(double volume) { volume_.store(volume, std::memory_order_relaxed); }

 private:
  std::atomic<double> volume_{1.0};
};

class GameSoundManager {
 public:
  explicit GameSoundManager(std::shared_ptr<tessal::audio::SoundEngine> engine);

  tessal::audio::SoundManager& engine_manager() { return manager_; }

  // --- Sound groups ------------------------------------------------------
  // The group of that name, made at 1.0 when missing (an existing group keeps
  // its volume). The reference lives as long as the manager.
  SoundGroup& add_sound_group(const std::string& name);
  SoundGroup& get_sound_group(const std::string& name) { return add_sound_group(name); }
  // Sets the group's volume. std::invalid_argument for a value that is not a
  // finite number (the text form is parsed strictly, whole text only); the
  // group then keeps its old volume.
  void soundgroup_volume(const std::string& name, double value);
  void soundgroup_volume(const std::string& name, std::string_view value);
  // `volume` times the group's volume; no group or "" means "default".
  double mixed_volume(const std::optional<std::string>& sound_group, double volume);

  // --- Channel groups (engine voice budgets) -----------------------------
  // std::invalid_argument "max_channels must be at least 1" below 1.
  void add_channel_group(const std::string& name, int max_channels);
  // Voices the engine lists for that channel group; 0 for any other name.
  int active_channel_group_count(const std::string& name) const;

  // --- Loading (any thread) ----------------------------------------------
  // Loads a file under `key` (the whole sound is in memory on return).
  bool load_sound(const std::string& path, const std::string& key);
  bool load_sound_from_memory(const std::string& key, std::span<const std::uint8_t> bytes);
  bool is_loaded(const std::string& key) const;
  // Every name loaded successfully so far, in load order (a copy).
  std::vector<std::string> loaded_sound_names() const;
  // The sound packs loaded into this manager to the end, in the order they
  // finished (the resources' record: a manager set up afresh has none).
  void note_pack_loaded(const std::string& pack);
  std::vector<std::string> loaded_packs() const;

  // --- Playing (any thread) ----------------------------------------------
  // Starts the named sound in 2D at `volume` times its group's volume.
  SoundChannelPtr play(std::string_view sound_name, double volume = 1.0,
                       const std::optional<std::string>& sound_group = std::nullopt, bool looping = false);
  // The engine's options with `options.volume` as the per-call volume.
  SoundChannelPtr play(std::string_view sound_name, const tessal::audio::PlayOptions& options,
                       const std::optional<std::string>& sound_group);
  // A positioned sound; the position reaches the engine unchanged.
  SoundChannelPtr play3d(std::string_view sound_name, const tessal::audio::Position3D& position = {0.0, 0.0, 0.0},
                         const tessal::audio::Play3dOptions& options = {},
                         const std::optional<std::string>& sound_group = std::nullopt);

  // Told of every play request: the name and whether it was loaded.
  using PlayObserver = std::function<void(std::string_view name, bool loaded)>;
  void set_play_observer(PlayObserver observer);

  // --- Listener and acoustics --------------------------------------------
  // Replaces only what is supplied (the first three numbers of each; a
  // position needs at least x and y, a missing height being 0.0), then hands
  // the whole listener to the engine with up (0, 1, 0). A value the engine
  // refuses changes nothing.
  void set_listener_position(const std::optional<std::vector<double>>& position = std::nullopt,
                             const std::optional<std::vector<double>>& forward = std::nullopt);
  std::vector<double> listener_position() const;
  std::vector<double> listener_forward() const;
  void set_active_map(std::shared_ptr<const tessal::audio::AcousticMap> map) { manager_.set_active_map(std::move(map)); }
  bool set_reverb_preset(std::string_view name) { return manager_.set_reverb_preset(name); }

  void update() { manager_.update(); }

 private:
  void note_loaded(const std::string& key);
  void observe(std::string_view sound_name);

  tessal::audio::SoundManager manager_;
  mutable std::mutex mutex_;  // groups_, observer_, listener
  std::map<std::string, SoundGroup, std::less<>> groups_;
  PlayObserver observer_;
  std::vector<double> listener_position_{0.0, 0.0, 0.0};
  std::vector<double> listener_forward_{0.0, 0.0, 1.0};
  mutable std::mutex loaded_mutex_;
  std::vector<std::string> loaded_order_;
  std::set<std::string, std::less<>> loaded_set_;
  std::vector<std::string> loaded_packs_;
};

struct SoundSetupOptions {
  // Null: the native engine on the sound device.
  std::shared_ptr<tessal::audio::SoundEngine> engine;
  // False: the sounds are loose files under sounds_path() ("2d", "3d"),
  // loaded by two loader threads; true: they arrive from the packs.
  bool load_encrypted = application::load_encrypted;
};

// See the file comment. Volumes come from the settings' [volume] section.
GameSoundManager& setup(const SoundSetupOptions& options = {});
// std::runtime_error "Audio must be initialized with sound.setup() before
// use" before setup().
GameSoundManager& get_sound_manager();
bool is_set_up();
// Loads every "*.ogg" under sounds_path()/`directory` and its sub-folders
// under its file name without ".ogg"; a file that fails does not stop the
// others. For "2d", loading_2d is true while the files load.
void load_sounds(const std::string& directory);
// True while the loose "2d" sounds load on their loader thread (builds
// without packs). Any thread.
extern std::atomic<bool> loading_2d;
// Waits for the loose-file loaders started by setup (tests; close() too).
void join_loaders();
// Joins the loaders, releases the manager and closes its engine (shutdown).
void close();

}  // namespace game_client::sound
