/*
 * Encodes known signals as WAV or Ogg Vorbis in memory, decodes them again and compares the result
 * with what went in. A decode gives either a sound with interleaved float samples or an error
 * text, and the tests check both outcomes. WAV samples are compared one by one, while Vorbis is
 * lossy and is judged by length and RMS level. Broken input is held to the same contract: a
 * non-empty sound with finite samples, or an error.
 */
#include "tessal_core/src/audio/sound_data.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "tessal_core/tests/audio/support/fixtures.hpp"

using namespace tessal_core::audio;
using namespace audio_test;

TEST(SoundData, DecodesWavLayouts) {
  struct Case {
    int channels;
    int rate;
    bool float32;
  };
  // Mono and stereo keep their channel count and sample rate: decoding neither folds nor resamples
  // them.
  for (const Case c :
       {Case{1, 48000, false}, Case{2, 44100, false}, Case{1, 22050, true}, Case{2, 48000, true}}) {
    const Pcm pcm = sine(440, 0.25f, 0.5f, c.rate, c.channels);
    const DecodeResult r = decode_sound(wav_bytes(pcm, c.float32));
    ASSERT_TRUE(r.sound) << r.error;
    EXPECT_EQ(r.sound->channels, c.channels);
    EXPECT_EQ(r.sound->sample_rate, c.rate);
    ASSERT_EQ(r.sound->pcm.size(), pcm.samples.size());
    // The step is odd, so in a stereo file the checks fall on both channels in turn. The tolerance
    // covers 16-bit rounding, where one step is about 0.00003.
    for (std::size_t i = 0; i < pcm.samples.size(); i += 97)
      EXPECT_NEAR(r.sound->pcm[i], pcm.samples[i], 1e-4);
  }
}

// More than two channels fold to stereo: left is the mean of the even
// channels, right of the odd ones, frame by frame (here across several of the
// decoder's blocks, and with a last block that is not full).
TEST(SoundData, MoreChannelsFoldToStereoFrameByFrame) {
  constexpr std::size_t kFrames = 1000;
  for (const int channels : {3, 4, 6, 8}) {
    Pcm pcm;
    pcm.channels = channels;
    pcm.rate = 48000;
    // The channel sets the base value, the frame flips its sign and adds a small ramp, so samples
    // put in the wrong place stand out. All values are small multiples of 1/4096, so their float
    // sums are exact and the test can ask for equality.
    for (std::size_t i = 0; i < kFrames; ++i)
      for (int c = 0; c < channels; ++c)
        pcm.samples.push_back(static_cast<float>(c + 1) / 16.0f * (i % 2 == 0 ? 1.0f : -1.0f) +
                              static_cast<float>(i) / 4096.0f);
    const DecodeResult r = decode_sound(wav_bytes(pcm, true));
    ASSERT_TRUE(r.sound) << channels << ": " << r.error;
    ASSERT_EQ(r.sound->channels, 2) << channels;
    ASSERT_EQ(r.sound->frames(), kFrames) << channels;
    for (std::size_t i = 0; i < kFrames; ++i) {
      float l = 0, r_sum = 0;
      for (int c = 0; c < channels; ++c) (c % 2 == 0 ? l : r_sum) += pcm.samples[i * channels + c];
      // With an odd channel count the left side has one more to average: 3 channels give 2 and 1.
      // For 4 channels, frame 0 gives (1 + 3) / 16 / 2 = 0.125 on the left and (2 + 4) / 16 / 2 =
      // 0.1875 on the right.
      const float nl = static_cast<float>((channels + 1) / 2), nr = static_cast<float>(channels / 2);
      ASSERT_EQ(r.sound->pcm[2 * i], l / nl) << channels << " channels, frame " << i;
      ASSERT_EQ(r.sound->pcm[2 * i + 1], r_sum / nr) << channels << " channels, frame " << i;
    }
  }
  // An Ogg Vorbis stream of three channels: the left holds channels 0 and 2,
  // the right channel 1, over the whole stream.
  Pcm three;
  three.channels = 3;
  three.rate = 44100;
  for (std::size_t i = 0; i < 44100; ++i) {
    const float t = static_cast<float>(i) / 44100.0f;
    // Channels 0 and 2 carry the same tone, so their mean keeps the full 0.4 amplitude. Channel 1
    // is silent, which makes any leak into the right side measurable.
    three.samples.push_back(0.4f * std::sin(2 * 3.14159265f * 330 * t));
    three.samples.push_back(0.0f);
    three.samples.push_back(0.4f * std::sin(2 * 3.14159265f * 330 * t));
  }
  const DecodeResult ogg = decode_sound(ogg_bytes(three));
  ASSERT_TRUE(ogg.sound) << ogg.error;
  ASSERT_EQ(ogg.sound->channels, 2);
  EXPECT_NEAR(static_cast<double>(ogg.sound->frames()), 44100, 64);
  double left = 0, right = 0;
  for (std::size_t i = 0; i < ogg.sound->frames(); ++i) {
    left += double{ogg.sound->pcm[2 * i]} * ogg.sound->pcm[2 * i];
    right += double{ogg.sound->pcm[2 * i + 1]} * ogg.sound->pcm[2 * i + 1];
  }
  const double frames = static_cast<double>(ogg.sound->frames());
  // A peak of 0.4 means an RMS of about 0.283. A sum in place of the mean would double it.
  EXPECT_NEAR(std::sqrt(left / frames), 0.4 / std::sqrt(2.0), 0.03);
  EXPECT_LT(std::sqrt(right / frames), 0.02);
}

