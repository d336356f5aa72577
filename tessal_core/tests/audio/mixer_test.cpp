/*
 * Renders sounds through a Mixer into an OfflineOutput and judges the interleaved stereo samples
 * that come back by level, zero crossings or band energy. In most tests a generated Pcm becomes a
 * SoundData, play turns it into a voice, setters on that voice adjust it, and render produces the
 * frames to measure. Settings made between two render calls are heard in the second one, so the
 * order of setters and renders is part of what is tested. Each test builds its own mixer, so no
 * voice or reverb tail passes from one to the next.
 */
#include "tessal_core/src/audio/mixer.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "tessal_core/src/audio/outputs.hpp"
#include "tessal_core/tests/audio/support/fixtures.hpp"

using namespace tessal_core::audio;
using namespace audio_test;

namespace {

std::shared_ptr<const SoundData> make_sound(const Pcm& pcm) {
  auto s = std::make_shared<SoundData>();
  s->channels = pcm.channels;
  s->sample_rate = pcm.rate;
  s->pcm = pcm.samples;
  return s;
}

// Zero crossings per second of the left channel: a frequency estimate.
double crossings_per_second(const std::vector<float>& st, std::size_t begin, std::size_t end) {
  // A sine changes sign twice per cycle, hence the division by 2. A 500 Hz tone over 24000 frames
  // has about 500 changes: 500 * 48000 / 24000 / 2 = 500.
  int n = 0;
  for (std::size_t i = begin + 1; i < end; ++i) n += (st[2 * (i - 1)] < 0) != (st[2 * i] < 0);
  return n * 48000.0 / static_cast<double>(end - begin) / 2.0;
}

}  // namespace

TEST(Mixer, FlatVoicePlaysAtItsVolumeAndEndsAfterItsLength) {
  Mixer mixer;
  OfflineOutput out(mixer);
  auto v = mixer.play({make_sound(sine(500, 0.1f, 0.5f)), false, Positioning::flat, nullptr, false});
  ASSERT_TRUE(v);
  v->set_volume(0.5f);
  auto s = out.render(9600);
  // Amplitude 0.5 times volume 0.5 gives a peak of 0.25, and a sine's RMS is its peak over the
  // square root of 2, about 0.177. The 0.1 s sound fills just these 4800 frames.
  EXPECT_NEAR(rms(s, 0, 0, 4800), 0.25 / std::sqrt(2.0), 0.005);
  EXPECT_NEAR(rms(s, 1, 0, 4800), 0.25 / std::sqrt(2.0), 0.005);
  EXPECT_LT(rms(s, 0, 6144), 1e-6);
  // The voice reports its end before the mixer lets go of it: the count stays at 1 until another
  // block has run and reap has collected it.
  EXPECT_FALSE(v->is_playing());
  EXPECT_EQ(mixer.voice_count(), 1u);
  out.render(1024);  // the retired voice is handed back on the next block
  mixer.reap();
  EXPECT_EQ(mixer.voice_count(), 0u);
}

TEST(Mixer, PitchAndSampleRateChangeThePlaybackRate) {
  struct Case {
    int rate;
    float pitch;
    double expected_hz;
  };
  // The sine is generated at the case's own rate, so a 24000 Hz sound must still be heard at 500
  // Hz. Only the pitch factor moves the expected frequency.
  for (const Case c :
       {Case{48000, 1.0f, 500}, Case{48000, 2.0f, 1000}, Case{24000, 1.0f, 500}, Case{48000, 0.5f, 250}}) {
    Mixer mixer;
    OfflineOutput out(mixer);
    auto v = mixer.play({make_sound(sine(500, 1.0f, 0.5f, c.rate)), true, Positioning::flat, nullptr, false});
    v->set_pitch(c.pitch);
    auto s = out.render(24000);
    EXPECT_NEAR(crossings_per_second(s, 0, 24000), c.expected_hz, c.expected_hz * 0.02)
        << c.rate << " " << c.pitch;
  }
}

TEST(Mixer, LoopingKeepsPlayingAndPauseSilencesWithoutLosingThePlace) {
  Mixer mixer;
  OfflineOutput out(mixer);
  // 0.05 s at 48000 Hz is 2400 frames, or 25 whole cycles, so the loop joins without a jump. The
  // 48000 frames rendered next take about 20 passes.
  auto v = mixer.play({make_sound(sine(500, 0.05f)), true, Positioning::flat, nullptr, false});
  auto s = out.render(48000);
  EXPECT_GT(rms(s, 0, 40000), 0.3);
  EXPECT_TRUE(v->is_playing());
  v->set_paused(true);
  s = out.render(4096);
  // The first 1024 frames after the pause are left out, as the sound may still be fading there. A
  // paused voice goes on counting as playing, while a stopped one does not, even before the next
  // render.
  EXPECT_LT(rms(s, 0, 1024), 1e-6);
  EXPECT_TRUE(v->is_playing());
  v->set_paused(false);
  s = out.render(4096);
  EXPECT_GT(rms(s, 0, 1024), 0.3);
  v->stop();
  EXPECT_FALSE(v->is_playing());
  s = out.render(2048);
  EXPECT_LT(rms(s, 0, 1024), 1e-6);
}

