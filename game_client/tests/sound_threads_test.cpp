// Race check (ThreadSanitizer preset): a worker plays in groups while the
// main thread changes volumes and names new groups, and the loose-file
// loaders load beside them.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "game_client/paths.hpp"
#include "game_client/sound.hpp"
#include "game_client/vadavoru.hpp"
#include "tessal/audio/native_engine.hpp"
#include "tessal/audio/tests/support/wav.hpp"
#include "tessal/core/tests/support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

TEST(SoundThreads, PlaysVolumesAndLoadsMeet) {
  tessal::testing::TempDir work;
  // A short cue of its own (the decoder tells the format by its leading
  // bytes, the loaders list the folders' sound files by their ending): the
  // thread build makes none of the game's sounds.
  const auto wav = tessal::audio::testing::sine_wav(660, 0.1);
  const fs::path cue = work.write("cue.ogg", std::string(wav.begin(), wav.end()));
  const fs::path app = work.path() / "app";
  for (const char* kind : {"2d", "3d"}) {
    fs::create_directories(app / "sounds" / kind);
    for (int i = 0; i < 20; ++i) fs::copy_file(cue, app / "sounds" / kind / (std::string(kind) + std::to_string(i) + ".ogg"));
  }
  game_client::paths::configure(app);
  game_client::sound::SoundSetupOptions options;
  options.engine = std::make_shared<tessal::audio::NativeEngine>(std::nullopt, tessal_core::SoundOutputKind::offline);
  options.load_encrypted = false;
  auto& manager = game_client::sound::setup(options);
  ASSERT_TRUE(manager.load_sound(cue.string(), "shot"));

  std::atomic<bool> stop{false};
  std::thread burst([&] {
    int i = 0;
    while (!stop.load()) {
      manager.play("shot", 0.5, std::string(i % 2 ? "weapons" : "burst" + std::to_string(i % 7)));
      ++i;
    }
  });
  for (int i = 0; i < 200; ++i) {
    manager.soundgroup_volume("weapons", 0.1 * (i % 10));
    manager.get_sound_group("burst" + std::to_string(i % 7)).set_volume(0.5);
    (void)game_client::sound::loading_2d.load();
    (void)manager.loaded_sound_names();
    manager.update();
  }
  stop.store(true);
  burst.join();
  game_client::sound::join_loaders();
  EXPECT_EQ(manager.loaded_sound_names().size(), 41U);
  game_client::sound::close();
}

}  // namespace
