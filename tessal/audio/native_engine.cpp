/*
 * Adapts the sound layer's interface to the tessal_core engine, which does the actual work. Most
 * methods forward directly, narrowing volumes, pitch and similar factors to float on the way. Two
 * do more: load_sound reads the file itself and passes on its bytes, and update_map_acoustics
 * first checks that the geometry is of the native kind.
 */
#include "tessal/audio/native_engine.hpp"

#include <spdlog/spdlog.h>

#include <fstream>
#include <optional>
#include <system_error>
#include <vector>

#include "tessal/audio/native_map_acoustics.hpp"
#include "tessal_core/src/support/log.hpp"

namespace tessal::audio {

namespace {

// An absent value stays absent instead of turning into 0, so the engine can still tell "not given"
// from a volume of 0.
std::optional<float> narrow(const std::optional<double>& value) {
  if (!value) return std::nullopt;
  return static_cast<float>(*value);
}

// The whole file, or nullopt (logged) when it cannot be read or is too large.
std::optional<std::vector<std::uint8_t>> read_sound_file(const std::string& filename) {
  const auto logger = tessal_core::log::get("tessal.audio.sound");
  // These names are turned down without a log entry. A NUL inside the name would cut the path
  // short at the system call, so a different file from the one named could be opened.
  if (filename.empty() || filename.find('\0') != std::string::npos) return std::nullopt;
  std::error_code error;
  // The error_code overload reports a missing file through error instead of throwing.
  const auto size = std::filesystem::file_size(filename, error);
  // The order matters: error from file_size is tested before is_regular_file overwrites it.
  // Directories and devices are refused here, since only a regular file has a dependable size.
  if (error || !std::filesystem::is_regular_file(filename, error)) {
    logger->warn("Sound file '{}' cannot be read", filename);
    return std::nullopt;
  }
  // Checked before the buffer is allocated, so an oversized file costs no memory. The limit itself
  // passes: 268435456 bytes are accepted, one more is refused.
  if (size > NativeEngine::kMaxSoundFileBytes) {
    logger->warn("Sound file '{}' is too large ({} bytes)", filename, size);
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  std::ifstream in(filename, std::ios::binary);
  // Catches a failed open as well as a short read, as when the file shrank after its size was
  // taken. If it grew, only the first size bytes are read. An empty file that opens gives an empty
  // vector, not nullopt.
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
    logger->warn("Sound file '{}' cannot be read", filename);
    return std::nullopt;
  }
  return bytes;
}

}  // namespace

// The settings must be complete before the last line, which moves them into the engine.
NativeEngine::NativeEngine(const std::optional<std::string>& spatial_backend,
                           tessal_core::SoundOutputKind output) {
  tessal_core::SoundEngineSettings settings;
  settings.output = output;
  settings.sound_folders.clear();  // files arrive as bytes through load_sound
  engine_ = std::make_unique<tessal_core::NativeSoundEngine>(spatial_backend, std::move(settings));
}

// True for every operation, so the offers() checks in SoundManager always let the call through to
// this engine.
bool NativeEngine::offers(EngineOperation) const { return true; }

std::string NativeEngine::get_spatial_backend() { return engine_->get_spatial_backend(); }
void NativeEngine::set_spatial_backend(const std::string& backend) { engine_->set_spatial_backend(backend); }
bool NativeEngine::is_fmod_loaded() { return engine_->is_fmod_loaded(); }
bool NativeEngine::is_steamaudio_loaded() { return engine_->is_steamaudio_loaded(); }
std::map<std::string, std::string> NativeEngine::get_engine_info() { return engine_->get_engine_info(); }

bool NativeEngine::load_sound(const std::string& key, const std::string& filename) {
  if (!engine_->is_fmod_loaded()) return false;  // a closed engine reads no file
  const auto bytes = read_sound_file(filename);
  // The && keeps *bytes from being read when the file could not be loaded. The sound is stored
  // under key, which need not equal the filename.
  return bytes && engine_->load_sound_from_memory(key, *bytes);
}

bool NativeEngine::load_sound_from_memory(const std::string& key, std::span<const std::uint8_t> bytes) {
  return engine_->load_sound_from_memory(key, bytes);
}

std::uint64_t NativeEngine::play_sound(const std::string& filename, std::optional<double> volume,
                                       std::optional<bool> looping) {
  return engine_->play_sound(filename, narrow(volume), looping);
}

std::uint64_t NativeEngine::play_3d(const std::string& filename, double x, double y, double z,
                                    std::optional<double> volume, std::optional<bool> looping,
                                    std::optional<bool> use_binaural, std::optional<double> max_distance) {
  // Only volume and max_distance are narrowed; the position is passed on as doubles.
  return engine_->play_3d(filename, x, y, z, narrow(volume), looping, use_binaural, narrow(max_distance));
}

void NativeEngine::stop_channel(std::uint64_t channel_id) { engine_->stop_channel(channel_id); }
bool NativeEngine::is_channel_playing(std::uint64_t channel_id) {
  return engine_->is_channel_playing(channel_id);
}
void NativeEngine::set_channel_position(std::uint64_t channel_id, double x, double y, double z) {
  engine_->set_channel_position(channel_id, x, y, z);
}
void NativeEngine::set_channel_volume(std::uint64_t channel_id, double volume) {
  engine_->set_channel_volume(channel_id, static_cast<float>(volume));
}
void NativeEngine::set_channel_pitch(std::uint64_t channel_id, double pitch) {
  engine_->set_channel_pitch(channel_id, static_cast<float>(pitch));
}
bool NativeEngine::set_channel_reverb_wet(std::uint64_t channel_id, double wet) {
  return engine_->set_channel_reverb_wet(channel_id, static_cast<float>(wet));
}
void NativeEngine::set_channel_material(std::uint64_t channel_id, const std::string& material) {
  engine_->set_channel_material(channel_id, material);
}
void NativeEngine::set_channel_transmission(std::uint64_t channel_id, double volume, double alpha) {
  engine_->set_channel_transmission(channel_id, static_cast<float>(volume), static_cast<float>(alpha));
}
void NativeEngine::set_listener_position(double x, double y, double z, double forward_x, double forward_y,
                                         double forward_z, double up_x, double up_y, double up_z) {
  engine_->set_listener_position(x, y, z, forward_x, forward_y, forward_z, up_x, up_y, up_z);
}
// The number of values is not checked here; SoundManager makes sure there are exactly twelve
// before calling.
bool NativeEngine::set_reverb_properties(std::span<const double> properties) {
  return engine_->set_reverb_properties(properties);
}
void NativeEngine::update() { engine_->update(); }

void NativeEngine::update_map_acoustics(const AcousticGeometry& geometry) {
  // The pointer form of the cast yields nullptr for a foreign geometry, which allows the clear
  // error below. SoundManager::update_map_acoustics catches that exception, so there the frame
  // merely goes without an update.
  const auto* native = dynamic_cast<const NativeMapGeometry*>(&geometry);
  if (native == nullptr) throw std::invalid_argument("map acoustics need the native map geometry");
  engine_->update_map_acoustics(native->map());
}

void NativeEngine::close() { engine_->close(); }

}  // namespace tessal::audio
