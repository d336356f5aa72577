// The sound layer over the native engine, rendered through its offline output.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "tessal/audio/native_engine.hpp"
#include "tessal/audio/native_map_acoustics.hpp"
#include "tessal/audio/sound_manager.hpp"
#include "tessal/audio/tests/support/wav.hpp"
#include "tessal_core/src/maps/native_map_2d.hpp"

namespace tessal::audio {
namespace {

using testing::noise_wav;
using testing::rms;
using testing::sine_wav;

// One mixer block at 48 kHz.
constexpr std::size_t kBlock = 1024;
// Below this RMS a channel counts as silent.
constexpr double kSilence = 1e-4;

// Runs the manager on a real NativeEngine whose offline output hands over samples when a test
// calls render(). Tests therefore judge a voice by the level of the rendered frames as well as by
// its id. The listener starts at the origin, and the sounds are loaded from generated bytes, so no
// files are needed.
class NativeSoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manager.set_listener_position(0, 0, 0);
    ASSERT_TRUE(manager.load_sound(sine_wav(440, 2.0), std::string("tone")));
    ASSERT_TRUE(manager.load_sound(noise_wav(2.0), std::string("noise")));
    ASSERT_TRUE(manager.load_sound(noise_wav(0.1, 0.5), std::string("burst")));
  }

  std::vector<float> render(std::size_t frames) { return engine->native().offline_output()->render(frames); }

  std::shared_ptr<NativeEngine> engine =
      std::make_shared<NativeEngine>(std::nullopt, tessal_core::SoundOutputKind::offline);
  SoundManager manager{engine};
};

TEST_F(NativeSoundTest, PlaysByNameIn2dAnd3d) {
  auto flat = manager.play("tone");
  ASSERT_NE(flat->channel_id(), 0u);
  auto out = render(4 * kBlock);
  EXPECT_GT(rms(out, 0), 0.05);
  EXPECT_NEAR(rms(out, 0), rms(out, 1), 1e-3);  // a 2D voice is centred
  flat->stop();
  // Renders past the end of the stopped tone so that it does not leak into the left and right
  // levels measured next.
  render(2 * kBlock);

  // Forward +z, up +y: a source at +x is at the listener's right.
  auto right = manager.play3d("noise", {3, 0, 0});
  ASSERT_NE(right->channel_id(), 0u);
  out = render(8 * kBlock);
  // Only the last four of the eight blocks count, which leaves the voice's onset out of the
  // comparison.
  EXPECT_GT(rms(out, 1, 4 * kBlock), 2.0 * rms(out, 0, 4 * kBlock));
}

TEST_F(NativeSoundTest, BudgetOfTwoStopsTheOldestVoiceWhenAThirdStarts) {
  manager.add_channel_group("zombie_voices", 2);
  // Looping keeps the voices from ending by themselves, so the budget is what stops the first one.
  auto first = manager.play3d("tone", {0, 0, 3}, {.looping = true, .channel_group = "zombie_voices"});
  auto second = manager.play3d("tone", {0, 0, 4}, {.looping = true, .channel_group = "zombie_voices"});
  render(kBlock);
  // Saved now because the handle reads 0 once its voice is stopped, and the engine has to be asked
  // about the old id.
  const auto first_id = first->channel_id();
  auto third = manager.play3d("tone", {0, 0, 5}, {.looping = true, .channel_group = "zombie_voices"});
  EXPECT_EQ(first->channel_id(), 0u);
  EXPECT_FALSE(engine->is_channel_playing(first_id));
  EXPECT_TRUE(second->is_playing());
  EXPECT_TRUE(third->is_playing());
  EXPECT_EQ(manager.channel_groups().at("zombie_voices").size(), 2u);
}

TEST_F(NativeSoundTest, DroppingTheLastHandleStopsTheVoice) {
  // A looping tone cannot run out, so the silence below comes from dropping the handle.
  auto voice = manager.play("tone", {.looping = true});
  auto out = render(2 * kBlock);
  EXPECT_GT(rms(out, 0), 0.05);
  const auto id = voice->channel_id();
  voice.reset();
  render(2 * kBlock);  // room for the stop's fade
  out = render(2 * kBlock);
  EXPECT_LT(rms(out, 0), kSilence);
  EXPECT_FALSE(engine->is_channel_playing(id));
}

TEST_F(NativeSoundTest, ReverbPresetsShapeTheTail) {
  // Energy after a short burst has ended: the reverb's tail only.
  const auto tail_after_burst = [&](const char* preset) {
    EXPECT_TRUE(manager.set_reverb_preset(preset));
    // The handle must live through the render, since dropping it stops the voice. It goes when the
    // lambda returns, before the next preset is measured.
    const auto burst = manager.play3d("burst", {0, 0, 2}, {.reverb_wet = 1.0});
    const auto out = render(24 * kBlock);
    // The 0.1 s burst is 4800 frames at 48 kHz, under five blocks. Measuring from block 8, frame
    // 8192, leaves the dry sound out.
    return rms(out, 0, 8 * kBlock, 24 * kBlock);
  };
  // OFF is measured first so that no hangar tail can ring into it.
  const double off = tail_after_burst("OFF");
  const double hangar = tail_after_burst("hangar");
  EXPECT_GT(hangar, 10.0 * off);
  // The ratio alone would accept a tiny tail when off is close to zero; this asks for a level
  // above silence as well.
  EXPECT_GT(hangar, kSilence);
}

