/*
 * Turns a sound name into a playing voice with a numeric id, then steers that voice by id until it
 * ends. A play call finds the sound in sound_cache_ or decodes its file, hands the mixer a paused
 * request, and files the returned control in channel_table_. A binaural voice also has an entry in
 * binaural_table_, whose state object is shared with its DSP, so setters reach the renderer
 * through it. Public calls take mutex_ once and then use private helpers that expect it held,
 * because the mutex is not recursive. update() has to be called regularly to drop ended voices,
 * and after close() the mixer is gone and plays return 0.
 */
#include "tessal_core/src/audio/native_sound_engine.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include <spdlog/spdlog.h>

#include "tessal_core/src/support/log.hpp"

namespace tessal_core {
namespace {

using audio::Vec3;

// close(): polls for stopped voices at most this many times, this far apart,
// then always pauses so the mixer thread has left every voice and DSP.
constexpr int kCloseWaitPasses = 100;
// With 100 passes of 5 ms the polling sleeps for roughly 500 ms at most; the fixed 100 ms pause
// comes on top, so a close with a stubborn voice takes about 600 ms.
constexpr auto kCloseWaitStep = std::chrono::milliseconds(5);
constexpr auto kClosePause = std::chrono::milliseconds(100);

// Result codes in diagnostic lines (the mixer layer's own).
enum MixerResult : int { kOk = 0, kNotFound = 1, kBadData = 2, kNoVoice = 3 };

// One whole line on standard error (one write, so lines from threads do not interleave).
void diag(const std::string& line) {
  const std::string text = line + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

// The operating system's path calls stop at the first NUL, so a name containing one would be
// checked as one path and opened as another.
bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

}  // namespace

// Never fails: "FMOD" is lower-cased and gives fmod_native, while a misspelling such as "fmodd"
// falls through to steamaudio.
SpatialBackend parse_spatial_backend(std::string_view text) {
  const std::string t = audio::lower_name(text);
  if (t == "fmod" || t == "native" || t == "fmod_native") return SpatialBackend::fmod_native;
  if (t == "none" || t == "disabled" || t == "2d") return SpatialBackend::disabled;
  return SpatialBackend::steamaudio;
}

std::string_view spatial_backend_name(SpatialBackend backend) {
  switch (backend) {
    case SpatialBackend::steamaudio:
      return "steamaudio";
    case SpatialBackend::fmod_native:
      return "fmod_native";
    case SpatialBackend::disabled:
      return "disabled";
  }
  // Reached only by a value outside the three enumerators, for instance one made by a cast.
  return "disabled";
}

// A missing HRTF set aborts construction, but a sound device that will not open does not: the
// engine then exists with mixer_ null, is_fmod_loaded() is false and plays return 0.
NativeSoundEngine::NativeSoundEngine(std::optional<std::string> spatial_backend, SoundEngineSettings settings)
    : settings_(std::move(settings)) {
  spatial_backend_ = spatial_backend ? parse_spatial_backend(*spatial_backend) : SpatialBackend::steamaudio;

  // The HRTF set first: preparing its filters takes a moment, and a device
  // opened before it would only play silence meanwhile.
  if (spatial_backend_ == SpatialBackend::steamaudio) {
    std::string error;
    // This is the only place the set is loaded, so an engine started with another backend cannot
    // switch to binaural later.
    hrtf_ = audio::hrtf::HrtfSet::open(settings_.hrtf_path, audio::kSampleRate, error);
    if (!hrtf_) throw std::runtime_error("HRTF creation failed: " + error);
    steamaudio_loaded_ = true;
  }

  auto mixer = std::make_unique<audio::Mixer>();
  if (settings_.output == SoundOutputKind::offline) {
    // The output is built on *mixer before ownership moves to mixer_. Moving the unique_ptr leaves
    // the Mixer object at the same address, so the output still refers to the right one.
    offline_ = std::make_unique<audio::OfflineOutput>(*mixer);
    mixer_ = std::move(mixer);
  } else {
    std::string error;
    device_ = audio::DeviceOutput::open(*mixer, error);
    if (device_) {
      mixer_ = std::move(mixer);
    } else {
      diag("[tessal_core Error] Mixer::open failed: cannot open the sound device: " + error);
    }
  }

}

NativeSoundEngine::~NativeSoundEngine() {
  // An exception leaving a destructor would end the process, so it is caught here and reported as
  // a line instead.
  try {
    std::lock_guard lock(mutex_);
    close_locked();
  } catch (const std::exception& e) {
    diag(std::string("[tessal_core Error] sound engine shutdown failed: ") + e.what());
  }
}

std::string NativeSoundEngine::get_spatial_backend() const {
  std::lock_guard lock(mutex_);
  return std::string(spatial_backend_name(spatial_backend_));
}

// An engine built with "fmod" and later asked for "steamaudio" ends up on fmod_native with a
// warning. The same happens after close(), which clears steamaudio_loaded_. Voices already playing
// keep the path they were started with.
void NativeSoundEngine::set_spatial_backend(std::string_view backend) {
  std::lock_guard lock(mutex_);
  SpatialBackend code = parse_spatial_backend(backend);
  if (code == SpatialBackend::steamaudio && !steamaudio_loaded_) {
    diag("[tessal_core Warning] HRTF renderer not loaded; using the mixer's native 3D panning.");
    code = SpatialBackend::fmod_native;
  }
  spatial_backend_ = code;
}

bool NativeSoundEngine::is_fmod_loaded() const {
  std::lock_guard lock(mutex_);
  return mixer_ != nullptr;
}

bool NativeSoundEngine::is_steamaudio_loaded() const {
  std::lock_guard lock(mutex_);
  return steamaudio_loaded_;
}

std::map<std::string, std::string> NativeSoundEngine::get_engine_info() const {
  std::lock_guard lock(mutex_);
  return {{"fmod_loaded", mixer_ ? "true" : "false"},
          {"steamaudio_loaded", steamaudio_loaded_ ? "true" : "false"},
          {"spatial_backend", std::string(spatial_backend_name(spatial_backend_))}};
}

void NativeSoundEngine::close() {
  std::lock_guard lock(mutex_);
  close_locked();
}

// Expects mutex_ to be held and keeps it through the sleeps, so other engine calls block until the
// shutdown is over. A repeated call finds empty tables and no mixer, but still sleeps for
// kClosePause.
void NativeSoundEngine::close_locked() {
  // Own references to the controls, so that is_playing() can still be polled once channel_table_
  // has been cleared.
  std::vector<std::shared_ptr<audio::VoiceControl>> noted;
  noted.reserve(channel_table_.size());
  for (const auto& [id, control] : channel_table_) noted.push_back(control);
  for (const auto& control : noted) control->stop();
  channel_table_.clear();
  binaural_table_.clear();
  if (mixer_) {
    for (int pass = 0; pass < kCloseWaitPasses; ++pass) {
      mixer_->reap();
      bool any = false;
      for (const auto& c : noted) any = any || c->is_playing();
      if (!any) break;
      std::this_thread::sleep_for(kCloseWaitStep);
    }
  }
  std::this_thread::sleep_for(kClosePause);
  // Entries are shared pointers: this drops the cache's references, and a sound that is still held
  // elsewhere lives on until that holder lets go.
  sound_cache_.clear();
  // Device first: closing it waits for SDL's audio thread to leave the mixer.
  device_.reset();
  // Both outputs were built on *mixer_, so mixer_ must be the last of the three to go.
  offline_.reset();
  mixer_.reset();
  steamaudio_loaded_ = false;
}

// Maps a name to an existing regular file under a sound folder, or to nothing. Folders are tried
// in their configured order and the first match wins, so a file in an earlier folder hides one of
// the same name in a later folder.
std::optional<std::filesystem::path> NativeSoundEngine::resolve_sound_file(std::string_view name) const {
  namespace fs = std::filesystem;
  if (name.empty() || has_nul(name)) return std::nullopt;
  // Normalising folds inner steps first: "fx/../a.wav" becomes "a.wav" and is accepted, while
  // "../a.wav" keeps its leading ".." and is refused below.
  const fs::path p = fs::path(std::string(name)).lexically_normal();
  std::error_code ec;
  if (p.is_absolute()) {
    // Resolves symbolic links and dots in the part that exists, so the folder test compares real
    // locations rather than spellings.
    const fs::path target = fs::weakly_canonical(p, ec);
    if (ec) return std::nullopt;
    for (const auto& folder : settings_.sound_folders) {
      const fs::path root = fs::weakly_canonical(fs::absolute(folder, ec), ec);
      // A folder that cannot be resolved is skipped; the remaining ones are still tried.
      if (ec) continue;
      // Containment is judged by path components, not by text prefix. With root /snd, the target
      // /snd/fx/a.wav gives "fx/a.wav" and passes, while /sndx/a.wav gives "../sndx/a.wav" and is
      // refused.
      const fs::path rel = target.lexically_relative(root);
      if (!rel.empty() && *rel.begin() != ".." && fs::is_regular_file(target, ec)) return target;
    }
    return std::nullopt;
  }
  for (const auto& part : p) {
    if (part == "..") return std::nullopt;
  }
  for (const auto& folder : settings_.sound_folders) {
    const fs::path candidate = folder / p;
    if (fs::is_regular_file(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

// Expects mutex_ to be held. `result` is written only on failure, so callers set it to kOk first.
// Failures are not cached, so a missing file is searched for again on the next play.
std::shared_ptr<const audio::SoundData> NativeSoundEngine::find_or_load(std::string_view name, int& result) {
  // The cache is asked before the disk, so a key registered by load_sound or
  // load_sound_from_memory wins over a file of the same name.
  if (auto it = sound_cache_.find(std::string(name)); it != sound_cache_.end()) return it->second;
  const auto path = resolve_sound_file(name);
  if (!path) {
    result = kNotFound;
    return nullptr;
  }
  // Decoding happens under the engine's lock, so the first play of a file holds up other calls;
  // loading the sound beforehand avoids that.
  auto decoded = audio::decode_sound_file(*path);
  if (!decoded.sound) {
    log::get("tessal_core.audio")->debug("cannot load sound '{}': {}", name, decoded.error);
    result = kBadData;
    return nullptr;
  }
  // The key is the name exactly as given: "a.wav" and "./a.wav" are decoded separately and take
  // two entries.
  sound_cache_[std::string(name)] = decoded.sound;
  return decoded.sound;
}

// Unlike find_or_load this decodes even when the key is already cached, and replaces the entry. If
// the file is missing or cannot be decoded, the old entry stays.
bool NativeSoundEngine::load_sound(std::string_view key, std::string_view filename) {
  std::lock_guard lock(mutex_);
  if (!mixer_) return false;
  const auto path = resolve_sound_file(filename);
  if (!path) return false;
  auto decoded = audio::decode_sound_file(*path);
  if (!decoded.sound) {
    log::get("tessal_core.audio")->debug("cannot load sound '{}': {}", filename, decoded.error);
    return false;
  }
  sound_cache_[std::string(key)] = std::move(decoded.sound);
  return true;
}

bool NativeSoundEngine::load_sound_from_memory(std::string_view key, std::span<const std::uint8_t> bytes) {
  {
    // An early exit that spares the decoding when the engine is closed; the lock is released again
    // before the slow part.
    std::lock_guard lock(mutex_);
    if (!mixer_) return false;
  }
  // Decoding reads only the caller's bytes, and it is the slow part: done
  // outside the lock, a loader thread never holds up the frame's plays.
  auto decoded = audio::decode_sound(bytes);
  if (!decoded.sound) {
    log::get("tessal_core.audio")->debug("cannot load sound '{}' from memory: {}", key, decoded.error);
    return false;
  }
  // Declared outside the locked block so that, if this is the last reference to the old sound, its
  // memory is freed after the lock is released.
  std::shared_ptr<const audio::SoundData> replaced;
  {
    std::lock_guard lock(mutex_);
    // Asked again because close() may have run while the lock was free; storing now would refill a
    // cache that was already cleared.
    if (!mixer_) return false;
    auto& slot = sound_cache_[std::string(key)];
    replaced = std::move(slot);
    slot = std::move(decoded.sound);
  }
  return true;
}

NativeSoundEngine::ChannelId NativeSoundEngine::play_sound(std::string_view filename,
                                                           std::optional<float> volume,
                                                           std::optional<bool> looping) {
  std::lock_guard lock(mutex_);
  const std::string name(filename);
  if (!mixer_) {
    diag("[tessal_core Error] mixer is not open in play_sound");
    return 0;
  }
  int result = kOk;
  auto sound = find_or_load(filename, result);
  if (!sound) {
    diag("[tessal_core Error] create_sound failed for '" + name + "': res=" + std::to_string(result));
    return 0;
  }
  audio::PlayRequest request;
  request.sound = std::move(sound);
  request.looping = looping.value_or(false);
  request.positioning = audio::Positioning::flat;
  // Starting paused leaves time to set the volume before the mixer produces any sound; otherwise
  // the voice could begin at the wrong level.
  request.start_paused = true;
  auto control = mixer_->play(std::move(request));
  if (!control) {
    diag("[tessal_core Error] play_sound failed for '" + name + "': res=" + std::to_string(kNoVoice));
    return 0;
  }
  if (volume) control->set_volume(*volume);
  control->set_paused(false);
  // The id is taken only once a voice exists, so a failed play uses none up.
  const ChannelId id = next_channel_id_++;
  channel_table_[id] = std::move(control);
  return id;
}

// Chooses one of three render paths, starts the voice paused, places it, and only then lets it
// run. A voice is rendered binaurally exactly when it gets a binaural_table_ entry, and the later
// setters use that entry to tell the kinds apart.
NativeSoundEngine::ChannelId NativeSoundEngine::play_3d(std::string_view filename, double x, double y,
                                                        double z, std::optional<float> volume,
                                                        std::optional<bool> looping,
                                                        std::optional<bool> use_binaural,
                                                        std::optional<float> max_distance) {
  std::lock_guard lock(mutex_);
  const std::string name(filename);
  if (!mixer_) {
    diag("[tessal_core Error] mixer is not open in play_3d");
    return 0;
  }
  // The "disabled" backend overrides use_binaural. An absent use_binaural does not compare equal
  // to false, so it leaves the binaural path open; only an explicit false selects the mixer's
  // panning.
  enum class Path { flat, mixer_3d, binaural } path;
  if (spatial_backend_ == SpatialBackend::disabled) {
    path = Path::flat;
  } else if (use_binaural == false || spatial_backend_ == SpatialBackend::fmod_native) {
    path = Path::mixer_3d;
  } else {
    path = steamaudio_loaded_ && hrtf_ ? Path::binaural : Path::mixer_3d;
  }
  int result = kOk;
  auto sound = find_or_load(filename, result);
  if (!sound) {
    diag("[tessal_core Error] 3D create_sound failed for '" + name + "': res=" + std::to_string(result));
    return 0;
  }
  const Vec3 caller_pos{static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
  // The binaural renderer uses an x axis opposite to the caller's: (2, 0, 5) becomes (-2, 0, 5).
  // The mixer's own 3D path takes the caller's position unchanged, so the two must not be swapped.
  const Vec3 listener_space{-caller_pos.x, caller_pos.y, caller_pos.z};

  std::shared_ptr<audio::hrtf::BinauralChannelState> state;
  if (path == Path::binaural) {
    state = audio::hrtf::create_binaural_channel(hrtf_, listener_space, max_distance);
    if (!state) diag("[play_3d] create_binaural_channel returned no state");
  }
  audio::PlayRequest request;
  request.sound = std::move(sound);
  request.looping = looping.value_or(false);
  // A binaural voice is flat for the mixer because its DSP does the positioning; mixer_3d here
  // would pan it a second time. If no state was created, the voice has no DSP and plays flat.
  request.positioning = path == Path::mixer_3d ? audio::Positioning::mixer_3d : audio::Positioning::flat;
  // The DSP and binaural_table_ share one state object, which is how later position and
  // transmission changes reach a running voice.
  if (state) request.dsp = std::make_unique<audio::hrtf::BinauralDsp>(state);
  request.start_paused = true;
  auto control = mixer_->play(std::move(request));
  if (!control) {
    diag("[tessal_core Error] 3D play_sound failed for '" + name + "': res=" + std::to_string(kNoVoice));
    return 0;
  }
  const ChannelId id = next_channel_id_++;
  if (state) {
    binaural_table_[id] = state;
  } else {
    control->set_position(caller_pos);
    // Zero, negative and NaN distances fail this test and leave the mixer's roll-off as it was.
    // Binaural voices received max_distance when their state was created.
    if (path == Path::mixer_3d && max_distance && *max_distance > 0.0f) {
      control->set_linear_rolloff(1.0f, *max_distance);
    }
  }
  if (volume) control->set_volume(*volume);
  control->set_paused(false);
  channel_table_[id] = std::move(control);
  return id;
}

// Feeds both renderers: the shared ListenerState with x negated, and the mixer with the caller's
// axes. Defaults are filled in per component and nothing is normalised, so passing only forward_x
// = 1 gives the forward vector (1, 0, 1).
void NativeSoundEngine::set_listener_position(double x, double y, double z, std::optional<double> forward_x,
                                              std::optional<double> forward_y,
                                              std::optional<double> forward_z, std::optional<double> up_x,
                                              std::optional<double> up_y, std::optional<double> up_z) {
  std::lock_guard lock(mutex_);
  auto f = [](double v) { return static_cast<float>(v); };
  const Vec3 pos{f(x), f(y), f(z)};
  const Vec3 fwd{f(forward_x.value_or(0.0)), f(forward_y.value_or(0.0)), f(forward_z.value_or(1.0))};
  const Vec3 up{f(up_x.value_or(0.0)), f(up_y.value_or(1.0)), f(up_z.value_or(0.0))};
  audio::hrtf::ListenerState::instance().store({-pos.x, pos.y, pos.z}, {-fwd.x, fwd.y, fwd.z},
                                               {-up.x, up.y, up.z});
  if (mixer_) mixer_->set_listener(pos, fwd, up);
}

// A binaural voice is moved through its state, with x negated as in play_3d, and the mixer's
// position is left alone. An unknown id has no effect.
void NativeSoundEngine::set_channel_position(ChannelId id, double x, double y, double z) {
  std::lock_guard lock(mutex_);
  const Vec3 p{static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)};
  if (auto it = binaural_table_.find(id); it != binaural_table_.end()) {
    it->second->set_source_position({-p.x, p.y, p.z});
    return;
  }
  if (!mixer_) return;
  if (auto it = channel_table_.find(id); it != channel_table_.end()) it->second->set_position(p);
}

// Affects binaural voices only. The targets hold until something sets them again, and
// update_map_acoustics does so for each binaural voice while the backend is steamaudio.
void NativeSoundEngine::set_channel_material(ChannelId id, std::string_view material) {
  std::lock_guard lock(mutex_);
  if (auto it = binaural_table_.find(id); it != binaural_table_.end()) {
    const auto t = audio::material_transmission(material);
    it->second->set_targets(t.volume, t.alpha);
  }
}

void NativeSoundEngine::set_channel_transmission(ChannelId id, float volume, float alpha) {
  std::lock_guard lock(mutex_);
  if (auto it = binaural_table_.find(id); it != binaural_table_.end()) it->second->set_targets(volume, alpha);
}

// Takes exactly 12 finite values. They are checked in full before the mixer sees any, so a bad one
// leaves the current reverb untouched.
bool NativeSoundEngine::set_reverb_properties(std::span<const double> properties) {
  std::lock_guard lock(mutex_);
  if (properties.size() != 12) return false;
  audio::ReverbProperties p{};
  for (std::size_t i = 0; i < 12; ++i) {
    if (!std::isfinite(properties[i])) return false;
    p[i] = static_cast<float>(properties[i]);
  }
  if (!mixer_) return false;
  return mixer_->set_reverb_properties(p);
}

void NativeSoundEngine::set_channel_volume(ChannelId id, float volume) {
  std::lock_guard lock(mutex_);
  if (!mixer_) return;
  if (auto it = channel_table_.find(id); it != channel_table_.end()) it->second->set_volume(volume);
}

// Negative sends are raised to zero (-0.5 becomes 0), while NaN and infinities are refused. True
// means the id is still in the table, which can include a voice that has ended but has not been
// swept by update().
bool NativeSoundEngine::set_channel_reverb_wet(ChannelId id, float wet) {
  std::lock_guard lock(mutex_);
  if (!std::isfinite(wet) || !mixer_) return false;
  auto it = channel_table_.find(id);
  if (it == channel_table_.end()) return false;
  it->second->set_reverb_send(std::max(wet, 0.0f));
  return true;
}

void NativeSoundEngine::set_channel_pitch(ChannelId id, float pitch) {
  std::lock_guard lock(mutex_);
  if (!mixer_) return;
  auto it = channel_table_.find(id);
  if (it == channel_table_.end()) return;
  // Pitch is a playback-rate multiplier: zero, a negative, a non-number or one
  // below the mixer's useful range (kMinPitch) would freeze the voice on one
  // sample. Refused; the voice keeps its pitch.
  if (!std::isfinite(pitch) || !(pitch >= audio::kMinPitch)) {
    log::get("tessal_core.audio")->warn("set_channel_pitch: refused pitch {} for channel {}", pitch, id);
    return;
  }
  it->second->set_pitch(pitch);
}

// Expects mutex_ to be held. The voice is stopped before its control is dropped, since the table
// entry is the engine's handle to it; both tables must lose the id together.
void NativeSoundEngine::stop_locked(ChannelId id) {
  auto it = channel_table_.find(id);
  if (it == channel_table_.end()) return;
  it->second->stop();
  channel_table_.erase(it);
  binaural_table_.erase(id);
}

void NativeSoundEngine::stop_channel(ChannelId id) {
  std::lock_guard lock(mutex_);
  if (!mixer_) return;
  stop_locked(id);
}

// False covers an ended voice, a stopped one, an id that was never issued and a closed engine
// alike.
bool NativeSoundEngine::is_channel_playing(ChannelId id) const {
  std::lock_guard lock(mutex_);
  if (!mixer_) return false;
  auto it = channel_table_.find(id);
  return it != channel_table_.end() && it->second->is_playing();
}

// Height is ignored: rays run in the (x, z) plane. After a switch to another backend this returns
// early, and binaural voices still playing keep their last targets.
void NativeSoundEngine::update_map_acoustics(const audio::AcousticMap& map) {
  std::lock_guard lock(mutex_);
  if (spatial_backend_ != SpatialBackend::steamaudio) return;
  // Read once, so the rays of one pass start from the same point even if the listener moves
  // meanwhile.
  const auto listener = audio::hrtf::ListenerState::instance().load();
  // Back from listener space (x negated) to the caller's plane (x, z).
  const double sx = -static_cast<double>(listener.position.x);
  const double sy = static_cast<double>(listener.position.z);
  for (const auto& [id, state] : binaural_table_) {
    // Stored positions have x negated, so the sign is turned back for the map: a source the caller
    // put at x = 2 is held as -2 and traced to 2.
    const Vec3 p = state->source_position();
    const audio::AudioRay ray =
        map.trace_audio_ray(sx, sy, -static_cast<double>(p.x), static_cast<double>(p.z));
    state->set_targets(ray.volume, ray.low_pass_alpha);
  }
}

void NativeSoundEngine::update_map_acoustics(const NativeMap2D& map) {
  // Takes no lock here because the overload it calls does; locking the mutex twice on one thread
  // would not work.
  update_map_acoustics(audio::NativeMapAcoustics(map));
}

// Without this call, voices that ended by themselves stay in both tables, since playing new ones
// removes nothing.
void NativeSoundEngine::update() {
  std::lock_guard lock(mutex_);
  if (!mixer_) return;
  mixer_->reap();
  for (auto it = channel_table_.begin(); it != channel_table_.end();) {
    if (!it->second->is_playing()) {
      // The binaural entry goes first, while it->first is still valid; erasing from channel_table_
      // then yields the next iterator.
      binaural_table_.erase(it->first);
      it = channel_table_.erase(it);
    } else {
      ++it;
    }
  }
}

// The lock covers only the reading of the pointer, not its use, so the caller must keep close()
// from running while it renders.
audio::OfflineOutput* NativeSoundEngine::offline_output() {
  std::lock_guard lock(mutex_);
  return offline_.get();
}

// These are the values last requested for the voice. Flat and mixer-panned voices have none and
// give nullopt.
std::optional<audio::Transmission> NativeSoundEngine::channel_transmission(ChannelId id) const {
  std::lock_guard lock(mutex_);
  auto it = binaural_table_.find(id);
  if (it == binaural_table_.end()) return std::nullopt;
  return audio::Transmission{it->second->target_volume(), it->second->target_alpha()};
}

// The position is in the renderer's axes: a voice played at x = 3 reports x = -3.
std::optional<audio::Vec3> NativeSoundEngine::channel_binaural_position(ChannelId id) const {
  std::lock_guard lock(mutex_);
  auto it = binaural_table_.find(id);
  if (it == binaural_table_.end()) return std::nullopt;
  return it->second->source_position();
}

}  // namespace tessal_core
