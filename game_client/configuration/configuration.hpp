// The client's settings file, game.conf, and the process-wide settings.
//
// setup() loads game.conf from the settings directory, validates it against
// app-configuration.defaults beside the program (defaults copied in for
// whatever is missing) and writes the completed file back. The result is the
// process-wide settings object, app(), which the client reads and changes in
// place and persists with write().
//
// A settings file is the player's: it is never silently thrown away. When it
// cannot be parsed, or some values fail their checks, the file is kept as
// game.conf.corrupt beside it, the values that failed (all of them, for a
// file that cannot be parsed) take their defaults, the rest stays, and start
// goes on; the caller tells the player once (setup's outcome). Writing is
// atomic: a temporary file in the same directory, then a rename, so a crash
// mid-write leaves the old file whole. A write that fails (a read-only
// directory) is logged and reported false; the settings stay in memory.
// The frame loop can hand the write, whose flush may take long on a busy
// disk, to a worker (write_in_background); writes of one file land in the
// order they were asked for (durable_file.hpp).
//
// Logger: "config".
#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "game_client/configuration/ini.hpp"
#include "game_client/configuration/spec.hpp"

namespace game_client::configuration {

inline constexpr const char* MAINFILE = "game.conf";
inline constexpr const char* MAINSPEC = "app-configuration.defaults";
inline constexpr const char* kCorruptSuffix = ".corrupt";

class ConfigLoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Settings {
 public:
  Settings(std::filesystem::path path, Section root) : path_(std::move(path)), root_(std::move(root)) {}

  Section& root() { return root_; }
  const Section& root() const { return root_; }
  // A top-level section, created when missing.
  Section& operator[](const std::string& name) { return root_.ensure_section(name); }
  const Section* section(std::string_view name) const { return root_.section(name); }
  const std::filesystem::path& path() const { return path_; }

  // Rewrites the whole file atomically. False (logged) when it cannot.
  bool write() const;
  // The same with the settings as they are now, written and flushed on a
  // worker: returns at once; a failure is logged there.
  void write_in_background() const;
  // True while a write asked for has not yet reached the file.
  bool write_pending() const;

 private:
  std::filesystem::path path_;
  Section root_;
};

struct LoadResult {
  std::unique_ptr<Settings> settings;
  std::vector<Failure> failures;  // empty when every value passed
};

// Loads and validates (copy on) one settings file; a missing file is created
// empty. Throws ConfigLoadError "Unable to load configuration file: <path>"
// when it cannot be parsed; the specification's own errors pass through.
// Writes nothing.
LoadResult load_config(const std::filesystem::path& config_path, const std::filesystem::path& configspec_path);

enum class Outcome {
  loaded,       // read and valid
  unparsable,   // kept aside; every value is a default
  invalid,      // kept aside; the failing values are defaults
};

// Loads game.conf (see the file comment) and installs the result as app().
Outcome setup();
// Same, with explicit paths (tests, the harness).
Outcome setup(const std::filesystem::path& config_path, const std::filesystem::path& configspec_path);

// The process-wide settings; std::logic_error before setup().
Settings& app();
bool has_app();

// The sentence spoken once when the file had to be kept aside.
const char* corrupt_settings_message();

}  // namespace game_client::configuration
