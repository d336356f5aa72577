// Transmission, materials, map acoustics and reverb, measured on the offline output.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tessal_core/src/audio/acoustic_map.hpp"
#include "tessal_core/src/maps/native_map_2d.hpp"
#include "tessal_core/tests/audio/support/engine_fixture.hpp"

using namespace audio_test;
using tessal_core::audio::AcousticMap;
using tessal_core::audio::AudioRay;

namespace {

// Frames per render block; the tests render whole multiples of it and skip leading blocks by it.
constexpr std::size_t kBlock = 1024;

// Stands in for the 2D map: one wall whose state the test flips, and a record
// of every traced ray.
class FakeMap : public AcousticMap {
 public:
  struct Ray {
    double sx, sy, ex, ey;
  };
  bool wall = false;
  // The same pair the material table below expects for brick, so fake and real walls can be
  // compared.
  AudioRay blocked{0.25f, 0.08f};  // brick
  // Mutable because the const trace method has to record its calls.
  mutable std::vector<Ray> rays;
  AudioRay trace_audio_ray(double sx, double sy, double ex, double ey) const override {
    rays.push_back({sx, sy, ex, ey});
    return wall ? blocked : AudioRay{};
  }
};

}  // namespace

// The tone run isolates the level and the noise run isolates the treble. Each ratio is taken
// against the open render of the same engine, so the absolute loudness of the source cancels out.
TEST(Acoustics, BrickWallCutsTheLevelAndTheTrebleAndOpeningRestoresThem) {
  for (const bool tone : {true, false}) {
    OfflineEngine e;
    e.load("src", tone ? sine(200, 3.0f, 0.5f) : noise(3.0f));
    const auto id = e->play_3d("src", 0, 0, 3, std::nullopt, true);
    ASSERT_NE(id, 0u);
    FakeMap map;
    // Flipping the wall does nothing by itself: the voice picks up a new state only through the
    // next update_map_acoustics, so each render must follow one.
    e->update_map_acoustics(map);
    const auto open = e.render(16 * kBlock);
    map.wall = true;
    e->update_map_acoustics(map);
    const auto walled = e.render(16 * kBlock);
    map.wall = false;
    e->update_map_acoustics(map);
    const auto reopened = e.render(16 * kBlock);
    const std::size_t from = 2 * kBlock;  // past the one-block ramp
    if (tone) {
      // 200 Hz passes the brick low-pass almost unchanged: the level is the brick's 0.25.
      EXPECT_NEAR(rms(walled, 0, from) / rms(open, 0, from), 0.25, 0.02);
      EXPECT_NEAR(rms(reopened, 0, from) / rms(open, 0, from), 1.0, 0.02);
    } else {
      // Energy goes with the square of the level, so a plain 0.25 gain would leave 0.0625. The
      // bound is a tenth of that, 0.00625, which only the low-pass can reach.
      const double hf = band_energy_above(walled, 0, 4000, from) / band_energy_above(open, 0, 4000, from);
      EXPECT_LT(hf, 0.25 * 0.25 * 0.1) << "treble above 4 kHz must drop far more than the level";
      EXPECT_NEAR(band_energy_above(reopened, 0, 4000, from) / band_energy_above(open, 0, 4000, from), 1.0,
                  0.1);
    }
  }
}

// The map's second axis is the engine's z. The listener at (4, 1.7, 3) must give a ray starting at
// (4, 3), with the height 1.7 dropped.
TEST(Acoustics, RaysRunOnTheGroundPlaneFromListenerToVoice) {
  OfflineEngine e;
  e.load("src", sine(200, 1.0f));
  e->set_listener_position(4, 1.7, 3);
  const auto id = e->play_3d("src", 10, 0, 3, std::nullopt, true);
  e->play_3d("src", 10, 0, 3, std::nullopt, true, false);  // mixer 3D: no ray
  e->play_sound("src");                                    // flat: no ray
  FakeMap map;
  map.wall = true;
  e->update_map_acoustics(map);
  // Three voices are playing, but only the binaural one may be traced.
  ASSERT_EQ(map.rays.size(), 1u);
  EXPECT_DOUBLE_EQ(map.rays[0].sx, 4);
  EXPECT_DOUBLE_EQ(map.rays[0].sy, 3);
  EXPECT_DOUBLE_EQ(map.rays[0].ex, 10);
  EXPECT_DOUBLE_EQ(map.rays[0].ey, 3);
  // The wall is up, so the traced result must also have arrived at the voice as its target.
  const auto t = e->channel_transmission(id);
  ASSERT_TRUE(t);
  EXPECT_FLOAT_EQ(t->volume, 0.25f);
  EXPECT_FLOAT_EQ(t->alpha, 0.08f);
}

