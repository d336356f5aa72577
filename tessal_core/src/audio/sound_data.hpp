// Decoded sounds: 32-bit float PCM kept in memory, as the mixer plays them.
//
// Sounds are short effects and ambience loops; they are decoded once when
// loaded and shared by every voice that plays them. Ogg Vorbis decodes through
// libvorbisfile; RIFF WAVE (PCM 8/16/24/32-bit integer and 32-bit float) is
// read directly, because tools and tests write WAV without an encoder. The
// format is recognised by its leading bytes, never by the file name.
//
// Every input is untrusted: sizes, channel counts and rates are bounded and a
// corrupt or truncated stream is an error with a reason, never a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tessal_core::audio {

struct SoundData {
  int channels = 0;        // 1 or 2 (more are folded to stereo when decoded)
  int sample_rate = 0;     // frames per second
  std::vector<float> pcm;  // interleaved frames
  std::size_t frames() const { return channels > 0 ? pcm.size() / static_cast<std::size_t>(channels) : 0; }
};

struct DecodeResult {
  std::shared_ptr<const SoundData> sound;  // null on failure
  std::string error;                       // reason on failure
};

// Decodes an in-memory Ogg Vorbis or WAV image.
DecodeResult decode_sound(std::span<const std::uint8_t> bytes);

// Reads and decodes a file (bounded size).
DecodeResult decode_sound_file(const std::filesystem::path& path);

}  // namespace tessal_core::audio