TEST(Mixer, NativeThreeDPansToTheRightOfTheListenerAndFallsOffWithDistance) {
  Mixer mixer;
  OfflineOutput out(mixer);
  // With these vectors +x lies to the listener's right and -x to the left.
  mixer.set_listener({0, 0, 0}, {0, 0, 1}, {0, 1, 0});
  // The voice starts paused so that its position is set before the first frame sounds.
  auto right = mixer.play({make_sound(sine(500, 1.0f)), true, Positioning::mixer_3d, nullptr, true});
  right->set_position({4, 0, 0});
  right->set_paused(false);
  auto s = out.render(4096);
  EXPECT_GT(rms(s, 1), 10 * rms(s, 0));
  EXPECT_NEAR(rms(s, 1), 0.5 / std::sqrt(2.0) / 4.0, 0.01);  // inverse roll-off from 1 unit
  right->set_position({-10, 0, 0});
  // The linear gain is (19 - 10) / (19 - 1) = 0.5, where the inverse roll-off would have given
  // 0.1.
  right->set_linear_rolloff(1, 19);  // 10 units: half way from 1 to 19
  // These frames hold the move from right to left and are dropped, so that the next render
  // measures the settled level.
  out.render(1024);
  s = out.render(4096);
  EXPECT_GT(rms(s, 0), 10 * rms(s, 1));
  EXPECT_NEAR(rms(s, 0), 0.5 / std::sqrt(2.0) * 0.5, 0.01);
}

TEST(Mixer, ReverbSendAddsATailThatScalesWithTheSend) {
  // A fresh mixer for each send keeps one tail out of the next. The noise has the same seed each
  // time, so the levels can be compared as ratios.
  auto tail_rms = [](float send) {
    Mixer mixer;
    OfflineOutput out(mixer);
    EXPECT_TRUE(mixer.set_reverb_properties({3400, 20, 30, 5000, 23, 100, 100, 250, 0, 3400, 72, -7.4f}));
    auto v = mixer.play({make_sound(noise(0.1f)), false, Positioning::flat, nullptr, false});
    v->set_reverb_send(send);
    auto s = out.render(48000);
    // The burst ends at frame 4800, so from 9600 on only the reverb is left to measure.
    return rms(s, 0, 9600, 24000);  // after the burst
  };
  const double full = tail_rms(1.0f), half = tail_rms(0.5f), none = tail_rms(0.0f);
  EXPECT_GT(full, 1e-3);
  EXPECT_NEAR(half / full, 0.5, 0.02);
  EXPECT_LT(none, 1e-6);
}

TEST(Mixer, RefusesInvalidReverbProperties) {
  Mixer mixer;
  // The unchanged preset is accepted first, so each refusal below comes from the one value that
  // was altered.
  EXPECT_TRUE(mixer.set_reverb_properties(kReverbOff));
  ReverbProperties p = kReverbOff;
  p[11] = 25;  // wet level above +20 dB
  EXPECT_FALSE(mixer.set_reverb_properties(p));
  p = kReverbOff;
  // NaN needs a case of its own, because every ordered comparison with it is false and a plain
  // range test can let it through.
  p[0] = std::nanf("");
  EXPECT_FALSE(mixer.set_reverb_properties(p));
}

TEST(Mixer, NonFiniteParametersNeverReachTheOutput) {
  Mixer mixer;
  OfflineOutput out(mixer);
  auto v = mixer.play({make_sound(sine(500, 1.0f)), true, Positioning::mixer_3d, nullptr, false});
  const float nan = std::nanf("");
  v->set_volume(nan);
  v->set_pitch(nan);
  v->set_position({nan, 0, nan});
  v->set_reverb_send(nan);
  auto s = out.render(4096);
  // Checked apart from the peak, since peak passes over NaN samples and would not show them.
  EXPECT_TRUE(all_finite(s));
  EXPECT_LE(peak(s), 1.0f);
}