// The map has no wall here, so the count of recorded rays is the only evidence.
TEST(Acoustics, OtherBackendsTraceNothing) {
  for (const char* backend : {"fmod_native", "disabled"}) {
    OfflineEngine e{std::string(backend)};
    e.load("src", sine(200, 1.0f));
    e->play_3d("src", 10, 0, 3);
    FakeMap map;
    e->update_map_acoustics(map);
    EXPECT_TRUE(map.rays.empty()) << backend;
  }
}

TEST(Acoustics, MaterialsAndTransmissionSetTheBinauralTargets) {
  OfflineEngine e;
  e.load("src", sine(200, 1.0f));
  const auto id = e->play_3d("src", 0, 0, 3);
  struct Case {
    const char* material;
    float volume, alpha;
  };
  // Names match without regard to case, and an unknown name means fully open. The escaped bytes
  // are U+212A, the Kelvin sign, whose lower case is a plain k, so it must still match brick. A
  // leading space is not trimmed, so that name counts as unknown.
  for (const Case c : {Case{"Concrete", 0.10f, 0.025f}, Case{"brick", 0.25f, 0.08f},
                       Case{"GLASS", 0.65f, 0.55f}, Case{"metal", 0.20f, 0.12f}, Case{"steel", 0.20f, 0.12f},
                       Case{"wood", 0.45f, 0.20f}, Case{"BRIC\xE2\x84\xAA", 0.25f, 0.08f}, Case{"open", 1, 1},
                       Case{"none", 1, 1}, Case{"", 1, 1}, Case{" brick", 1, 1}}) {
    // One voice serves all cases, so each also shows that a new material replaces the last: open
    // after the Kelvin-sign brick must return to 1.
    e->set_channel_material(id, c.material);
    const auto t = e->channel_transmission(id);
    ASSERT_TRUE(t);
    EXPECT_FLOAT_EQ(t->volume, c.volume) << c.material;
    EXPECT_FLOAT_EQ(t->alpha, c.alpha) << c.material;
  }
  // Targets are read back exactly as set, even out of range, so any bounding belongs to rendering
  // and not to this setter.
  e->set_channel_transmission(id, 2.0f, -1.0f);
  EXPECT_FLOAT_EQ(e->channel_transmission(id)->volume, 2.0f);
  EXPECT_FLOAT_EQ(e->channel_transmission(id)->alpha, -1.0f);
  // Garbage targets never reach the output as NaN.
  e->set_channel_transmission(id, std::nanf(""), std::nanf(""));
  EXPECT_TRUE(all_finite(e.render(4096)));
  // Sound must return once the targets are sane, which fails if a NaN has lodged in the voice's
  // running state. The first 2048 frames are left out as settling time.
  e->set_channel_transmission(id, 1, 1);
  EXPECT_GT(rms(e.render(4096), 0, 2048), 0.01);

  // A flat voice has no transmission at all: setting a material on it is ignored and the query
  // stays empty.
  const auto flat = e->play_sound("src");
  e->set_channel_material(flat, "brick");
  EXPECT_FALSE(e->channel_transmission(flat));
}

