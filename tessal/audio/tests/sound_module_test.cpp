// The module-level sound interface over the process-wide manager.
#include <gtest/gtest.h>

#include <type_traits>

#include "tessal/audio/sound.hpp"

namespace tessal::audio {
namespace {

static_assert(std::is_same_v<Sound3D, SoundChannel>);

TEST(SoundModuleTest, EveryEntryPointReachesTheOneSharedManager) {
  SoundManager& manager = get_sound_manager();
  EXPECT_EQ(&manager, &SoundManager::get_instance());
  EXPECT_EQ(&setup(), &manager);
  EXPECT_EQ(&setup(""), &manager);
  EXPECT_EQ(engine(), manager.engine());
  close();
  EXPECT_EQ(&get_sound_manager(), &manager);
}

TEST(SoundModuleTest, ForwardingFunctionsActOnTheSharedManager) {
  set_listener_position(1, 2, 3);
  EXPECT_EQ(get_sound_manager().listener_position(), (Position3D{1, 2, 3}));
  EXPECT_EQ(get_engine_info().spatial_backend, get_spatial_backend());

  // A name that was never loaded reaches no engine, whatever the engine.
  const auto placed = play3d("never_loaded", {4, 5, 6});
  EXPECT_EQ(placed->position(), (Position3D{4, 5, 6}));
  EXPECT_EQ(placed->channel_id(), 0u);
  EXPECT_EQ(play_3d("never_loaded")->channel_id(), 0u);
  EXPECT_EQ(play("never_loaded")->channel_id(), 0u);
  EXPECT_EQ(play_sound("never_loaded")->channel_id(), 0u);
  EXPECT_EQ(play_url("https://example.com/x.ogg")->channel_id(), 0u);

  update();
  close();
  EXPECT_TRUE(cache().empty());
  EXPECT_NO_THROW(update());  // still usable after close
  EXPECT_EQ(&get_sound_manager(), &SoundManager::get_instance());
}

}  // namespace
}  // namespace tessal::audio