// Map acoustics through the native map: listener at (10, 0, 10) facing +z.
class NativeMapSoundTest : public NativeSoundTest {
 protected:
  // The base runs first because it puts the listener at the origin; the call after it then moves
  // the listener to this map's spot.
  void SetUp() override {
    NativeSoundTest::SetUp();
    manager.set_listener_position(10, 0, 10);
    manager.set_active_map(std::make_shared<NativeMapAcoustics>(map));
  }

  // Gives the volume factor the engine holds for the voice, 1 meaning unobstructed, or -1 when the
  // engine reports none for that id.
  float occlusion_volume(const SoundChannel& voice) {
    const auto through = engine->native().channel_transmission(voice.channel_id());
    return through ? through->volume : -1.0f;
  }

  // Shared with the bound acoustics, so walls and doors a test changes here reach the engine at
  // the next update().
  std::shared_ptr<tessal_core::NativeMap2D> map = std::make_shared<tessal_core::NativeMap2D>(100, 100, 1);
};

TEST_F(NativeMapSoundTest, VoiceBehindAWallIsAttenuatedEveryFrameAndRecoversWhenTheDoorOpens) {
  // The map's second coordinate is the world's z. The walls leave a gap from x 8 to 12 at z 15,
  // and the straight line from listener (10, 10) to source (10, 20) passes through it at x 10,
  // where the door stands.
  map->add_wall(0, 15, 8, 15, "brick");
  map->add_wall(12, 15, 20, 15, "brick");
  map->add_door_obstacle(10, 15,
                         false);  // the doorway between the two walls, closed
  auto voice = manager.play3d("tone", {10, 0, 20}, {.looping = true});
  ASSERT_NE(voice->channel_id(), 0u);

  manager.update();
  const float closed = occlusion_volume(*voice);
  EXPECT_LT(closed, 0.5f);
  // These blocks are thrown away to let the level settle before it is measured.
  render(8 * kBlock);
  const double closed_level = rms(render(4 * kBlock), 0) + rms(render(4 * kBlock), 1);

  map->set_door_state(10, 15, true);
  manager.update();
  EXPECT_FLOAT_EQ(occlusion_volume(*voice), 1.0f);
  render(8 * kBlock);
  const double open_level = rms(render(4 * kBlock), 0) + rms(render(4 * kBlock), 1);
  EXPECT_GT(open_level, 2.0 * closed_level);

  // The source moves behind the brick: the next frame occludes it again.
  voice->set_position(Position3D{4, 0, 20});
  // From (10, 10) to (4, 20) the line crosses z 15 at x 7, inside the first wall's span of 0 to 8,
  // so the open door no longer helps.
  manager.update();
  EXPECT_LT(occlusion_volume(*voice), 0.5f);
}

TEST_F(NativeMapSoundTest, UnboundMapLeavesVoicesAsTheyAre) {
  // This wall spans x 0 to 20 and would block the source at x 10 if the map were still bound.
  map->add_wall(0, 15, 20, 15, "concrete");
  auto voice = manager.play3d("tone", {10, 0, 20}, {.looping = true});
  manager.set_active_map(nullptr);
  manager.update();
  EXPECT_FLOAT_EQ(occlusion_volume(*voice), 1.0f);
  manager.update_map_acoustics(NativeMapAcoustics(nullptr));
  EXPECT_FLOAT_EQ(occlusion_volume(*voice), 1.0f);
}

TEST_F(NativeSoundTest, FilesLoadByNameFromTheSoundFoldersOnly) {
  const auto folder =
      std::filesystem::temp_directory_path() /
      ("tessal_native_sounds_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  std::filesystem::create_directories(folder / "2d");
  const auto bytes = sine_wav(440, 0.5);
  // The temporary stream closes at the end of the statement, so the bytes are on disk before the
  // first play reads them.
  std::ofstream(folder / "2d" / "click.wav", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Lies in an allowed folder, so its name is accepted, but its content does not decode: the play
  // gives id 0 and no cache entry.
  std::ofstream(folder / "2d" / "broken.wav") << "not a sound";
  manager.set_sound_folders({folder});

  EXPECT_NE(manager.play("2d/click.wav")->channel_id(), 0u);
  EXPECT_EQ(manager.play("2d/broken.wav")->channel_id(), 0u);
  EXPECT_FALSE(manager.cache().contains("2d/broken.wav"));
  // An explicit load by the program's own code reads the file it names.
  EXPECT_TRUE(manager.load_sound((folder / "2d" / "click.wav").string(), std::string("click")));
  EXPECT_FALSE(manager.load_sound((folder / "missing.wav").string(), std::string("missing")));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tessal::audio
