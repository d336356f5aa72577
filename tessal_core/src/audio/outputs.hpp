// Where the mixer's blocks go.
//
// DeviceOutput: the sound device through SDL2 audio; SDL's audio thread is the
// mixer thread. OfflineOutput: nothing plays by itself; whoever calls render()
// is the mixer thread and gets the frames in memory or in a WAV file (tests,
// tools, headless runs; the result is the same for the same calls).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tessal_core/src/audio/mixer.hpp"

namespace tessal_core::audio {

class OfflineOutput {
 public:
  explicit OfflineOutput(Mixer& mixer) : mixer_(mixer) {}

  // Renders `frames` frames (interleaved stereo, 48 kHz).
  std::vector<float> render(std::size_t frames);
  // The same into the caller's buffer of 2 * `frames` floats (allocates nothing).
  void render_into(float* out, std::size_t frames) { mixer_.render(out, frames); }

  // Renders `frames` frames into a 32-bit float WAV file. False with `error`
  // when the file cannot be written.
  bool render_to_wav(const std::filesystem::path& path, std::size_t frames, std::string& error);

 private:
  Mixer& mixer_;
};

// Writes interleaved float samples as a 32-bit float WAV file.
bool write_wav(const std::filesystem::path& path, const std::vector<float>& samples, int channels,
               int sample_rate, std::string& error);

// The most sample bytes one WAV file can hold: its RIFF sizes are 32-bit, and
// the header takes its share.
inline constexpr std::uint64_t kWavMaxDataBytes = 0xFFFFFFFFull - 44;

// A 32-bit float WAV file written as its samples come, so that a recording of
// any length holds no more than the stream's buffer in memory: the header's
// sizes are filled in by close(). A file that would pass its limit (the
// format's 4 GiB, or a lower one given) keeps what fits and reports it at
// close(); a caller that must not fail asks room() first.
class WavWriter {
 public:
  // `max_data_bytes` above the format's limit means the format's.
  WavWriter(const std::filesystem::path& path, int channels, int sample_rate,
            std::uint64_t max_data_bytes = kWavMaxDataBytes);
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // Appends interleaved samples; false once the file has failed or is full.
  bool append(const float* samples, std::size_t count);
  // How many more samples fit within the limit; 0 once the file has failed
  // or is closed.
  std::uint64_t room() const;
  // Finishes the header and closes the file; false with `error` when any
  // write failed. A second call does nothing and answers as the first did.
  bool close(std::string& error);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

class DeviceOutput {
 public:
  // Opens the default device (48 kHz stereo float; SDL converts if the device
  // differs) and starts playing. Null with `error` (SDL's text) on failure.
  static std::unique_ptr<DeviceOutput> open(Mixer& mixer, std::string& error);
  // Stops the device and waits for SDL's audio thread to leave the mixer.
  ~DeviceOutput();
  DeviceOutput(const DeviceOutput&) = delete;
  DeviceOutput& operator=(const DeviceOutput&) = delete;

 private:
  DeviceOutput() = default;
  static void callback(void* user, std::uint8_t* stream, int len);
  Mixer* mixer_ = nullptr;
  std::uint32_t device_ = 0;
};

}  // namespace tessal_core::audio
