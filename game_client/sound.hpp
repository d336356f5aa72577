// The client's sound manager: the engine's SoundManager plus named sound
// groups with a volume each.
//
// Stand-in for the game sound manager that the self-update work brings; it
// offers what the shell needs (groups from the [volume] settings, play by
// name in a group, loading from memory) behind the same names, so the real
// one can replace it without touching the callers.
//
// setup() makes the one process-wide manager over the engine it is given (the
// native engine on the sound device by default; the headless harness passes
// one on the offline output), adds the voice budget "zombie_voices" (12
// voices) and one group per [volume] key, makes the manager's per-frame update
// the game loop's sound step and the manager the widgets' sound manager.
//
// Threads: loads may run on the resource worker while the main thread plays
// (the engine manager's cache is locked); groups are set on the main thread
// before the loop starts and only read afterwards.
//
// Logger: "sound".
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tessal/audio/sound_manager.hpp"

namespace game_client::sound {

using tessal::audio::SoundChannelPtr;

inline constexpr const char* kDefaultGroup = "default";
inline constexpr const char* kZombieVoices = "zombie_voices";
// Zombie voices beyond this many at once steal the oldest: a horde stays
// readable by ear.
inline constexpr int kZombieVoiceLimit = 12;

class GameSoundManager {
 public:
  explicit GameSoundManager(std::shared_ptr<tessal::audio::SoundEngine> engine);

  tessal::audio::SoundManager& engine_manager() { return manager_; }

  // Loads a file under `key` (the whole sound is in memory on return).
  bool load_sound(const std::string& path, const std::string& key);
  bool load_sound_from_memory(const std::string& key, std::span<const std::uint8_t> bytes);
  bool is_loaded(const std::string& key) const;

  void add_sound_group(const std::string& name, double volume);
  void set_group_volume(const std::string& name, double volume);
  // 1.0 for a group that was never added.
  double group_volume(const std::string& name) const;

  // Starts the named sound in 2D at `volume` times its group's volume (the
  // group "default" when none is named).
  SoundChannelPtr play(std::string_view sound_name, double volume = 1.0,
                       const std::optional<std::string>& sound_group = std::nullopt, bool looping = false);

  // Told of every play request: the name and whether it was loaded.
  using PlayObserver = std::function<void(std::string_view name, bool loaded)>;
  void set_play_observer(PlayObserver observer);

  void update() { manager_.update(); }

 private:
  tessal::audio::SoundManager manager_;
  mutable std::mutex mutex_;
  std::map<std::string, double, std::less<>> groups_;
  PlayObserver observer_;
};

struct SoundSetupOptions {
  // Null: the native engine on the sound device.
  std::shared_ptr<tessal::audio::SoundEngine> engine;
};

// See the file comment. Volumes come from the settings' [volume] section.
GameSoundManager& setup(const SoundSetupOptions& options = {});
// std::runtime_error "Audio must be initialized with sound.setup() before
// use" before setup().
GameSoundManager& get_sound_manager();
bool is_set_up();
// Releases the manager and closes its engine (at shutdown).
void close();

}  // namespace game_client::sound
