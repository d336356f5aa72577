// The device path end to end through SDL's headless audio drivers.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "tessal_core/tests/audio/support/engine_fixture.hpp"

using namespace audio_test;

namespace {

// Largest magnitude among the first float samples written (the disk driver
// writes raw float32 without a header).
float disk_peak(const std::filesystem::path& file) {
  constexpr std::size_t kMaxSamples = 1 << 20;  // ~11 s of stereo: plenty, and bounded
  std::ifstream in(file, std::ios::binary);
  float p = 0, v = 0;
  for (std::size_t n = 0; n < kMaxSamples && in.read(reinterpret_cast<char*>(&v), sizeof v); ++n) {
    if (std::isfinite(v)) p = std::max(p, std::fabs(v));
  }
  return p;
}

tessal_core::SoundEngineSettings device_settings(const std::filesystem::path& folder) {
  tessal_core::SoundEngineSettings s;
  s.output = tessal_core::SoundOutputKind::device;
  s.sound_folders = {folder};
  return s;
}

}  // namespace

TEST(DeviceOutput, DiskDriverReceivesTheMix) {
  TempDir dir;
  const auto file = dir.path() / "out.raw";
  ::setenv("SDL_AUDIODRIVER", "disk", 1);
  ::setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  // Real-time pace (the default delay), so the file stays small.
  ::unsetenv("SDL_DISKAUDIODELAY");
  write_file(dir.path() / "tone.wav", wav_bytes(sine(440, 0.5f, 0.5f)));
  {
    tessal_core::NativeSoundEngine engine(std::nullopt, device_settings(dir.path()));
    ASSERT_TRUE(engine.is_fmod_loaded());
    engine.set_listener_position(0, 0, 0);
    ASSERT_NE(engine.play_3d("tone.wav", 2, 0, 1, std::nullopt, true), 0u);
    ASSERT_NE(engine.play_sound("tone.wav", 0.5f, true), 0u);
    // Generous wait for a loaded machine.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (disk_peak(file) < 0.1f && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    engine.close();
  }
  EXPECT_GT(disk_peak(file), 0.1f);
  EXPECT_LE(disk_peak(file), 1.0f);
}

TEST(DeviceOutput, DummyDriverOpensAndPlays) {
  TempDir dir;
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  write_file(dir.path() / "tone.wav", wav_bytes(sine(440, 0.05f)));
  tessal_core::NativeSoundEngine engine(std::string("fmod_native"), device_settings(dir.path()));
  ASSERT_TRUE(engine.is_fmod_loaded());
  EXPECT_EQ(engine.offline_output(), nullptr);
  const auto id = engine.play_3d("tone.wav", 1, 0, 0);
  ASSERT_NE(id, 0u);
  // The dummy driver plays in real time: the 50 ms sound ends on its own.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (engine.is_channel_playing(id) && std::chrono::steady_clock::now() < deadline) {
    engine.update();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  engine.update();
  EXPECT_FALSE(engine.is_channel_playing(id));
}

TEST(DeviceOutput, NoDeviceLeavesAnEngineWithoutMixer) {
  ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  testing::internal::CaptureStderr();
  tessal_core::NativeSoundEngine engine(std::string("fmod_native"), device_settings("."));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[tessal_core Error] Mixer::open failed: "), std::string::npos) << err;
  EXPECT_FALSE(engine.is_fmod_loaded());
  testing::internal::CaptureStderr();
  EXPECT_EQ(engine.play_sound("x"), 0u);
  testing::internal::GetCapturedStderr();
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
}
