// The module-level sound interface over the process-wide manager.
#include <gtest/gtest.h>

#include <type_traits>

#include "tessal/audio/sound.hpp"

namespace tessal::audio {
namespace {

static_assert(std::is_same_v<Sound3D, SoundChannel>);

// The programs close the shared manager explicitly at shutdown; so does this test program.
class CloseSharedManager : public ::testing::Environment {
 public:
  void TearDown() override { close(); }
};
const auto* const kCloseAtEnd = ::testing::AddGlobalTestEnvironment(new CloseSharedManager);

TEST(SoundModuleTest, EveryEntryPointReachesTheOneSharedManager) {
  SoundManager& manager = get_sound_manager();
  EXPECT_EQ(&manager, &SoundManager::get_instance());
  EXPECT_EQ(&setup(), &manager);
  EXPECT_EQ(&setup(""), &manager);
  EXPECT_EQ(engine(), manager.engine());
}

TEST(SoundModuleTest, SilentWithoutTheNativeEngine) {
  if (TESSAL_CORE_AVAILABLE) GTEST_SKIP() << "this build carries the native engine";
  EXPECT_EQ(get_spatial_backend(), "disabled");
  EXPECT_FALSE(is_fmod_loaded());
  EXPECT_EQ(get_engine_info(), EngineInfo{});
  ASSERT_TRUE(load_sound("menu_move.ogg", std::string("menu_move")));
  auto voice = play("menu_move");
  auto same = play_sound("menu_move");
  EXPECT_EQ(voice->channel_id(), DummyEngine::kChannelId);
  EXPECT_EQ(same->channel_id(), DummyEngine::kChannelId);
  EXPECT_FALSE(voice->is_playing());
  EXPECT_EQ(play3d("menu_move", {1, 2, 3})->position(), (Position3D{1, 2, 3}));
  EXPECT_EQ(play_3d("menu_move", {1, 2, 3})->position(), (Position3D{1, 2, 3}));
  set_listener_position(1, 2, 3);
  EXPECT_EQ(get_sound_manager().listener_position(), (Position3D{1, 2, 3}));
  update();
  close();
  EXPECT_TRUE(cache().empty());
  // Still usable after close.
  EXPECT_NO_THROW(update());
  EXPECT_EQ(&get_sound_manager(), &SoundManager::get_instance());
}

}  // namespace
}  // namespace tessal::audio
