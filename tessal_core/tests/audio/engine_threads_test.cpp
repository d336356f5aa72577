// Caller threads and the mixer thread meet only through the mixer's hand-over
// and atomics: hammer every per-voice setter while another thread renders.
// Built again under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "tessal_core/src/audio/acoustic_map.hpp"
#include "tessal_core/tests/audio/support/engine_fixture.hpp"

using namespace audio_test;

namespace {
class HalfWall : public tessal_core::audio::AcousticMap {
 public:
  tessal_core::audio::AudioRay trace_audio_ray(double, double sy, double, double ey) const override {
    return (sy < 0) != (ey < 0) ? tessal_core::audio::AudioRay{0.25f, 0.08f} : tessal_core::audio::AudioRay{};
  }
};
}  // namespace

TEST(SoundEngineThreads, CallersAndTheMixerThreadNeverRace) {
  OfflineEngine e;
  e.load("tone", sine(300, 0.3f));
  e.load("loop", noise(0.5f));
  e->set_reverb_properties(std::vector<double>{1500, 7, 11, 5000, 83, 100, 100, 250, 0, 14500, 96, -8.0});
  auto* out = e->offline_output();
  std::atomic<bool> stop{false};
  std::atomic<bool> finite{true};
  std::thread mixer([&] {
    while (!stop.load()) {
      const auto s = out->render(1024);
      if (!all_finite(s)) finite = false;
    }
  });
  auto caller = [&](int seed) {
    HalfWall wall;
    std::vector<tessal_core::NativeSoundEngine::ChannelId> ids;
    for (int i = 0; i < 300; ++i) {
      const double a = (i + seed) * 0.1;
      if (i % 10 == 0)
        ids.push_back(e->play_3d(i % 20 ? "tone" : "loop", std::sin(a) * 4, 0, std::cos(a) * 4, 0.5f,
                                 i % 20 == 0, i % 30 != 0));
      for (auto id : ids) {
        e->set_channel_position(id, std::sin(a) * 3, 0.5, std::cos(a) * 3);
        e->set_channel_volume(id, 0.8f);
        e->set_channel_pitch(id, 1.0f + 0.1f * static_cast<float>(std::sin(a)));
        e->set_channel_transmission(id, 0.5f, 0.3f);
        e->set_channel_reverb_wet(id, 0.3f);
        e->is_channel_playing(id);
      }
      e->set_listener_position(std::sin(a), 0, std::cos(a), std::cos(a), 0.0, std::sin(a));
      e->update_map_acoustics(wall);
      if (i % 25 == 0 && !ids.empty()) {
        e->stop_channel(ids.front());
        ids.erase(ids.begin());
      }
      e->update();
    }
  };
  std::thread a(caller, 0), b(caller, 1000);
  a.join();
  b.join();
  stop = true;
  mixer.join();
  EXPECT_TRUE(finite.load());
}

// A loader thread decodes outside the engine's lock: replacing a sound that
// is playing, while other threads play it and the mixer renders it, must
// leave every voice with whole samples (the old sound lives on in its voices).
TEST(SoundEngineThreads, ALoaderReplacingASoundRacesNoPlayOrRender) {
  OfflineEngine e;
  e.load("cue", sine(440, 0.3f));
  const auto bytes_a = wav_bytes(sine(440, 0.3f));
  const auto bytes_b = wav_bytes(noise(0.4f));
  auto* out = e->offline_output();
  std::atomic<bool> stop{false};
  std::atomic<bool> finite{true};
  std::thread mixer([&] {
    while (!stop.load()) {
      if (!all_finite(out->render(1024))) finite = false;
    }
  });
  std::thread loader([&] {
    for (int i = 0; i < 200; ++i) EXPECT_TRUE(e->load_sound_from_memory("cue", i % 2 ? bytes_a : bytes_b));
  });
  for (int i = 0; i < 400; ++i) {
    e->play_sound("cue", 0.2f, false);
    if (i % 10 == 0) e->update();
  }
  loader.join();
  stop = true;
  mixer.join();
  EXPECT_TRUE(finite.load());
}
