// The sound step in the game loop: each frame pumps the shared manager.
#include <gtest/gtest.h>

#include "tessal/audio/sound.hpp"
#include "tessal/core/tests/support/controller_fixture.hpp"

namespace tessal::audio {
namespace {

using SoundStepTest = tessal_test::ControllerTest;

TEST_F(SoundStepTest, EveryFrameRunsTheSharedManagersUpdate) {
  install_sound_step();
  // A kept play that started no voice is dropped by the manager's next update.
  play("never_loaded", {.local_function = true});
  ASSERT_EQ(get_sound_manager().playing_sounds().size(), 1u);

  auto gc = make(scene("main"));
  gc->add_update_hook([&] {
    EXPECT_EQ(get_sound_manager().playing_sounds().size(), 1u) << "the sound step runs after the hooks";
    gc->running = false;
  });
  gc->main_loop();
  EXPECT_TRUE(get_sound_manager().playing_sounds().empty());
  close();  // as the programs do at shutdown
}

}  // namespace
}  // namespace tessal::audio
