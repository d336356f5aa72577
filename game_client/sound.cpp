/*
 * Keeps one process-wide mixer between the game and the audio engine. A play request is first
 * reported to the observer, then has its volume multiplied by its sound group's factor, and only
 * then reaches the engine; a load goes to the engine first and is recorded once it has succeeded.
 * Two locks split the manager's own state: one covers groups, observer and listener, the other the
 * loaded names and packs, and no method holds both at once. setup() has to run before
 * get_sound_manager(), and close() takes things down by dependency: loader threads, outside
 * pointers, engine, manager.
 */
#include "game_client/sound.hpp"

#include <cmath>
#include <stdexcept>

#include "game_client/configuration/configuration.hpp"
#include "game_client/sound_files.hpp"
#include "tessal/audio/dummy_engine.hpp"
#include "tessal/audio/native_engine.hpp"
#include "tessal/core/game_controller.hpp"
#include "tessal/ui/menuitems.hpp"
#include "tessal/utils/pycompat.hpp"
#include "tessal_core/src/support/log.hpp"

#include <spdlog/spdlog.h>

namespace game_client::sound {

namespace {

// Written by setup() and close() and read without a lock, so both belong where no other thread is
// using the manager.
std::unique_ptr<GameSoundManager> g_manager;
std::mutex g_loaders_mutex;
std::vector<std::shared_ptr<tessal::utils::ThreadHandle>> g_loaders;

auto sound_log() { return tessal_core::log::get("sound"); }

std::shared_ptr<tessal::audio::SoundEngine> default_engine() {
  try {
    return std::make_shared<tessal::audio::NativeEngine>(std::nullopt);
  } catch (const std::exception& e) {
    // No sound device or HRTF set: the game still runs (speech carries it).
    sound_log()->error("Sound engine unavailable, running silent: {}", e.what());
    return std::make_shared<tessal::audio::DummyEngine>();
  }
}

// The minimum keeps the end iterator inside a short vector: {4, 7} stays {4, 7}, {4, 7, 1, 9}
// becomes {4, 7, 1} and an empty vector stays empty.
std::vector<double> first_three(const std::vector<double>& values) {
  return {values.begin(), values.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(values.size(), 3))};
}

}  // namespace

GameSoundManager::GameSoundManager(std::shared_ptr<tessal::audio::SoundEngine> engine)
    : manager_(std::move(engine)) {}

// --- Sound groups ---------------------------------------------------------

SoundGroup& GameSoundManager::add_sound_group(const std::string& name) {
  // operator[] builds a missing group in place, which matters because SoundGroup holds an atomic
  // and can be neither copied nor moved. The lock covers the look-up only; callers read the
  // returned group's volume without it.
  std::lock_guard lock(mutex_);
  return groups_[name];  // map nodes never move: the reference stays valid
}

void GameSoundManager::soundgroup_volume(const std::string& name, double value) {
  // A NaN or infinite factor would poison every later sound of the group.
  if (!std::isfinite(value)) throw std::invalid_argument("sound group volume must be a finite number");
  // The check comes before the look-up, so a refused value does not create a missing group either.
  std::lock_guard lock(mutex_);
  groups_[name].set_volume(value);
}

void GameSoundManager::soundgroup_volume(const std::string& name, std::string_view value) {
  const auto parsed = tessal::utils::parse_float(value);
  if (!parsed) throw std::invalid_argument("could not convert string to float: '" + std::string(value) + "'");
  // Going through the numeric overload gives text the same finite-number check.
  soundgroup_volume(name, *parsed);
}

double GameSoundManager::mixed_volume(const std::optional<std::string>& sound_group, double volume) {
  // The conditional yields a string value, a copy even when a group is named; binding it to the
  // reference keeps it alive to the end of the function.
  const std::string& name = sound_group && !sound_group->empty() ? *sound_group : std::string(kDefaultGroup);
  // A call at 0.5 in a group set to 0.4 gives 0.2. Without clamping, 1.0 in a group set to 1.5
  // gives 1.5.
  return volume * add_sound_group(name).volume();
}

// --- Channel groups -------------------------------------------------------

