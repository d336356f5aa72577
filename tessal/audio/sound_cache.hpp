// SoundCache: which sounds may be played, shared by the loader thread and the
// main thread.
//
// The cache maps a sound identifier to where it was loaded from: a file name,
// or "<memory_bytes>" for a sound loaded from a buffer. An identifier is
// recorded only after the engine has actually loaded it, so every recorded
// identifier is one the engine holds; a failed load leaves no entry.
//
// It is also the gate in front of the engine's file lookups. A sound name
// reaches the engine only when it is a recorded identifier, or when it names a
// regular file inside one of the configured sound folders (after resolving
// "..", symbolic links and absolute forms); such a file is loaded under that
// name on first use and recorded. Anything else, a URL, an absolute path
// elsewhere or an escape from the folders, is refused with a log line and
// plays nothing. With no sound folders configured only loaded sounds play.
// Refusals are logged a few per window, then counted in one summary line: a
// missing sound played on every attack must not flood the log.
//
// Thread-safe: one mutex guards the entries and the folders; it is never held
// while the engine works, so a long load on the loader thread does not stall
// the main thread's plays of sounds already loaded.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessal_core/src/net/log_throttle.hpp"
#include "tessal_core/src/support/clock.hpp"

namespace tessal::audio {

class SoundEngine;

class SoundCache {
 public:
  // The cache value of a sound loaded from a byte buffer.
  static constexpr std::string_view kMemorySource = "<memory_bytes>";

  // `clock` (the system clock when null) times the refusal log's windows;
  // it must outlive the cache.
  explicit SoundCache(tessal_core::Clock* clock = nullptr);

  // Records (or replaces) `identifier` -> `source`. Call only after the engine
  // has loaded the sound under `identifier`.
  void record(const std::string& identifier, std::string source);
  bool contains(const std::string& identifier) const;
  std::optional<std::string> find(const std::string& identifier) const;
  // A copy of every entry, ordered by identifier.
  std::map<std::string, std::string> snapshot() const;
  std::size_t size() const;
  void clear();

  // Replaces the folders whose files may be played by name. Folders that do
  // not exist are kept (they may be created later) but match nothing until
  // they do.
  void set_sound_folders(std::vector<std::filesystem::path> folders);
  std::vector<std::filesystem::path> sound_folders() const;

  // The regular file inside a sound folder that `name` denotes (relative to a
  // folder, tried in order, or absolute), or nullopt. Never throws.
  std::optional<std::filesystem::path> resolve_sound_file(std::string_view name) const;

  // True when `name` may be handed to the engine's play calls: it is recorded,
  // or it is a file inside a sound folder that `engine` loads now under `name`
  // (and that is then recorded). Refusals are logged. Engine exceptions pass.
  bool prepare_for_play(SoundEngine& engine, const std::string& name);

 private:
  // Writes a refusal unless the window's burst is spent.
  void log_refusal(const std::string& line);

  tessal_core::Clock& clock_;
  std::mutex log_mutex_;
  tessal_core::net::LogThrottle refusals_;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> entries_;
  std::vector<std::filesystem::path> folders_;
};

}  // namespace tessal::audio
