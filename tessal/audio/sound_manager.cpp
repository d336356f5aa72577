// SoundManager: shared instance, engine choice, status, loading, playing, the
// listener, the per-frame update and closing. Voice budgets are in
// channel_groups.cpp, reverb and map acoustics in acoustics.cpp.
#include "tessal/audio/sound_manager.hpp"

#include <algorithm>
#include <utility>

#include "tessal/audio/engine_factory.hpp"

namespace tessal::audio {

namespace {

// Identifier of a buffer loaded without a key.
constexpr const char* kDefaultBufferKey = "sound_bytes";

Position3D position_from(std::span<const double> values) {
  Position3D position{0.0, 0.0, 0.0};
  for (std::size_t i = 0; i < position.size() && i < values.size(); ++i) position[i] = values[i];
  return position;
}

// Three components from a sequence; missing elements take `defaults`.
std::array<double, 3> vector_from(const std::vector<double>& values, const std::array<double, 3>& defaults) {
  std::array<double, 3> result = defaults;
  for (std::size_t i = 0; i < result.size() && i < values.size(); ++i) result[i] = values[i];
  return result;
}

}  // namespace

SoundManager& SoundManager::get_instance() {
  // Created once and never destroyed: the programs close it explicitly at
  // shutdown, so no engine thread is torn down during static destruction.
  static SoundManager* const instance = new SoundManager();
  return *instance;
}

SoundManager::SoundManager(const std::optional<std::string>& spatial_backend)
    : SoundManager(create_sound_engine(spatial_backend)) {}

SoundManager::SoundManager(std::shared_ptr<SoundEngine> engine)
    : engine_(std::move(engine)), library_(std::make_shared<SoundCache>()) {
  if (!engine_) throw std::invalid_argument("SoundManager needs a sound engine");
}

SoundManager::~SoundManager() {
  try {
    close();
  } catch (...) {
    // Destruction must not throw; close() already swallows the engine's failures.
  }
}

SoundManager& SoundManager::setup(const std::optional<std::string>& spatial_backend) {
  if (spatial_backend && !spatial_backend->empty()) engine_->set_spatial_backend(*spatial_backend);
  return *this;
}

std::string SoundManager::get_spatial_backend() { return engine_->get_spatial_backend(); }

void SoundManager::set_spatial_backend(const std::string& backend) { engine_->set_spatial_backend(backend); }

bool SoundManager::is_fmod_loaded() {
  return engine_->offers(EngineOperation::kIsFmodLoaded) && engine_->is_fmod_loaded();
}

bool SoundManager::is_steamaudio_loaded() {
  return engine_->offers(EngineOperation::kIsSteamaudioLoaded) && engine_->is_steamaudio_loaded();
}

EngineInfo SoundManager::get_engine_info() {
  EngineInfo info;
  if (!engine_->offers(EngineOperation::kGetEngineInfo)) return info;
  const auto values = engine_->get_engine_info();
  const auto text = [&](const char* key) -> std::optional<std::string> {
    const auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
  info.fmod_loaded = text("fmod_loaded") == "true";
  info.steamaudio_loaded = text("steamaudio_loaded") == "true";
  info.spatial_backend = text("spatial_backend").value_or("disabled");
  return info;
}

bool SoundManager::load_sound(const std::string& filename, const std::optional<std::string>& key, bool) {
  const std::string identifier = key ? *key : filename;
  const bool loaded = engine_->load_sound(identifier, filename);
  if (loaded) library_->record(identifier, filename);
  return loaded;
}

bool SoundManager::load_sound(std::span<const std::uint8_t> data, const std::optional<std::string>& key,
                              bool) {
  const std::string identifier = key && !key->empty() ? *key : kDefaultBufferKey;
  const bool loaded = engine_->load_sound_from_memory(identifier, data);
  if (loaded) library_->record(identifier, std::string(SoundCache::kMemorySource));
  return loaded;
}

bool SoundManager::load_sound_from_memory(const std::string& key, std::span<const std::uint8_t> data) {
  return load_sound(data, key);
}

void SoundManager::set_sound_folders(std::vector<std::filesystem::path> folders) {
  library_->set_sound_folders(std::move(folders));
}

SoundChannelPtr SoundManager::play(std::string_view sound_name, const PlayOptions& options) {
  return start_voice(std::string(sound_name), false, {0.0, 0.0, 0.0}, options.volume, options.looping,
                     options.local_function, options.reverb_wet, options.channel_group, std::nullopt,
                     std::nullopt);
}

SoundChannelPtr SoundManager::play3d(std::string_view sound_name, const Position3D& position,
                                     const Play3dOptions& options) {
  Position3D placed = position;
  if (options.head_relative) {
    const Position3D listener = listener_position();
    for (std::size_t i = 0; i < placed.size(); ++i) placed[i] += listener[i];
  }
  return start_voice(std::string(sound_name), true, placed, options.volume, options.looping,
                     options.local_function, options.reverb_wet, options.channel_group, options.use_binaural,
                     options.max_distance);
}

SoundChannelPtr SoundManager::play3d(std::string_view sound_name, std::span<const double> position,
                                     const Play3dOptions& options) {
  return play3d(sound_name, position_from(position), options);
}

SoundChannelPtr SoundManager::start_voice(const std::string& name, bool is_3d, const Position3D& position,
                                          double volume, bool looping, bool local_function, double reverb_wet,
                                          const std::optional<std::string>& channel_group,
                                          const std::optional<bool>& use_binaural,
                                          const std::optional<double>& max_distance) {
  std::lock_guard lock(mutex_);
  reserve_channel_group_locked(channel_group);
  std::uint64_t channel_id = 0;
  if (library_->prepare_for_play(*engine_, name)) {
    channel_id = is_3d ? engine_->play_3d(name, position[0], position[1], position[2], volume, looping,
                                          use_binaural, max_distance)
                       : engine_->play_sound(name, volume, looping);
  }
  auto channel = std::make_shared<SoundChannel>(engine_, channel_id, name, is_3d,
                                                is_3d ? position : Position3D{0.0, 0.0, 0.0}, looping,
                                                reverb_wet, channel_group, library_);
  channel->set_volume(volume);
  channel->set_reverb_wet(reverb_wet);
  register_channel_group_locked(channel);
  if (local_function) playing_sounds_.push_back(channel);
  return channel;
}

void SoundManager::set_listener_position(const ListenerOrientation& orientation) {
  std::lock_guard lock(mutex_);
  set_listener_locked({0.0, 0.0, 0.0}, orientation);
}

void SoundManager::set_listener_position(double x, double y, const ListenerOrientation& orientation) {
  std::lock_guard lock(mutex_);
  set_listener_locked({x, y, 0.0}, orientation);
}

void SoundManager::set_listener_position(double x, double y, double z,
                                         const ListenerOrientation& orientation) {
  std::lock_guard lock(mutex_);
  set_listener_locked({x, y, z}, orientation);
}

void SoundManager::set_listener_position(std::span<const double> position,
                                         const ListenerOrientation& orientation) {
  if (position.size() < 2) {
    throw std::out_of_range("a listener position needs at least two coordinates");
  }
  std::lock_guard lock(mutex_);
  set_listener_locked(position_from(position), orientation);
}

void SoundManager::set_listener_locked(const Position3D& position, const ListenerOrientation& orientation) {
  listener_position_ = position;
  std::array<double, 3> forward{orientation.forward_x.value_or(0.0), orientation.forward_y.value_or(0.0),
                                orientation.forward_z.value_or(1.0)};
  if (orientation.forward) forward = vector_from(*orientation.forward, {0.0, 0.0, 1.0});
  std::array<double, 3> up{orientation.up_x.value_or(0.0), orientation.up_y.value_or(1.0),
                           orientation.up_z.value_or(0.0)};
  if (orientation.up) up = vector_from(*orientation.up, {0.0, 1.0, 0.0});
  engine_->set_listener_position(position[0], position[1], position[2], forward[0], forward[1], forward[2],
                                 up[0], up[1], up[2]);
}

Position3D SoundManager::listener_position() const {
  std::lock_guard lock(mutex_);
  return listener_position_;
}

std::vector<SoundChannelPtr> SoundManager::playing_sounds() const {
  std::lock_guard lock(mutex_);
  return playing_sounds_;
}

void SoundManager::update() {
  std::lock_guard lock(mutex_);
  if (active_map_) update_map_acoustics(*active_map_);
  engine_->update();
  std::vector<std::string> names;
  names.reserve(channel_groups_.size());
  for (const auto& [name, channels] : channel_groups_) names.push_back(name);
  for (const auto& name : names) prune_channel_group_locked(name);
  drop_finished_kept_locked();
}

void SoundManager::drop_finished_kept_locked() {
  // A kept handle holds its voice until it has played out; once it has, the
  // handle is dropped, whoever else still holds it. The handles are asked in
  // turn, a bounded number per frame, from where the last update stopped.
  // Those that have played out are released in place and the list closes up
  // once afterwards: an update costs one pass over the list however many it
  // drops, never a shift of the whole list per handle dropped.
  const std::size_t count = playing_sounds_.size();
  if (count == 0) {
    kept_cursor_ = 0;
    return;
  }
  const std::size_t checks = std::min(count, kKeptChecksPerUpdate);
  const std::size_t start = kept_cursor_ < count ? kept_cursor_ : 0;
  std::size_t dropped = 0;
  for (std::size_t k = 0; k < checks; ++k) {
    SoundChannelPtr& kept = playing_sounds_[(start + k) % count];
    // An engine that cannot tell leaves the id in place: the voice is kept.
    if (!kept->is_playing() && kept->channel_id() == 0) {
      kept.reset();
      ++dropped;
    }
  }
  // The next update starts at the first handle not asked this time, wherever
  // it stands once the list has closed up.
  std::size_t next = (start + checks) % count;
  if (dropped > 0) {
    const auto before_next = std::count(playing_sounds_.begin(),
                                        playing_sounds_.begin() + static_cast<std::ptrdiff_t>(next), nullptr);
    next -= static_cast<std::size_t>(before_next);
    std::erase(playing_sounds_, nullptr);
  }
  kept_cursor_ = next < playing_sounds_.size() ? next : 0;
}

void SoundManager::close() {
  std::vector<SoundChannelPtr> released;
  {
    std::lock_guard lock(mutex_);
    for (const auto& channel : playing_sounds_) channel->stop();  // stop() never throws
    released = std::move(playing_sounds_);
    playing_sounds_.clear();
    for (auto& [name, channels] : channel_groups_) {
      released.insert(released.end(), channels.begin(), channels.end());
    }
    channel_groups_.clear();
    library_->clear();
  }
  // Handles nobody else holds stop here, before the engine closes.
  released.clear();
  try {
    if (engine_->offers(EngineOperation::kClose)) engine_->close();
  } catch (...) {
    // Closing is best effort: the manager stays usable either way.
  }
}

}  // namespace tessal::audio