void GameSoundManager::add_channel_group(const std::string& name, int max_channels) {
  manager_.add_channel_group(name, max_channels);
}

int GameSoundManager::active_channel_group_count(const std::string& name) const {
  const auto groups = manager_.channel_groups();
  const auto it = groups.find(name);
  return it == groups.end() ? 0 : static_cast<int>(it->second.size());
}

// --- Loading --------------------------------------------------------------

void GameSoundManager::note_loaded(const std::string& key) {
  std::lock_guard lock(loaded_mutex_);
  // The set decides whether the name is new and the vector keeps the order: loading a, b and then
  // a again records a, b.
  if (loaded_set_.insert(key).second) loaded_order_.push_back(key);
}

bool GameSoundManager::load_sound(const std::string& path, const std::string& key) {
  // The engine works without loaded_mutex_ held, so is_loaded() on another thread does not wait
  // for a long load. Recording comes last: a false result or an exception leaves no name behind.
  const bool ok = manager_.load_sound(path, key);
  if (ok) note_loaded(key);
  return ok;
}

bool GameSoundManager::load_sound_from_memory(const std::string& key, std::span<const std::uint8_t> bytes) {
  const bool ok = manager_.load_sound_from_memory(key, bytes);
  if (ok) note_loaded(key);
  return ok;
}

bool GameSoundManager::is_loaded(const std::string& key) const {
  std::lock_guard lock(loaded_mutex_);
  return loaded_set_.count(key) > 0;
}

std::vector<std::string> GameSoundManager::loaded_sound_names() const {
  std::lock_guard lock(loaded_mutex_);
  return loaded_order_;
}

void GameSoundManager::note_pack_loaded(const std::string& pack) {
  std::lock_guard lock(loaded_mutex_);
  loaded_packs_.push_back(pack);
}

std::vector<std::string> GameSoundManager::loaded_packs() const {
  std::lock_guard lock(loaded_mutex_);
  return loaded_packs_;
}

// --- Playing --------------------------------------------------------------

