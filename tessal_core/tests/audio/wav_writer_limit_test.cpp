// A streamed WAV file's limit: room() says how much still fits, so a caller
// that records for as long as it runs can end the file in time; one that
// appends past the limit keeps what fit and hears of it at close().
#include <gtest/gtest.h>

#include <vector>

#include "tessal_core/src/audio/outputs.hpp"
#include "tessal_core/src/audio/sound_data.hpp"
#include "tessal_core/tests/audio/support/fixtures.hpp"

namespace wav_writer_limit_test {
namespace {

using tessal_core::audio::kWavMaxDataBytes;
using tessal_core::audio::WavWriter;

// One frame's block of the headless harness: 800 stereo frames.
constexpr std::size_t kBlock = 2 * 800;

TEST(WavWriterLimit, RoomCountsDownToTheLimitAndTheFileHoldsWhatFit) {
  audio_test::TempDir dir;
  const std::vector<float> block(kBlock, 0.25F);
  {
    WavWriter writer(dir.path() / "capped.wav", 2, 48000, 3 * kBlock * sizeof(float) + 8);
    EXPECT_EQ(writer.room(), 3 * kBlock + 2);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(writer.append(block.data(), block.size()));
    EXPECT_EQ(writer.room(), 2U) << "what is left is less than a block";
    std::string error;
    ASSERT_TRUE(writer.close(error)) << error;
    EXPECT_EQ(writer.room(), 0U) << "a closed file takes nothing";
  }
  const auto decoded = tessal_core::audio::decode_sound_file(dir.path() / "capped.wav");
  ASSERT_TRUE(decoded.sound) << decoded.error;
  EXPECT_EQ(decoded.sound->frames(), 3 * kBlock / 2);

  // Past the limit: nothing more is taken, and close() says why.
  WavWriter full(dir.path() / "full.wav", 2, 48000, kBlock * sizeof(float));
  ASSERT_TRUE(full.append(block.data(), block.size()));
  EXPECT_EQ(full.room(), 0U);
  EXPECT_FALSE(full.append(block.data(), 2));
  std::string error;
  EXPECT_FALSE(full.close(error));
  EXPECT_EQ(error, "too much audio for one WAV file");

  // No limit above the format's own.
  WavWriter unlimited(dir.path() / "big.wav", 2, 48000, ~std::uint64_t{0});
  EXPECT_EQ(unlimited.room(), kWavMaxDataBytes / sizeof(float));
}

}  // namespace
}  // namespace wav_writer_limit_test
