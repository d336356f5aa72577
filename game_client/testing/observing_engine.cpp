/*
 * Each logged call goes to the inner engine first and then, as a SoundRecord, through `record`,
 * which stamps it, fills in what follows from earlier calls and stores it. The record list, the
 * names of live channels and the last listener pose share one mutex, and the readers return copies
 * taken under it. The inner engine is called without that mutex held.
 */
#include "game_client/testing/observing_engine.hpp"

#include <cmath>
#include <numbers>

namespace game_client::testing {

// Passing x before z makes `atan2` measure from +z towards +x. Facing +x with the source straight
// along +z gives 0 - 90 = -90, which the two `fmod` calls turn into 270, to the left. The inner
// one brings the angle between -360 and 360, and the outer one removes the added turn when it was
// already positive.
double bearing_from(const SoundRecord& listener, double x, double z) {
  const double facing = std::atan2(listener.fx, listener.fz);
  const double bearing = (std::atan2(x - listener.x, z - listener.z) - facing) * 180.0 / std::numbers::pi;
  return std::fmod(std::fmod(bearing, 360.0) + 360.0, 360.0);
}

// The frame is set here, whatever the caller put in. The stamp clock runs with the mutex held, so
// it must not call a method of this object that locks, or it would deadlock.
void ObservingEngine::record(SoundRecord record) {
  record.frame = frame_.load();
  std::lock_guard lock(mutex_);
  if (stamp_) record.ms = stamp_();
  if (record.kind == SoundRecord::Kind::play && record.is_3d) {
    // Before the first pose the listener stands at the origin facing +z.
    const SoundRecord listener = listener_.value_or(SoundRecord{});
    record.bearing = bearing_from(listener, record.x, record.z);
    // Height is left out: a source 3 along x and 4 along z from the listener is at distance 5
    // whatever its y.
    record.distance = std::hypot(record.x - listener.x, record.z - listener.z);
  }
  if (record.kind == SoundRecord::Kind::listener) {
    // The pose is kept for later bearings even when its row replaces the one before. Replacement
    // needs the previous record to be a pose of the same frame; if a sound was logged in between,
    // both poses stay, so the one its bearing was taken from is still in the list.
    listener_ = record;
    // One pose per frame: a later call in the same frame replaces it.
    if (!records_.empty() && records_.back().kind == SoundRecord::Kind::listener &&
        records_.back().frame == record.frame) {
      records_.back() = std::move(record);
      return;
    }
  }
  // Stops and volume changes arrive with a channel and no name, so the name comes from the
  // channel's start. This has to happen before a stop erases the entry below. A channel that is
  // not in the map leaves the name empty.
  if (record.name.empty()) {
    if (auto it = live_.find(record.channel); it != live_.end()) record.name = it->second;
  }
  if (record.kind == SoundRecord::Kind::play && record.channel != 0) live_[record.channel] = record.name;
  if (record.kind == SoundRecord::Kind::stop) live_.erase(record.channel);
  records_.push_back(std::move(record));
}

std::vector<SoundRecord> ObservingEngine::records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

// With five records, 3 gives the last two and 5 gives none.
std::vector<SoundRecord> ObservingEngine::records_from(std::size_t first) const {
  std::lock_guard lock(mutex_);
  if (first >= records_.size()) return {};
  return {records_.begin() + static_cast<std::ptrdiff_t>(first), records_.end()};
}

std::optional<SoundRecord> ObservingEngine::listener() const {
  std::lock_guard lock(mutex_);
  return listener_;
}

// Searches from the newest record back, so the first match is the latest start.
std::optional<SoundRecord> ObservingEngine::last_3d_play(const std::regex& pattern) const {
  std::lock_guard lock(mutex_);
  for (auto it = records_.rbegin(); it != records_.rend(); ++it) {
    if (it->kind == SoundRecord::Kind::play && it->is_3d && std::regex_match(it->name, pattern)) return *it;
  }
  return std::nullopt;
}

// Copies the ids first, so that the inner engine is asked without the mutex held. Channels it
// reports as ended are dropped from the map, and a later stop on one is logged without a name.
std::vector<std::uint64_t> ObservingEngine::live_channels() {
  std::vector<std::uint64_t> ids;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, name] : live_) ids.push_back(id);
  }
  std::vector<std::uint64_t> live;
  for (auto id : ids) {
    if (inner_->is_channel_playing(id)) {
      live.push_back(id);
    } else {
      std::lock_guard lock(mutex_);
      live_.erase(id);
    }
  }
  return live;
}

std::uint64_t ObservingEngine::play_sound(const std::string& filename, std::optional<double> volume,
                                          std::optional<bool> looping) {
  // The inner engine goes first because its channel id is part of the record. It gets the optional
  // values unchanged; the defaults of 1.0 and not looping are filled in for the log.
  const auto id = inner_->play_sound(filename, volume, looping);
  SoundRecord r;
  r.kind = SoundRecord::Kind::play;
  r.channel = id;
  r.name = filename;
  r.volume = volume.value_or(1.0);
  r.looping = looping.value_or(false);
  record(std::move(r));
  return id;
}

std::uint64_t ObservingEngine::play_3d(const std::string& filename, double x, double y, double z,
                                       std::optional<double> volume, std::optional<bool> looping,
                                       std::optional<bool> use_binaural, std::optional<double> max_distance) {
  const auto id = inner_->play_3d(filename, x, y, z, volume, looping, use_binaural, max_distance);
  SoundRecord r;
  r.kind = SoundRecord::Kind::play;
  r.channel = id;
  r.name = filename;
  r.volume = volume.value_or(1.0);
  r.looping = looping.value_or(false);
  r.is_3d = true;
  r.x = x;
  r.y = y;
  r.z = z;
  record(std::move(r));
  return id;
}

void ObservingEngine::set_listener_position(double x, double y, double z, double fx, double fy, double fz,
                                           double ux, double uy, double uz) {
  inner_->set_listener_position(x, y, z, fx, fy, fz, ux, uy, uz);
  SoundRecord r;
  r.kind = SoundRecord::Kind::listener;
  r.x = x;
  r.y = y;
  r.z = z;
  r.fx = fx;
  r.fy = fy;
  r.fz = fz;
  record(std::move(r));
}

void ObservingEngine::stop_channel(std::uint64_t channel_id) {
  inner_->stop_channel(channel_id);
  // Id 0 is passed on but leaves no record, in keeping with `record`, which does not track channel
  // 0 as live.
  if (channel_id == 0) return;
  SoundRecord r;
  r.kind = SoundRecord::Kind::stop;
  r.channel = channel_id;
  record(std::move(r));
}

void ObservingEngine::set_channel_volume(std::uint64_t channel_id, double volume) {
  inner_->set_channel_volume(channel_id, volume);
  if (channel_id == 0) return;
  SoundRecord r;
  r.kind = SoundRecord::Kind::volume;
  r.channel = channel_id;
  r.volume = volume;
  record(std::move(r));
}

}  // namespace game_client::testing
