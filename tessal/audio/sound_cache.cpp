/*
 * Decides whether a sound name may reach the engine and remembers the names that were loaded.
 * prepare_for_play() looks in the entries first, otherwise resolves the name against the sound
 * folders, has the engine load the file and records it last. Paths are compared only after links
 * and ".." have been resolved. Entries and folders share one mutex; the refusal throttle has its
 * own, so logging does not block look-ups.
 */
#include "tessal/audio/sound_cache.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <system_error>

#include "tessal/audio/sound_engine.hpp"
#include "tessal_core/src/support/log.hpp"

namespace tessal::audio {

namespace fs = std::filesystem;

namespace {

const std::shared_ptr<spdlog::logger>& sound_cache_log() {
  static const auto instance = tessal_core::log::get("tessal.audio.sound");
  return instance;
}

// True when `path` is `folder` itself or lies below it; both already canonical.
bool is_inside(const fs::path& folder, const fs::path& path) {
  // Compares whole path elements, not characters: /snd/a.ogg is inside /snd, while /sndx/a.ogg
  // fails at the first differing element.
  auto folder_it = folder.begin();
  auto path_it = path.begin();
  for (; folder_it != folder.end(); ++folder_it, ++path_it) {
    if (folder_it->empty()) continue;  // a trailing separator adds an empty element
    if (path_it == path.end() || *folder_it != *path_it) return false;
  }
  return true;
}

// `candidate` as a canonical regular file inside `folder`, or nullopt.
std::optional<fs::path> file_inside(const fs::path& folder, const fs::path& candidate) {
  std::error_code error;
  // canonical() fails for a folder that does not exist, which is how such a folder matches
  // nothing. weakly_canonical() below accepts a missing tail, so the regular-file test has to
  // reject missing files.
  const fs::path root = fs::canonical(folder, error);
  if (error) return std::nullopt;
  const fs::path resolved = fs::weakly_canonical(candidate, error);
  if (error || !is_inside(root, resolved)) return std::nullopt;
  if (!fs::is_regular_file(resolved, error) || error) return std::nullopt;
  return resolved;
}

// A name as it may appear in a log line: control characters (a refused name
// may come from outside) are shown as '?'.
std::string printable(std::string_view name) {
  std::string shown(name);
  for (char& c : shown) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and would turn
    // into '?', spoiling UTF-8 names.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return shown;
}

}  // namespace

SoundCache::SoundCache(tessal_core::Clock* clock)
    : clock_(clock != nullptr ? *clock : tessal_core::system_clock()) {}

void SoundCache::log_refusal(const std::string& line) {
  std::size_t suppressed = 0;
  bool allowed = false;
  {
    std::lock_guard lock(log_mutex_);
    allowed = refusals_.allow(clock_.monotonic(), suppressed);
  }
  if (suppressed > 0) sound_cache_log()->warn("{} more sounds were refused without a record", suppressed);
  if (allowed) sound_cache_log()->warn("{}", line);
}

void SoundCache::record(const std::string& identifier, std::string source) {
  std::lock_guard lock(mutex_);
  entries_[identifier] = std::move(source);
}

bool SoundCache::contains(const std::string& identifier) const {
  std::lock_guard lock(mutex_);
  return entries_.contains(identifier);
}

std::optional<std::string> SoundCache::find(const std::string& identifier) const {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(identifier);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

std::map<std::string, std::string> SoundCache::snapshot() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

std::size_t SoundCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void SoundCache::clear() {
  std::lock_guard lock(mutex_);
  // The folders stay and the engine is not told. A sound from a folder is loaded again at its next
  // play, while a name that matches no file there is refused until it is recorded again.
  entries_.clear();
}

void SoundCache::set_sound_folders(std::vector<fs::path> folders) {
  std::lock_guard lock(mutex_);
  folders_ = std::move(folders);
}

std::vector<fs::path> SoundCache::sound_folders() const {
  std::lock_guard lock(mutex_);
  return folders_;
}

std::optional<fs::path> SoundCache::resolve_sound_file(std::string_view name) const {
  // An embedded NUL would end the path early in system calls, so the file checked would not be the
  // name given.
  if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
  const fs::path requested{std::string(name)};
  for (const fs::path& folder : sound_folders()) {
    const fs::path candidate = requested.is_absolute() ? requested : folder / requested;
    if (auto file = file_inside(folder, candidate)) return file;
  }
  return std::nullopt;
}

bool SoundCache::prepare_for_play(SoundEngine& engine, const std::string& name) {
  if (contains(name)) return true;
  const auto file = resolve_sound_file(name);
  if (!file) {
    log_refusal(fmt::format("Sound '{}' is neither loaded nor a file in the sound folders; not played",
                            printable(name)));
    return false;
  }
  // Loaded under the name asked for, not the resolved path, because the caller then plays it by
  // that name.
  if (!engine.load_sound(name, file->string())) {
    log_refusal(fmt::format("Sound file '{}' could not be loaded; not played", file->string()));
    return false;
  }
  record(name, file->string());
  return true;
}

}  // namespace tessal::audio
