/*
 * Stands in for a sound engine by writing calls down as text and keeping a small model of its
 * voices. An operation that changes the engine first adds its line, then throws if a test asked
 * for that and the operation supports it, and only then changes the model. Voices stay on record
 * after they end, while a separate set holds the ids still playing. The public methods take a
 * mutex that is not recursive, so they must not call each other while holding it. Once closed, the
 * engine stays closed, and loads and plays fail.
 */
#include "tessal/audio/tests/support/fake_engine.hpp"

#include <fmt/format.h>

#include <stdexcept>

namespace tessal::audio::testing {

namespace {

// Writes an option that was not set as a dash, so the call text tells "not given" apart from an
// explicit value such as false.
template <typename T>
std::string text(const std::optional<T>& value) {
  return value ? fmt::format("{}", *value) : std::string("-");
}

// True when segments p1-p2 and q1-q2 cross (touching counts).
bool crosses(double p1x, double p1z, double p2x, double p2z, const Wall& w) {
  // Gives the side of line a-b on which c lies, as 1, -1 or 0 when it is on the line. With a at
  // (0, 0) and b at (0, 10), the point (-5, 5) gives 1 and (5, 5) gives -1.
  const auto orient = [](double ax, double az, double bx, double bz, double cx, double cz) {
    const double v = (bx - ax) * (cz - az) - (bz - az) * (cx - ax);
    return (v > 0) - (v < 0);
  };
  const int o1 = orient(p1x, p1z, p2x, p2z, w.x1, w.z1);
  const int o2 = orient(p1x, p1z, p2x, p2z, w.x2, w.z2);
  const int o3 = orient(w.x1, w.z1, w.x2, w.z2, p1x, p1z);
  const int o4 = orient(w.x1, w.z1, w.x2, w.z2, p2x, p2z);
  // The wall's ends must lie on different sides of the ray, and the ray's ends on different sides
  // of the wall. A ray from (0, 0) to (0, 10) and a wall from (-5, 5) to (5, 5) give 1, -1 and -1,
  // 1, so they cross. One end exactly on the line gives 0, which still differs from 1 or -1.
  return o1 != o2 && o3 != o4;
}

}  // namespace

int FakeGeometry::add_wall(const Wall& wall) {
  std::lock_guard lock(mutex_);
  walls_[next_id_] = wall;
  // Returns the id just used and then moves on, so the first wall is 1 and a removed wall's id is
  // not given out again.
  return next_id_++;
}

void FakeGeometry::remove_wall(int id) {
  std::lock_guard lock(mutex_);
  walls_.erase(id);
}

std::map<int, Wall> FakeGeometry::walls() const {
  std::lock_guard lock(mutex_);
  // Hands out a copy, so the caller can walk the walls without holding this lock.
  return walls_;
}

// Changes only what offers() answers; the operation itself still works if it is called.
void FakeEngine::lack(EngineOperation operation) {
  std::lock_guard lock(mutex_);
  lacking_.insert(operation);
}

// The key is checked at load time, for files and memory alike, so a key that is already loaded
// stays loaded.
void FakeEngine::refuse_loads_of(const std::string& key) {
  std::lock_guard lock(mutex_);
  refused_loads_.insert(key);
}

// Plays are still recorded while this is on, but they return 0 and use up no id.
void FakeEngine::start_no_voices(bool value) {
  std::lock_guard lock(mutex_);
  no_voices_ = value;
}

// Takes effect only in operations that call maybe_throw() with this name. The call is recorded
// before the throw, so a test can still see that it was made.
void FakeEngine::throw_on(const std::string& operation) {
  std::lock_guard lock(mutex_);
  throwing_.insert(operation);
}

void FakeEngine::set_engine_info(std::map<std::string, std::string> info) {
  std::lock_guard lock(mutex_);
  info_ = std::move(info);
}

// Adds no line to the call list, so a test can end voices without disturbing what it compares. The
// voice's data stays readable through voice().
void FakeEngine::finish(std::uint64_t channel_id) {
  std::lock_guard lock(mutex_);
  playing_.erase(channel_id);
}

std::vector<std::string> FakeEngine::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<std::string> FakeEngine::calls_named(const std::string& operation) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> result;
  for (const auto& call : calls_) {
    // The space after the name keeps longer names out: "close" must not match "closed_voice 1",
    // nor "update" match "update_map_acoustics".
    if (call == operation || call.starts_with(operation + " ")) result.push_back(call);
  }
  return result;
}

void FakeEngine::clear_calls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

std::set<std::uint64_t> FakeEngine::playing() const {
  std::lock_guard lock(mutex_);
  return playing_;
}

