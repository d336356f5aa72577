// Scene behaviour that is timed or easy to get wrong at a scene switch: the
// menu theme's fade runs on the frame scheduler, and a logo screen that
// cannot play hands over from its first frame, never while it is being built.
#include <gtest/gtest.h>

#include <cstdlib>

#include "game_client/configuration/configuration.hpp"
#include "game_client/game_components/logo.hpp"
#include "game_client/sound.hpp"
#include "game_client/vadavoru.hpp"
#include "tessal/audio/dummy_engine.hpp"
#include "tessal/core/tests/support/temp_dir.hpp"
#include "tessal/utils/topics.hpp"

namespace game_client {
namespace {

using tessal::testing::TempDir;

const std::filesystem::path kSchema = std::filesystem::path(TESSAL_SOURCE_DIR) / "game_client/app-configuration.defaults";

TEST(MenuMusic, FadesOutInSchedulerStepsWithoutBlocking) {
  ::setenv("SDL_VIDEODRIVER", "dummy", 1);
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  TempDir dir;
  configuration::setup(dir.path() / "game.conf", kSchema);
  configuration::app()["settings"].set("menu_theme", std::int64_t{3});
  sound::setup({std::make_shared<tessal::audio::DummyEngine>()});
  tessal_core::FakeClock clock;
  vadavoru::setup({&clock});

  vadavoru::setup_music();
  const auto theme = vadavoru::music();
  ASSERT_NE(theme, nullptr);
  EXPECT_EQ(theme->sound_name(), "music3");
  EXPECT_DOUBLE_EQ(theme->volume(), vadavoru::kMusicVolume);

  const double before = clock.monotonic();
  vadavoru::stop_music();
  EXPECT_EQ(clock.monotonic(), before);  // returned at once
  EXPECT_EQ(vadavoru::music(), nullptr);
  auto& scheduler = vadavoru::gamecontroller().scheduler();
  for (const double expected : {0.4, 0.3, 0.2, 0.1}) {
    clock.advance(vadavoru::kFadeStepSeconds);
    EXPECT_EQ(scheduler.run_due(), 1U);
    EXPECT_NEAR(theme->volume(), expected, 1e-9);
  }
  EXPECT_EQ(scheduler.pending(), 0U);
  EXPECT_NO_THROW(vadavoru::stop_music());  // nothing plays: nothing to do

  vadavoru::shutdown();
  sound::close();
}

TEST(Logo, WithoutItsSoundHandsOverOnTheFirstFrameNotWhileBuilt) {
  int switches = 0;
  std::string next;
  auto id = tessal::utils::topics().subscribe("change-game-object", [&](const tessal::utils::Kwargs& kwargs) {
    ++switches;
    next = kwargs.get_string("game_object_name");
  });
  // No sound set up: the logo cannot start.
  auto logo = game_components::create_logo_gameobject("StartupUpdate");
  EXPECT_EQ(switches, 0);
  EXPECT_TRUE(logo->running);
  logo->update();
  EXPECT_EQ(switches, 1);
  EXPECT_EQ(next, "StartupUpdate");
  EXPECT_FALSE(logo->running);
  tessal::utils::topics().unsubscribe(id);
}

}  // namespace
}  // namespace game_client