TEST(SoundData, DecodesOggVorbisFromMemoryAndFile) {
  const Pcm pcm = sine(440, 0.5f, 0.5f, 44100, 2);
  const auto bytes = ogg_bytes(pcm);
  const DecodeResult mem = decode_sound(bytes);
  ASSERT_TRUE(mem.sound) << mem.error;
  EXPECT_EQ(mem.sound->channels, 2);
  EXPECT_EQ(mem.sound->sample_rate, 44100);
  EXPECT_NEAR(static_cast<double>(mem.sound->frames()), 0.5 * 44100, 64);
  double energy = 0;
  for (float v : mem.sound->pcm) energy += double{v} * v;
  // The size counts the samples of both channels. As both hold the same sine, the RMS over all of
  // them equals that of one channel, about 0.354.
  EXPECT_NEAR(std::sqrt(energy / static_cast<double>(mem.sound->pcm.size())), 0.5 / std::sqrt(2.0), 0.03);

  TempDir dir;
  write_file(dir.path() / "tone.ogg", bytes);
  const DecodeResult file = decode_sound_file(dir.path() / "tone.ogg");
  ASSERT_TRUE(file.sound) << file.error;
  EXPECT_EQ(file.sound->pcm.size(), mem.sound->pcm.size());
}

TEST(SoundData, GarbageIsAnErrorNeverACrash) {
  const auto ogg = ogg_bytes(sine(440, 0.3f));
  const auto wav = wav_bytes(sine(440, 0.3f));
  std::vector<std::vector<std::uint8_t>> cases;
  cases.push_back({});
  cases.push_back({'O', 'g', 'g'});
  cases.push_back({ogg.begin(), ogg.begin() + 60});  // truncated inside the headers
  cases.push_back({wav.begin(), wav.begin() + 20});  // truncated format chunk
  auto corrupt = ogg;
  // XOR with a non-zero value changes every byte it touches. The first 200 bytes stay intact, so
  // the decoder gets past the start of the stream before it meets the damage.
  for (std::size_t i = 200; i < corrupt.size(); i += 7) corrupt[i] ^= 0x5A;
  cases.push_back(corrupt);
  auto bad_rate = wav;
  // Bytes 24 to 27 of the header written by wav_bytes hold the sample rate.
  bad_rate[24] = bad_rate[25] = bad_rate[26] = bad_rate[27] = 0;  // 0 Hz
  cases.push_back(bad_rate);
  // The fixed seed makes the bytes the same on every run, so a failure can be repeated.
  std::mt19937 gen(5);
  std::vector<std::uint8_t> random(4096);
  for (auto& b : random) b = static_cast<std::uint8_t>(gen());
  cases.push_back(random);
  // The same noise behind a valid RIFF tag, which leads the decoder further in than noise alone.
  random[0] = 'R', random[1] = 'I', random[2] = 'F', random[3] = 'F';
  cases.push_back(random);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const DecodeResult r = decode_sound(cases[i]);
    // A corrupt body may still decode partially; what matters is a clean result.
    if (r.sound) {
      EXPECT_GT(r.sound->frames(), 0u) << i;
      for (float v : r.sound->pcm) ASSERT_TRUE(std::isfinite(v)) << i;
    } else {
      EXPECT_FALSE(r.error.empty()) << i;
    }
  }
  // These three must fail outright: empty input, the cut Ogg headers and the 0 Hz WAV. The indices
  // follow the order of the push_back calls above, so new cases belong at the end.
  EXPECT_FALSE(decode_sound(cases[0]).sound);
  EXPECT_FALSE(decode_sound(cases[2]).sound);
  EXPECT_FALSE(decode_sound(cases[5]).sound);
  EXPECT_FALSE(decode_sound_file("/nonexistent/sound.ogg").sound);
}

TEST(SoundData, TruncatedWavDataKeepsWhatIsThere) {
  const auto wav = wav_bytes(sine(440, 0.1f));
  // The header takes 44 bytes and still declares the full length. The 1000 bytes left are 500 mono
  // frames of 16 bits.
  std::vector<std::uint8_t> cut(wav.begin(), wav.begin() + 44 + 1000);
  const DecodeResult r = decode_sound(cut);
  ASSERT_TRUE(r.sound) << r.error;
  EXPECT_EQ(r.sound->frames(), 500u);
}