FakeEngine::Voice FakeEngine::voice(std::uint64_t channel_id) const {
  std::lock_guard lock(mutex_);
  // Throws std::out_of_range for an id that was never given out; ended voices can still be read.
  return voices_.at(channel_id);
}

std::set<std::string> FakeEngine::loaded() const {
  std::lock_guard lock(mutex_);
  return loaded_;
}

std::vector<std::vector<double>> FakeEngine::reverb_calls() const {
  std::lock_guard lock(mutex_);
  return reverb_calls_;
}

void FakeEngine::record(const std::string& line) { calls_.push_back(line); }

void FakeEngine::maybe_throw(const std::string& operation) const {
  if (throwing_.contains(operation)) throw std::runtime_error("fake engine failure in " + operation);
}

bool FakeEngine::offers(EngineOperation operation) const {
  std::lock_guard lock(mutex_);
  return !lacking_.contains(operation);
}

std::string FakeEngine::get_spatial_backend() {
  std::lock_guard lock(mutex_);
  return backend_;
}

void FakeEngine::set_spatial_backend(const std::string& backend) {
  std::lock_guard lock(mutex_);
  record("set_spatial_backend " + backend);
  backend_ = backend;
}

bool FakeEngine::is_fmod_loaded() {
  std::lock_guard lock(mutex_);
  // Both loaded flags follow the open state, so they turn false after close(). The engine info map
  // is separate and does not change with them.
  return open_;
}

bool FakeEngine::is_steamaudio_loaded() {
  std::lock_guard lock(mutex_);
  return open_;
}

std::map<std::string, std::string> FakeEngine::get_engine_info() {
  std::lock_guard lock(mutex_);
  return info_;
}

bool FakeEngine::load_sound(const std::string& key, const std::string& filename) {
  std::lock_guard lock(mutex_);
  record("load_sound " + key + " " + filename);
  maybe_throw("load_sound");
  // A refused or late load is already recorded by now, but leaves the set of loaded keys alone.
  if (!open_ || refused_loads_.contains(key)) return false;
  loaded_.insert(key);
  return true;
}

bool FakeEngine::load_sound_from_memory(const std::string& key, std::span<const std::uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  record(fmt::format("load_sound_from_memory {} {}", key, bytes.size()));
  if (!open_ || refused_loads_.contains(key)) return false;
  loaded_.insert(key);
  return true;
}

// Does not check that the name was loaded; an unknown name would start a voice here, so tests see
// whether the manager filters names itself.
std::uint64_t FakeEngine::play_sound(const std::string& filename, std::optional<double> volume,
                                     std::optional<bool> looping) {
  std::lock_guard lock(mutex_);
  record(fmt::format("play_sound {} {} {}", filename, text(volume), text(looping)));
  maybe_throw("play_sound");
  if (!open_ || no_voices_) return 0;
  const std::uint64_t id = next_id_++;
  // Unset options become full volume and no looping in the model, while the recorded line keeps
  // them as dashes.
  voices_[id] = Voice{filename, false, {}, volume.value_or(1.0), looping.value_or(false)};
  playing_.insert(id);
  return id;
}

std::uint64_t FakeEngine::play_3d(const std::string& filename, double x, double y, double z,
                                  std::optional<double> volume, std::optional<bool> looping,
                                  std::optional<bool> use_binaural, std::optional<double> max_distance) {
  std::lock_guard lock(mutex_);
  record(fmt::format("play_3d {} {} {} {} {} {} {} {}", filename, x, y, z, text(volume), text(looping),
                     text(use_binaural), text(max_distance)));
  maybe_throw("play_3d");
  if (!open_ || no_voices_) return 0;
  const std::uint64_t id = next_id_++;
  voices_[id] = Voice{filename, true, {x, y, z}, volume.value_or(1.0), looping.value_or(false)};
  playing_.insert(id);
  return id;
}

void FakeEngine::stop_channel(std::uint64_t channel_id) {
  std::lock_guard lock(mutex_);
  record(fmt::format("stop_channel {}", channel_id));
  maybe_throw("stop_channel");
  playing_.erase(channel_id);
}

bool FakeEngine::is_channel_playing(std::uint64_t channel_id) {
  std::lock_guard lock(mutex_);
  // Recorded although it is only a question, so tests can count how many voices an update asks
  // about.
  record(fmt::format("is_channel_playing {}", channel_id));
  maybe_throw("is_channel_playing");
  return playing_.contains(channel_id);
}