TEST(Acoustics, ReverbPresetAddsADecayingTailThatTheWetLevelScales) {
  const std::vector<double> hangar{10000, 20, 30, 5000, 23, 100, 100, 250, 0, 3400, 72, -7.4};
  const std::vector<double> off{1000, 7, 11, 5000, 100, 100, 100, 250, 0, 20, 96, -80.0};
  // A fresh engine for each run keeps one tail from leaking into the next. The burst lasts 0.1 s,
  // and at 48 kHz the windows cover 0.2 to 0.5 s and 1.5 to 2 s.
  auto tail = [&](const std::vector<double>& preset, float wet) {
    OfflineEngine e;
    e.load("burst", noise(0.1f, 0.5f));
    EXPECT_TRUE(e->set_reverb_properties(preset));
    const auto id = e->play_3d("burst", 0, 0, 2);
    EXPECT_TRUE(e->set_channel_reverb_wet(id, wet));
    const auto s = e.render(3 * 48000);
    // Two windows after the burst has ended.
    return std::pair{rms(s, 0, 9600, 24000), rms(s, 0, 72000, 96000)};
  };
  const auto full = tail(hangar, 1.0f);
  const auto half = tail(hangar, 0.5f);
  const auto dry = tail(off, 1.0f);
  EXPECT_GT(full.first, 1e-3);
  EXPECT_GT(full.second, 1e-5);
  EXPECT_LT(full.second, full.first * 0.8);  // it decays
  // The wet level scales the tail linearly, so half the send gives half the level within 2
  // percent.
  EXPECT_NEAR(half.first / full.first, 0.5, 0.02);
  // Near silence with the other preset shows that the windows hold no direct sound, so the levels
  // above are reverb alone.
  EXPECT_LT(dry.first, 1e-6);
}

TEST(Acoustics, ReverbArgumentsAreChecked) {
  OfflineEngine e;
  e.load("src", sine(200, 1.0f));
  const auto id = e->play_sound("src");
  std::vector<double> ok{1500, 7, 11, 5000, 83, 100, 100, 250, 0, 14500, 96, -8.0};
  EXPECT_TRUE(e->set_reverb_properties(ok));
  // The list must hold exactly 12 values: 11 are refused here and 13 below.
  EXPECT_FALSE(e->set_reverb_properties(std::vector<double>(ok.begin(), ok.begin() + 11)));
  auto longer = ok;
  longer.push_back(1);
  EXPECT_FALSE(e->set_reverb_properties(longer));
  for (double bad : {INFINITY, NAN}) {
    // A copy with a single bad entry, so the refusal can only come from that value.
    auto b = ok;
    b[3] = bad;
    EXPECT_FALSE(e->set_reverb_properties(b));
  }
  // A negative send is accepted, while NaN and an id without a voice are refused.
  EXPECT_TRUE(e->set_channel_reverb_wet(id, -0.5f));
  EXPECT_FALSE(e->set_channel_reverb_wet(id, std::nanf("")));
  EXPECT_FALSE(e->set_channel_reverb_wet(999, 1.0f));
  // After close even the list accepted at the start is refused.
  e->close();
  EXPECT_FALSE(e->set_reverb_properties(ok));
}

TEST(Acoustics, TheNativeMapsBrickWallAndClosedDoorOccludeAVoice) {
  OfflineEngine e;
  e.load("src", sine(200, 3.0f, 0.5f));
  tessal_core::NativeMap2D map(20, 20, 1);
  e->set_listener_position(5, 0, 5);
  const auto id = e->play_3d("src", 5, 0, 10, std::nullopt, true);
  e->update_map_acoustics(map);
  EXPECT_FLOAT_EQ(e->channel_transmission(id)->volume, 1.0f);
  // Reference level for the walled render, taken after an update that found the map empty.
  const auto open = e.render(8 * kBlock);

  map.add_wall(0, 7, 20, 7, "brick");  // between listener (5, 5) and voice (5, 10)
  e->update_map_acoustics(map);
  EXPECT_FLOAT_EQ(e->channel_transmission(id)->volume, 0.25f);
  EXPECT_FLOAT_EQ(e->channel_transmission(id)->alpha, 0.08f);
  const auto walled = e.render(8 * kBlock);
  // Checks the rendered output too, since the stored target alone would not show that the mixer
  // applies it.
  EXPECT_NEAR(rms(walled, 0, 2 * kBlock) / rms(open, 0, 2 * kBlock), 0.25, 0.02);

  // Without this the brick wall would still cross the ray, and the door's own value could not be
  // seen.
  map.clear();
  map.add_door_obstacle(5, 8, false);
  e->update_map_acoustics(map);
  EXPECT_FLOAT_EQ(e->channel_transmission(id)->volume, 0.4f);
  // The last argument is the open state: the door was added with false and blocked to 0.4, and
  // true lets the voice through at 1.0.
  map.set_door_state(5, 8, true);
  e->update_map_acoustics(map);
  EXPECT_FLOAT_EQ(e->channel_transmission(id)->volume, 1.0f);
}
