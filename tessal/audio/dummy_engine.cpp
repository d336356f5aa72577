/*
 * Stands in for a sound engine with fixed answers and empty bodies, and keeps no state between
 * calls. Basic loading, playing and updating succeed quietly, while the optional operations end in
 * one shared throw. Callers are expected to ask offers() before an optional call, as SoundManager
 * does for reverb and materials.
 */
#include "tessal/audio/dummy_engine.hpp"

namespace tessal::audio {

namespace {

// Being noreturn, it lets the bool, string and map methods below end in this call without a return
// value. For close the text reads "the silent sound engine has no close".
[[noreturn]] void unsupported(const char* name) {
  throw UnsupportedOperation(std::string("the silent sound engine has no ") + name);
}

}  // namespace

// False for every operation, so SoundManager::set_reverb_properties returns false before it can
// reach the throw below.
bool DummyEngine::offers(EngineOperation) const { return false; }

std::string DummyEngine::get_spatial_backend() { return "disabled"; }
void DummyEngine::set_spatial_backend(const std::string&) {}
bool DummyEngine::is_fmod_loaded() { unsupported("is_fmod_loaded"); }
bool DummyEngine::is_steamaudio_loaded() { unsupported("is_steamaudio_loaded"); }
std::map<std::string, std::string> DummyEngine::get_engine_info() { unsupported("get_engine_info"); }

// The file is never looked at, so a missing one also counts as loaded.
bool DummyEngine::load_sound(const std::string&, const std::string&) { return true; }
bool DummyEngine::load_sound_from_memory(const std::string&, std::span<const std::uint8_t>) { return true; }

// The id must not be 0: SoundManager does not track a voice with id 0 in its channel groups.
std::uint64_t DummyEngine::play_sound(const std::string&, std::optional<double>, std::optional<bool>) {
  return kChannelId;
}

std::uint64_t DummyEngine::play_3d(const std::string&, double, double, double, std::optional<double>,
                                   std::optional<bool>, std::optional<bool>, std::optional<double>) {
  return kChannelId;
}

void DummyEngine::stop_channel(std::uint64_t) {}
// A voice counts as ended as soon as it has started, so code that polls for its end does not wait.
bool DummyEngine::is_channel_playing(std::uint64_t) { return false; }
void DummyEngine::set_channel_position(std::uint64_t, double, double, double) {
  unsupported("set_channel_position");
}
// Volume and pitch changes are ignored, whereas moving a voice throws.
void DummyEngine::set_channel_volume(std::uint64_t, double) {}
void DummyEngine::set_channel_pitch(std::uint64_t, double) {}
bool DummyEngine::set_channel_reverb_wet(std::uint64_t, double) { unsupported("set_channel_reverb_wet"); }
void DummyEngine::set_channel_material(std::uint64_t, const std::string&) {
  unsupported("set_channel_material");
}
void DummyEngine::set_channel_transmission(std::uint64_t, double, double) {
  unsupported("set_channel_transmission");
}

void DummyEngine::set_listener_position(double, double, double, double, double, double, double, double,
                                        double) {}
bool DummyEngine::set_reverb_properties(std::span<const double>) { unsupported("set_reverb_properties"); }
void DummyEngine::update() {}
void DummyEngine::update_map_acoustics(const AcousticGeometry&) { unsupported("update_map_acoustics"); }
void DummyEngine::close() { unsupported("close"); }

}  // namespace tessal::audio