void FakeEngine::set_channel_position(std::uint64_t channel_id, double x, double y, double z) {
  std::lock_guard lock(mutex_);
  record(fmt::format("set_channel_position {} {} {} {}", channel_id, x, y, z));
  maybe_throw("set_channel_position");
  // The check matters because indexing the map with an unknown id would create a voice.
  if (voices_.contains(channel_id)) voices_[channel_id].position = {x, y, z};
}

void FakeEngine::set_channel_volume(std::uint64_t channel_id, double volume) {
  std::lock_guard lock(mutex_);
  record(fmt::format("set_channel_volume {} {}", channel_id, volume));
  maybe_throw("set_channel_volume");
  if (voices_.contains(channel_id)) voices_[channel_id].volume = volume;
}

void FakeEngine::set_channel_pitch(std::uint64_t channel_id, double pitch) {
  std::lock_guard lock(mutex_);
  record(fmt::format("set_channel_pitch {} {}", channel_id, pitch));
  maybe_throw("set_channel_pitch");
}

bool FakeEngine::set_channel_reverb_wet(std::uint64_t channel_id, double wet) {
  std::lock_guard lock(mutex_);
  record(fmt::format("set_channel_reverb_wet {} {}", channel_id, wet));
  maybe_throw("set_channel_reverb_wet");
  // False for an ended or unknown voice, so the caller can tell that the send reached nothing.
  return playing_.contains(channel_id);
}

void FakeEngine::set_channel_material(std::uint64_t channel_id, const std::string& material) {
  std::lock_guard lock(mutex_);
  record(fmt::format("set_channel_material {} {}", channel_id, material));
  maybe_throw("set_channel_material");
}

void FakeEngine::set_channel_transmission(std::uint64_t channel_id, double volume, double alpha) {
  std::lock_guard lock(mutex_);
  record(fmt::format("set_channel_transmission {} {} {}", channel_id, volume, alpha));
  maybe_throw("set_channel_transmission");
}

void FakeEngine::set_listener_position(double x, double y, double z, double forward_x, double forward_y,
                                       double forward_z, double up_x, double up_y, double up_z) {
  std::lock_guard lock(mutex_);
  record(fmt::format("set_listener_position {} {} {} {} {} {} {} {} {}", x, y, z, forward_x, forward_y,
                     forward_z, up_x, up_y, up_z));
  // The model keeps only the position, which the occlusion rays start from; the directions appear
  // in the call text alone.
  listener_ = {x, y, z};
}

bool FakeEngine::set_reverb_properties(std::span<const double> properties) {
  std::lock_guard lock(mutex_);
  record("set_reverb_properties");
  // The values are kept apart from the call text, which holds only the operation's name.
  reverb_calls_.emplace_back(properties.begin(), properties.end());
  return open_;
}

void FakeEngine::update() {
  std::lock_guard lock(mutex_);
  record("update");
}

void FakeEngine::update_map_acoustics(const AcousticGeometry& geometry) {
  std::lock_guard lock(mutex_);
  record("update_map_acoustics");
  maybe_throw("update_map_acoustics");
  const auto* walls = dynamic_cast<const FakeGeometry*>(&geometry);
  if (walls == nullptr) throw std::invalid_argument("not a fake geometry");
  // Takes the geometry's lock while the engine's is held. That cannot deadlock, as the geometry
  // never calls back into an engine.
  const auto all = walls->walls();
  for (auto& [id, voice] : voices_) {
    // Flat and ended voices are passed over and keep the occlusion values they had.
    if (!voice.is_3d || !playing_.contains(id)) continue;
    // Each pass starts again from 1, so removing a wall restores the voice. Two walls in the way
    // give 0.25 * 0.25 = 0.0625 in volume and 0.08 * 0.08 = 0.0064 in alpha.
    double volume = 1.0;
    double alpha = 1.0;
    for (const auto& [wall_id, wall] : all) {
      // Only x and z are passed on, so height does not affect occlusion.
      if (crosses(listener_[0], listener_[2], voice.position[0], voice.position[2], wall)) {
        volume *= kWallVolume;
        alpha *= kWallAlpha;
      }
    }
    voice.occlusion_volume = volume;
    voice.occlusion_alpha = alpha;
  }
}

void FakeEngine::close() {
  std::lock_guard lock(mutex_);
  record("close");
  maybe_throw("close");
  // Notes the voices that were still running, in id order. A close that throws gets no further
  // than the line above, so the engine stays open with its voices playing.
  for (auto id : playing_) calls_.push_back(fmt::format("closed_voice {}", id));
  playing_.clear();
  open_ = false;
}

}  // namespace tessal::audio::testing