TEST(Mixer, WritesAFloatWav) {
  Mixer mixer;
  OfflineOutput out(mixer);
  mixer.play({make_sound(sine(500, 0.5f)), false, Positioning::flat, nullptr, false});
  TempDir dir;
  std::string error;
  // 4800 frames are asked of a sound lasting 0.5 s, so the file's length follows the request and
  // not the sound.
  ASSERT_TRUE(out.render_to_wav(dir.path() / "out.wav", 4800, error)) << error;
  const auto decoded = decode_sound_file(dir.path() / "out.wav");
  ASSERT_TRUE(decoded.sound) << decoded.error;
  EXPECT_EQ(decoded.sound->channels, 2);
  EXPECT_EQ(decoded.sound->frames(), 4800u);
  EXPECT_FALSE(out.render_to_wav("/nonexistent-dir/out.wav", 10, error));
}

// A long recording goes to its file block by block; the file read back holds
// every block in order, and its header the whole length.
TEST(Mixer, AWavWrittenAsItComesHoldsEveryBlock) {
  TempDir dir;
  std::vector<float> all;
  {
    WavWriter writer(dir.path() / "stream.wav", 2, 48000);
    std::vector<float> block(2 * 800);
    for (int b = 0; b < 25; ++b) {
      // The pattern shifts by 7 per block within a period of 97, so all 25 blocks differ and a
      // lost, repeated or swapped one shows in the final comparison.
      for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<float>((b * 7 + static_cast<int>(i)) % 97) / 97.0f - 0.5f;
      ASSERT_TRUE(writer.append(block.data(), block.size()));
      all.insert(all.end(), block.begin(), block.end());
    }
    std::string error;
    ASSERT_TRUE(writer.close(error)) << error;
    EXPECT_TRUE(writer.close(error)) << "a second close answers as the first";
    EXPECT_FALSE(writer.append(block.data(), block.size())) << "nothing is added after close";
  }
  const auto decoded = decode_sound_file(dir.path() / "stream.wav");
  ASSERT_TRUE(decoded.sound) << decoded.error;
  EXPECT_EQ(decoded.sound->channels, 2);
  ASSERT_EQ(decoded.sound->frames(), 25u * 800u);
  // Exact equality is possible because the samples are stored as floats, with no rounding on the
  // way.
  EXPECT_EQ(decoded.sound->pcm, all);

  WavWriter nowhere("/nonexistent-dir/out.wav", 2, 48000);
  // A file that can't be created doesn't fail in the constructor: append returns false and close
  // delivers the reason.
  EXPECT_FALSE(nowhere.append(all.data(), 2));
  std::string error;
  EXPECT_FALSE(nowhere.close(error));
  EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
}

TEST(Mixer, ReverbDecayTimeAndHighFrequencyRatioShapeTheTail) {
  // Decay rate in dB per second over the tail of a short burst, for one band.
  auto decay_db_per_s = [](float decay_ms, float hf_ratio, bool treble) {
    Mixer mixer;
    OfflineOutput out(mixer);
    // Late reverb only (mix 100), full diffusion and density, no shelf, open top.
    EXPECT_TRUE(
        mixer.set_reverb_properties({decay_ms, 0, 0, 4000, hf_ratio, 100, 100, 250, 0, 20000, 100, 0}));
    auto v = mixer.play({make_sound(noise(0.05f)), false, Positioning::flat, nullptr, false});
    v->set_reverb_send(1.0f);
    const auto s = out.render(48000 * 2);
    // Energy in dB over 0.2 s of the tail. The bands end at 1000 Hz and start at 4000 Hz, so bass
    // and treble stay well apart.
    auto level = [&](std::size_t from) {
      const std::size_t to = from + 9600;
      return treble ? 10 * std::log10(band_energy_above(s, 0, 4000, from, to))
                    : 10 * std::log10(band_energy_below(s, 0, 1000, from, to));
    };
    // The two windows start 33600 frames, or 0.7 s, apart. A 2 s decay loses 21 dB between them,
    // which gives 30 dB/s.
    return (level(14400) - level(48000)) / 0.7;  // 0.3 s to 1.0 s after the start
  };
  // A 2 s decay falls 60 dB in 2 s: 30 dB/s; a 4 s decay half as fast.
  EXPECT_NEAR(decay_db_per_s(2000, 100, false), 30.0, 4.0);
  EXPECT_NEAR(decay_db_per_s(4000, 100, false), 15.0, 3.0);
  // An HF ratio of 25 % makes the treble die about four times as fast.
  const double bass = decay_db_per_s(2000, 25, false), treble = decay_db_per_s(2000, 25, true);
  // 25 % of 2 s is 0.5 s, so 120 dB/s against 30. Asking for a factor of 3 instead of 4 leaves
  // room for measuring error.
  EXPECT_GT(treble, 3.0 * bass) << bass << " " << treble;
}
