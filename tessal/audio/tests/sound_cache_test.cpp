// The sound cache's gate: only loaded names and files inside the sound folders play.
#include "tessal/audio/sound_cache.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "tessal/audio/sound_manager.hpp"
#include "tessal/audio/tests/support/fake_engine.hpp"
#include "tessal/utils/tests/support/log_capture.hpp"
#include "tessal_core/src/support/clock.hpp"

namespace tessal::audio {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::FakeEngine;
using ::testing::IsEmpty;

// Checks which names may reach the engine, using a temporary tree with an allowed sounds folder
// and a private one beside it. A play by name first goes through the cache: a recorded name
// passes, a file that resolves inside a sound folder is loaded and recorded, and other names are
// refused with id 0. The engine's call log shows whether a refusal came before or after the engine
// was asked. The last tests use SoundCache directly, without a manager or folders.
class SoundFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() /
           ("tessal_sound_folders_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run left behind; creating the symlink would fail if it already
    // existed.
    fs::remove_all(root);
    fs::create_directories(root / "sounds" / "3d");
    fs::create_directories(root / "private");
    touch(root / "sounds" / "3d" / "growl.ogg");
    touch(root / "private" / "secret.ogg");
    // The link's own path is inside the sound folder but its target is not, so a check on the
    // unresolved path would let it through.
    fs::create_symlink(root / "private" / "secret.ogg", root / "sounds" / "link.ogg");
    manager.set_sound_folders({root / "sounds"});
  }
  void TearDown() override { fs::remove_all(root); }

  static void touch(const fs::path& path) { std::ofstream(path) << "OggS"; }

  fs::path root;
  std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
  SoundManager manager{engine};
};

TEST_F(SoundFolderTest, FileInsideASoundFolderLoadsOnFirstPlayUnderItsName) {
  // The temp directory may itself be reached through a link, so the expected path is resolved as
  // well.
  const std::string resolved = fs::canonical(root / "sounds" / "3d" / "growl.ogg").string();
  auto first = manager.play3d("3d/growl.ogg", {1, 0, 0});
  auto second = manager.play3d("3d/growl.ogg", {1, 0, 0});
  EXPECT_EQ(first->channel_id(), 1u);
  EXPECT_EQ(second->channel_id(), 2u);
  // Two plays cause one load: the second finds the name recorded.
  EXPECT_THAT(engine->calls_named("load_sound"), ElementsAre("load_sound 3d/growl.ogg " + resolved));
  EXPECT_EQ(manager.cache().at("3d/growl.ogg"), resolved);
  EXPECT_EQ(manager.play(resolved)->channel_id(), 3u);  // the absolute form inside the folder
}

TEST_F(SoundFolderTest, NamesOutsideTheFoldersAreRefused) {
  const std::string outside = (root / "private" / "secret.ogg").string();
  // "3d" is a folder, not a file. The last name is given its length, 14: twelve characters, a NUL
  // and an x. Without the length the string would end at the NUL and become the valid
  // "3d/growl.ogg".
  for (const std::string& name :
       {outside, std::string("../private/secret.ogg"), std::string("3d/../../private/secret.ogg"),
        std::string("link.ogg"), std::string("3d"), std::string("missing.ogg"), std::string(""),
        std::string("file:///etc/passwd"), std::string("3d/growl.ogg\0x", 14)}) {
    EXPECT_EQ(manager.play(name)->channel_id(), 0u) << name;
  }
  EXPECT_THAT(engine->calls(), IsEmpty());
}

TEST_F(SoundFolderTest, FileTheEngineCannotLoadIsNotRecordedAndPlaysNothing) {
  engine->refuse_loads_of("3d/growl.ogg");
  EXPECT_EQ(manager.play("3d/growl.ogg")->channel_id(), 0u);
  // A failed load leaves no record, so the name does not count as loaded.
  EXPECT_THAT(manager.cache(), IsEmpty());
  EXPECT_THAT(engine->calls_named("play_sound"), IsEmpty());
}

TEST(SoundCacheTest, WithoutFoldersOnlyRecordedNamesPlay) {
  FakeEngine engine;
  SoundCache cache;
  EXPECT_FALSE(cache.prepare_for_play(engine, "menu_click"));
  cache.record("menu_click", "<memory_bytes>");
  EXPECT_TRUE(cache.prepare_for_play(engine, "menu_click"));
  // A recorded name passes without a load, and a refused one does not reach the engine either.
  EXPECT_THAT(engine.calls(), IsEmpty());
}

// A sound missing from the packs is asked for on every attack: its refusal
// is written a few times per window, then counted in one line.
TEST(SoundCacheRefusals, AreLoggedAFewPerWindowThenCounted) {
  tessal_core::FakeClock clock;
  SoundCache cache(&clock);
  FakeEngine engine;
  tessal::testing::LogCapture log("tessal.audio.sound");
  constexpr int kPlays = 1000;
  // The clock stands still, so all 1000 refusals fall into one window.
  for (int i = 0; i < kPlays; ++i) EXPECT_FALSE(cache.prepare_for_play(engine, "missing_bite"));
  EXPECT_EQ(log.count(spdlog::level::warn, "Sound 'missing_bite' is neither loaded"),
            static_cast<int>(tessal_core::net::kLogBurst));
  clock.advance(tessal_core::net::kLogWindow);
  // The first refusal of the new window also writes the summary of 1000 minus kLogBurst skipped
  // ones. Its own line brings the warning count to kLogBurst + 1.
  EXPECT_FALSE(cache.prepare_for_play(engine, "missing_bite"));
  EXPECT_EQ(log.count(spdlog::level::warn, std::to_string(kPlays - tessal_core::net::kLogBurst) +
                                               " more sounds were refused without a record"),
            1);
  EXPECT_EQ(log.count(spdlog::level::warn, "Sound 'missing_bite' is neither loaded"),
            static_cast<int>(tessal_core::net::kLogBurst) + 1);
}

}  // namespace
}  // namespace tessal::audio
