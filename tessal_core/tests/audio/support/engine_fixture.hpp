// An offline NativeSoundEngine with a private sound folder, for the tests.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tessal_core/src/audio/native_sound_engine.hpp"
#include "tessal_core/tests/audio/support/fixtures.hpp"

namespace audio_test {

struct OfflineEngine {
  TempDir dir;
  std::unique_ptr<tessal_core::NativeSoundEngine> engine;

  explicit OfflineEngine(std::optional<std::string> backend = std::nullopt) {
    tessal_core::SoundEngineSettings s;
    s.output = tessal_core::SoundOutputKind::offline;
    s.sound_folders = {dir.path()};
    engine = std::make_unique<tessal_core::NativeSoundEngine>(std::move(backend), s);
    // The binaural listener is one per process: every test starts from the default.
    engine->set_listener_position(0, 0, 0);
  }
  tessal_core::NativeSoundEngine* operator->() { return engine.get(); }

  // Loads `pcm` as WAV under `key`.
  void load(const std::string& key, const Pcm& pcm) { engine->load_sound_from_memory(key, wav_bytes(pcm)); }

  std::vector<float> render(std::size_t frames) { return engine->offline_output()->render(frames); }
};

}  // namespace audio_test
