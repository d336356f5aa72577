/*
 * Drives one engine voice through its numeric id and starts the sound again when asked. Public
 * methods take the handle's mutex, and the helpers ending in _locked expect it to be held already.
 * The position, volume and reverb setters store the value first and then send it if a voice is
 * bound; restart_locked() builds the next voice from those stored values. The id is the state:
 * non-zero blocks play(), and stop() or an is_playing() that finds the voice ended sets it back to
 * 0.
 */
#include "tessal/audio/sound_channel.hpp"

#include <cmath>
#include <utility>

#include "tessal/audio/sound_cache.hpp"
#include "tessal/audio/sound_engine.hpp"

namespace tessal::audio {

namespace {

// Runs a per-voice engine call whose failure must not reach the caller.
template <typename Call>
void guarded(Call&& call) noexcept {
  // The function is noexcept, so an exception that got past the catch-all would end the program.
  try {
    std::forward<Call>(call)();
  } catch (...) {
    // Adjusting or tidying a voice is best effort: the handle keeps its stored values.
  }
}

}  // namespace

// The volume is not among the arguments: it starts at 1.0, and a restart uses that until
// set_volume() is called.
SoundChannel::SoundChannel(std::shared_ptr<SoundEngine> engine, std::uint64_t channel_id,
                           std::string sound_name, bool is_3d, Position3D position, bool looping,
                           double reverb_wet, std::optional<std::string> channel_group,
                           std::shared_ptr<SoundCache> library)
    : engine_(std::move(engine)),
      channel_id_(channel_id),
      looping_(looping),
      sound_name_(std::move(sound_name)),
      is_3d_(is_3d),
      position_(position),
      reverb_wet_(reverb_wet),
      channel_group_(std::move(channel_group)),
      library_(std::move(library)) {}

SoundChannel::~SoundChannel() {
  std::lock_guard lock(mutex_);
  stop_locked();
}

std::uint64_t SoundChannel::channel_id() const {
  std::lock_guard lock(mutex_);
  return channel_id_;
}

std::optional<std::string> SoundChannel::channel_group() const {
  std::lock_guard lock(mutex_);
  return channel_group_;
}

bool SoundChannel::is_3d() const {
  std::lock_guard lock(mutex_);
  return is_3d_;
}

bool SoundChannel::is_playing() {
  std::lock_guard lock(mutex_);
  if (!bound()) return false;
  bool playing = false;
  try {
    playing = engine_->is_channel_playing(channel_id_);
  } catch (...) {
    return false;  // the engine could not say: keep the id, report not playing
  }
  // Clearing the id is what lets play() start again after a sound has ended by itself; until this
  // or stop() has run, play() sees the old id and does nothing.
  if (!playing) channel_id_ = 0;
  return playing;
}

std::string SoundChannel::sound_name() const {
  std::lock_guard lock(mutex_);
  return sound_name_;
}

void SoundChannel::set_sound_name(std::string name) {
  std::lock_guard lock(mutex_);
  sound_name_ = std::move(name);
}

Position3D SoundChannel::position() const {
  std::lock_guard lock(mutex_);
  return position_;
}

void SoundChannel::set_position(const Position3D& position) {
  std::lock_guard lock(mutex_);
  position_ = position;
  if (bound() && is_3d_) {
    guarded([&] {
      if (engine_->offers(EngineOperation::kSetChannelPosition)) {
        engine_->set_channel_position(channel_id_, position[0], position[1], position[2]);
      }
    });
  }
}

void SoundChannel::set_position(std::span<const double> values) {
  if (values.size() < 2) return;
  // {3, 4} becomes (3, 4, 0) and {3, 4, 5, 6} becomes (3, 4, 5). The overload called here takes
  // the mutex; taking it in this method too would lock it twice, which std::mutex does not allow.
  set_position(Position3D{values[0], values[1], values.size() >= 3 ? values[2] : 0.0});
}

double SoundChannel::volume() const {
  std::lock_guard lock(mutex_);
  return volume_;
}

void SoundChannel::set_volume(double value) {
  std::lock_guard lock(mutex_);
  volume_ = value;
  if (bound()) guarded([&] { engine_->set_channel_volume(channel_id_, value); });
}

bool SoundChannel::looping() const {
  std::lock_guard lock(mutex_);
  return looping_;
}

void SoundChannel::set_looping(bool value) {
  std::lock_guard lock(mutex_);
  if (value == looping_) return;
  looping_ = value;
  if (sound_name_.empty() || !engine_) return;
  if (channel_id_ != 0) guarded([&] { engine_->stop_channel(channel_id_); });
  // Like the original, the stopped id stays until the restart replaces it, so a
  // failed restart leaves it for the next is_playing() to clear.
  restart_locked();
}

double SoundChannel::reverb_wet() const {
  std::lock_guard lock(mutex_);
  return reverb_wet_;
}

void SoundChannel::set_reverb_wet(double value) {
  std::lock_guard lock(mutex_);
  send_reverb_wet_locked(value);
}

void SoundChannel::set_pitch(double value) {
  std::lock_guard lock(mutex_);
  // Pitch is not stored, nor are material and transmission below, so a restarted voice begins
  // without them and the caller has to set them again.
  if (bound()) guarded([&] { engine_->set_channel_pitch(channel_id_, value); });
}

void SoundChannel::set_material(const std::string& material) {
  std::lock_guard lock(mutex_);
  if (!bound()) return;
  guarded([&] {
    if (engine_->offers(EngineOperation::kSetChannelMaterial)) {
      engine_->set_channel_material(channel_id_, material);
    }
  });
}

void SoundChannel::set_transmission(double volume, double alpha) {
  std::lock_guard lock(mutex_);
  if (!bound()) return;
  guarded([&] {
    if (engine_->offers(EngineOperation::kSetChannelTransmission)) {
      engine_->set_channel_transmission(channel_id_, volume, alpha);
    }
  });
}

void SoundChannel::stop() {
  std::lock_guard lock(mutex_);
  stop_locked();
}

void SoundChannel::pause() { stop(); }

void SoundChannel::play() {
  std::lock_guard lock(mutex_);
  if (sound_name_.empty() || channel_id_ != 0 || !engine_) return;
  restart_locked();
}

void SoundChannel::stop_locked() {
  if (!bound()) return;
  guarded([&] { engine_->stop_channel(channel_id_); });
  // Cleared even when the engine call threw, so the handle does not stop the voice twice and
  // play() may start a new one.
  channel_id_ = 0;
}

// Runs with the mutex held, also while the cache loads a file, so other calls on this handle wait.
// If the engine throws, the id stays as it was and the reverb level is not sent.
void SoundChannel::restart_locked() {
  // Only names the manager's cache allows reach the engine's file lookup.
  if (library_ && !library_->prepare_for_play(*engine_, sound_name_)) {
    channel_id_ = 0;
    send_reverb_wet_locked(reverb_wet_);
    return;
  }
  if (is_3d_) {
    channel_id_ = engine_->play_3d(sound_name_, position_[0], position_[1], position_[2], volume_, looping_,
                                   std::nullopt, std::nullopt);
  } else {
    channel_id_ = engine_->play_sound(sound_name_, volume_, looping_);
  }
  // Has to follow the assignment of the new id: sent earlier, the level would go to the old voice
  // or, with id 0, nowhere.
  send_reverb_wet_locked(reverb_wet_);
}

void SoundChannel::send_reverb_wet_locked(double value) {
  // std::max would keep a NaN; the comparison written this way stores 0.0 for it.
  reverb_wet_ = value > 0.0 ? value : 0.0;
  if (!bound()) return;
  guarded([&] {
    if (engine_->offers(EngineOperation::kSetChannelReverbWet)) {
      engine_->set_channel_reverb_wet(channel_id_, reverb_wet_);
    }
  });
}

}  // namespace tessal::audio