void GameSoundManager::set_play_observer(PlayObserver observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

void GameSoundManager::observe(std::string_view sound_name) {
  PlayObserver observer;
  {
    std::lock_guard lock(mutex_);
    // The observer is copied under the lock and called after its release, because mutex_ is not
    // recursive: an observer that asked for a group volume or the listener would otherwise
    // deadlock.
    observer = observer_;
  }
  if (observer) observer(sound_name, is_loaded(std::string(sound_name)));
}

SoundChannelPtr GameSoundManager::play(std::string_view sound_name, double volume,
                                       const std::optional<std::string>& sound_group, bool looping) {
  tessal::audio::PlayOptions options;
  options.volume = volume;
  options.looping = looping;
  return play(sound_name, options, sound_group);
}

SoundChannelPtr GameSoundManager::play(std::string_view sound_name, const tessal::audio::PlayOptions& options,
                                       const std::optional<std::string>& sound_group) {
  observe(sound_name);
  // The caller's options are const, so the group factor goes into a copy; every other option
  // passes through as given.
  tessal::audio::PlayOptions mixed = options;
  mixed.volume = mixed_volume(sound_group, options.volume);
  return manager_.play(sound_name, mixed);
}

SoundChannelPtr GameSoundManager::play3d(std::string_view sound_name, const tessal::audio::Position3D& position,
                                         const tessal::audio::Play3dOptions& options,
                                         const std::optional<std::string>& sound_group) {
  observe(sound_name);
  tessal::audio::Play3dOptions mixed = options;
  mixed.volume = mixed_volume(sound_group, options.volume);
  return manager_.play3d(sound_name, position, mixed);
}

// --- Listener -------------------------------------------------------------

void GameSoundManager::set_listener_position(const std::optional<std::vector<double>>& position,
                                             const std::optional<std::vector<double>>& forward) {
  // Held across the engine call as well, so that two threads, one supplying a position and the
  // other a direction, cannot overwrite each other's half with an old value.
  std::lock_guard lock(mutex_);
  const std::vector<double> new_position = position ? first_three(*position) : listener_position_;
  const std::vector<double> new_forward = forward ? first_three(*forward) : listener_forward_;
  tessal::audio::ListenerOrientation orientation;
  orientation.forward = new_forward;
  orientation.up = std::vector<double>{0.0, 1.0, 0.0};
  // The engine checks first (at least x and y); only then is the listener kept.
  manager_.set_listener_position(std::span<const double>(new_position), orientation);
  listener_position_ = new_position;
  listener_forward_ = new_forward;
}

std::vector<double> GameSoundManager::listener_position() const {
  std::lock_guard lock(mutex_);
  return listener_position_;
}

std::vector<double> GameSoundManager::listener_forward() const {
  std::lock_guard lock(mutex_);
  return listener_forward_;
}

// --- Module ---------------------------------------------------------------

std::atomic<bool> loading_2d{false};

void load_sounds(const std::string& directory) {
  GameSoundManager& manager = get_sound_manager();
  const auto files = get_sounds_list(directory);
  const bool flag = directory == "2d";
  if (flag) loading_2d.store(true);
  for (const auto& [path, name] : files) {
    // Catching inside the loop lets the remaining files load and the "2d" flag be cleared after a
    // failed one.
    try {
      if (!manager.load_sound(path, name)) sound_log()->warn("Could not load sound {} from {}", name, path);
    } catch (const std::exception& e) {
      sound_log()->warn("Could not load sound {} from {}: {}", name, path, e.what());
    }
  }
  if (flag) loading_2d.store(false);
}

void join_loaders() {
  std::vector<std::shared_ptr<tessal::utils::ThreadHandle>> loaders;
  {
    // Swapping the list out keeps the lock short and leaves an empty list, so a repeated call has
    // nothing to join twice.
    std::lock_guard lock(g_loaders_mutex);
    loaders.swap(g_loaders);
  }
  for (const auto& loader : loaders) loader->join();
}

GameSoundManager& setup(const SoundSetupOptions& options) {
  sound_log()->info("Setting up Tessal audio device");
  // A second setup replaces the manager: its old loaders must not outlive it.
  join_loaders();
  // default_engine() runs only when no engine was supplied. The new manager is complete before the
  // assignment destroys the old one, so a constructor that throws leaves the old one in place.
  g_manager = std::make_unique<GameSoundManager>(options.engine ? options.engine : default_engine());
  GameSoundManager& manager = *g_manager;
  manager.add_channel_group(kZombieVoices, kZombieVoiceLimit);
  if (configuration::has_app()) {
    if (const auto* volumes = configuration::app().section("volume")) {
      for (const auto& entry : volumes->entries()) {
        manager.add_sound_group(entry.key);
        manager.soundgroup_volume(entry.key, volumes->get_double(entry.key, 1.0));
      }
    }
  }
  // The provider looks the manager up when it is called, but the step it returns is bound to that
  // one manager and must not be used after it is gone.
  tessal::core::set_sound_step_provider([] {
    GameSoundManager& m = get_sound_manager();
    return tessal::core::SoundStep([&m] { m.update(); });
  });
  tessal::ui::set_menu_sound_manager(&manager.engine_manager());
  if (!options.load_encrypted) {
    // The loaders call get_sound_manager() themselves, so they may start only now that g_manager
    // is set.
    std::lock_guard lock(g_loaders_mutex);
    for (const char* directory : {"2d", "3d"}) {
      g_loaders.push_back(tessal::utils::call_threaded([dir = std::string(directory)] { load_sounds(dir); }));
    }
  }
  return manager;
}

GameSoundManager& get_sound_manager() {
  if (!g_manager) throw std::runtime_error("Audio must be initialized with sound.setup() before use");
  return *g_manager;
}

bool is_set_up() { return g_manager != nullptr; }

void close() {
  // Loaders hold a reference to the manager, so they end before anything is released. Without a
  // manager the rest is skipped, which lets close() follow a failed or absent setup().
  join_loaders();
  if (!g_manager) return;
  // The game loop and the widgets let go of the manager before its engine is closed and it is
  // destroyed.
  tessal::core::set_sound_step_provider(nullptr);
  tessal::ui::set_menu_sound_manager(nullptr);
  g_manager->engine_manager().close();
  g_manager.reset();
}

}  // namespace game_client::sound
