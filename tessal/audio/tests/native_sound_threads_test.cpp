// The native engine under the sound layer: a loader thread loads while the
// main thread plays, updates and renders.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tessal/audio/native_engine.hpp"
#include "tessal/audio/sound_manager.hpp"
#include "tessal/audio/tests/support/wav.hpp"

namespace tessal::audio {
namespace {

// Loads sounds from one thread while the main thread plays them in a limited group, renders
// offline and updates the manager. A play may fail while its sound is still loading, but not once
// the cache already had the name.
constexpr int kSounds = 40;

TEST(NativeSoundThreadsTest, LoaderThreadLoadsWhileMainThreadPlaysAndRenders) {
  auto engine = std::make_shared<NativeEngine>(std::nullopt, tessal_core::SoundOutputKind::offline);
  SoundManager manager{engine};
  manager.add_channel_group("zombie_voices", 12);
  const auto bytes = testing::sine_wav(330, 0.2);
  std::atomic<bool> done{false};
  std::thread loader([&] {
    for (int i = 0; i < kSounds; ++i) manager.load_sound(bytes, "sound_" + std::to_string(i));
    done = true;
  });
  int misplayed = 0;
  // Two full rounds run even if the loader finishes first.
  for (int round = 0; !done || round < 2; ++round) {
    for (int i = 0; i < kSounds; i += 3) {
      const std::string name = "sound_" + std::to_string(i);
      // Read before the play: a load finishing between the two calls would otherwise turn a fair
      // refusal into a misplay.
      const bool loaded = manager.cache().contains(name);
      auto voice =
          manager.play3d(name, {1.0, 0.0, 2.0}, {.local_function = true, .channel_group = "zombie_voices"});
      if (loaded && voice->channel_id() == 0) ++misplayed;
    }
    engine->native().offline_output()->render(1024);
    manager.update();
  }
  loader.join();
  EXPECT_EQ(misplayed, 0);
  EXPECT_EQ(manager.cache().size(), static_cast<std::size_t>(kSounds));
  manager.close();
}

}  // namespace
}  // namespace tessal::audio
