#include "game_client/sound.hpp"

#include <stdexcept>

#include "game_client/configuration/configuration.hpp"
#include "tessal/audio/dummy_engine.hpp"
#include "tessal/audio/native_engine.hpp"
#include "tessal/core/game_controller.hpp"
#include "tessal/ui/menuitems.hpp"
#include "tessal_core/src/support/log.hpp"

#include <spdlog/spdlog.h>

namespace game_client::sound {

namespace {

std::unique_ptr<GameSoundManager> g_manager;

std::shared_ptr<tessal::audio::SoundEngine> default_engine() {
  try {
    return std::make_shared<tessal::audio::NativeEngine>(std::nullopt);
  } catch (const std::exception& e) {
    // No sound device or HRTF set: the game still runs (speech carries it).
    tessal_core::log::get("sound")->error("Sound engine unavailable, running silent: {}", e.what());
    return std::make_shared<tessal::audio::DummyEngine>();
  }
}

}  // namespace

GameSoundManager::GameSoundManager(std::shared_ptr<tessal::audio::SoundEngine> engine)
    : manager_(std::move(engine)) {}

bool GameSoundManager::load_sound(const std::string& path, const std::string& key) {
  return manager_.load_sound(path, key);
}

bool GameSoundManager::load_sound_from_memory(const std::string& key, std::span<const std::uint8_t> bytes) {
  return manager_.load_sound_from_memory(key, bytes);
}

bool GameSoundManager::is_loaded(const std::string& key) const {
  return const_cast<tessal::audio::SoundManager&>(manager_).cache().count(key) > 0;
}

void GameSoundManager::add_sound_group(const std::string& name, double volume) {
  std::lock_guard lock(mutex_);
  groups_[name] = volume;
}

void GameSoundManager::set_group_volume(const std::string& name, double volume) { add_sound_group(name, volume); }

double GameSoundManager::group_volume(const std::string& name) const {
  std::lock_guard lock(mutex_);
  const auto it = groups_.find(name);
  return it == groups_.end() ? 1.0 : it->second;
}

void GameSoundManager::set_play_observer(PlayObserver observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

SoundChannelPtr GameSoundManager::play(std::string_view sound_name, double volume,
                                       const std::optional<std::string>& sound_group, bool looping) {
  PlayObserver observer;
  {
    std::lock_guard lock(mutex_);
    observer = observer_;
  }
  if (observer) observer(sound_name, is_loaded(std::string(sound_name)));
  tessal::audio::PlayOptions options;
  options.volume = volume * group_volume(sound_group.value_or(kDefaultGroup));
  options.looping = looping;
  return manager_.play(sound_name, options);
}

GameSoundManager& setup(const SoundSetupOptions& options) {
  tessal_core::log::get("sound")->info("Setting up Tessal audio device");
  g_manager = std::make_unique<GameSoundManager>(options.engine ? options.engine : default_engine());
  GameSoundManager& manager = *g_manager;
  manager.engine_manager().add_channel_group(kZombieVoices, kZombieVoiceLimit);
  if (configuration::has_app()) {
    if (const auto* volumes = configuration::app().section("volume")) {
      for (const auto& entry : volumes->entries()) {
        manager.add_sound_group(entry.key, volumes->get_double(entry.key, 1.0));
      }
    }
  }
  tessal::core::set_sound_step_provider([] {
    GameSoundManager& m = get_sound_manager();
    return tessal::core::SoundStep([&m] { m.update(); });
  });
  tessal::ui::set_menu_sound_manager(&manager.engine_manager());
  return manager;
}

GameSoundManager& get_sound_manager() {
  if (!g_manager) throw std::runtime_error("Audio must be initialized with sound.setup() before use");
  return *g_manager;
}

bool is_set_up() { return g_manager != nullptr; }

void close() {
  if (!g_manager) return;
  tessal::core::set_sound_step_provider(nullptr);
  tessal::ui::set_menu_sound_manager(nullptr);
  g_manager->engine_manager().close();
  g_manager.reset();
}

}  // namespace game_client::sound
