// The client's settings file, game.conf, and the process-wide settings.
//
// setup() loads game.conf from the settings directory, validates it against
// the settings schema (app-configuration.defaults beside the program;
// defaults copied in for whatever is missing) and writes the completed file
// back when that changes it. The result is the process-wide settings object,
// app(), which the client reads and changes in place and persists with
// write().
//
// A settings file is the player's: it is never silently thrown away, and one
// bad line costs at most its own key. Lines that cannot be read (a stray
// line, a key given twice, an unbalanced quote, a broken section header, a
// file cut short) are set aside and every key that parses is kept; values
// that fail their checks take their defaults and the rest stays. Either way
// the player's file is first kept whole as game.conf.corrupt beside it, each
// damaged line and failed value is logged (by number and key, never its
// text: an old file may hold a token), and the caller tells the player once.
// A file that does not exist and cannot be created (a folder that cannot be
// written) leaves the defaults in memory.
//
// The file is read only when it is a regular file, without waiting on it and
// never past kMaxSettingsFileBytes (configuration/player_file.hpp): a FIFO, a
// device, a directory or a link to one is a damaged file, moved aside whole
// as game.conf.corrupt; a longer file keeps the keys of its complete lines
// within the bound, the rest is set aside, and it is moved aside whole too.
// Whatever stood there, a settings file that existed means the game was
// played before: when the damage cost first_start, it is false.
//
// A settings folder that cannot be made (a file in its place, no HOME, no
// permission) leaves the defaults in memory for the session (the first start
// counted as done, as nothing of it could be kept); each write then fails
// with that reason, and the start tells the player once that his settings
// and sign-in will not be kept (unkept_settings_message()).
//
// Writing is atomic: a temporary file in the same directory, then a rename,
// so a crash mid-write leaves the old file whole. A write that fails (a
// read-only folder, a full disk) is logged and told to the player in words,
// "Could not save your settings: <reason>", on the main thread; the settings
// stay in memory. The frame loop hands the write, whose flush may take long
// on a busy disk, to a worker (write_in_background); writes of one file land
// in the order they were asked for (durable_file.hpp), and only the newest
// one's failure is told (an older one's text never reaches the file anyway).
//
// The file starts with a header of the program's saying that the game writes
// it; the header older versions copied from the schema ("the program never
// writes it") is dropped when such a file is read.
//
// Logger: "config".
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game_client/configuration/ini.hpp"
#include "game_client/configuration/schema.hpp"

namespace game_client::configuration {

inline constexpr const char* MAINFILE = "game.conf";
inline constexpr const char* MAINSCHEMA = "app-configuration.defaults";
inline constexpr const char* kCorruptSuffix = ".corrupt";
// The game writes a few KiB; a player's file beyond this is not one to read
// whole at every start.
inline constexpr std::size_t kMaxSettingsFileBytes = 1024 * 1024;

// A failed write's reason, for a caller that tells the player itself.
using WriteFailed = std::function<void(const std::string& reason)>;

class Settings {
 public:
  Settings(std::filesystem::path path, Section root) : path_(std::move(path)), root_(std::move(root)) {}
  // Settings that live in memory only: every write fails with `why`.
  static std::unique_ptr<Settings> in_memory(Section root, std::string why);

  Section& root() { return root_; }
  const Section& root() const { return root_; }
  // A top-level section, created when missing.
  Section& operator[](const std::string& name) { return root_.ensure_section(name); }
  const Section* section(std::string_view name) const { return root_.section(name); }
  const std::filesystem::path& path() const { return path_; }

  // Rewrites the whole file atomically. False when it cannot: logged, and
  // told to the player.
  bool write() const;
  // The same with the settings as they are now, written and flushed on a
  // worker: returns at once. A failure is logged and told on the main thread:
  // by `failed` when given (the caller's own words), else by the notice above.
  void write_in_background(WriteFailed failed = {}) const;
  // True while a write asked for has not yet reached the file.
  bool write_pending() const;
  // Why the newest write failed (none while it is on its way or once it has
  // landed).
  std::optional<std::string> write_failure() const;
  // Why these settings are kept in memory only; none when they reach a file.
  const std::optional<std::string>& unkept() const { return unkept_; }

 private:
  std::filesystem::path path_;
  Section root_;
  std::optional<std::string> unkept_;
};

struct LoadResult {
  std::unique_ptr<Settings> settings;
  std::vector<DamagedLine> damaged;  // lines set aside
  std::vector<Failure> failures;     // values that failed their checks
  // Why the file, or its end, could not be read (not a file, unreadable,
  // too long); none when it was read whole or did not exist.
  std::optional<std::string> unread;
  bool was_regular_file = false;  // a regular file, read whole or in part
  bool first_start_read = false;  // the file gave settings.first_start
};

// Loads and validates (copy on) one settings file; a missing file is created
// empty when it can be. Every damaged line is set aside and listed; a file
// that is no regular file, cannot be read, or is longer than the bound is
// damaged whole or from the first line beyond the bound (`unread` says why).
// A malformed or unreadable schema is a programming error (IniParseError,
// std::logic_error, std::runtime_error). Writes nothing but the empty file.
LoadResult load_config(const std::filesystem::path& config_path, const std::filesystem::path& schema_path);

enum class Outcome {
  loaded,   // read whole and valid
  damaged,  // kept aside; the damaged lines are set aside, their keys are defaults
  invalid,  // kept aside; the failing values are defaults
};

// What the last setup() found and did, for the log and the player.
struct SetupReport {
  std::filesystem::path path;
  Outcome outcome = Outcome::loaded;
  std::vector<DamagedLine> damaged;
  std::vector<Failure> failures;
  std::optional<std::string> unread;             // why the file, or its end, could not be read
  std::optional<std::filesystem::path> kept_as;  // where the player's file was kept whole
  std::optional<std::string> keep_failure;       // why it could not be
  std::optional<std::string> write_failure;      // why the completed file could not be written
  std::optional<std::string> unkept;             // why no settings folder could be made
};

// Loads game.conf (see the file comment) and installs the result as app();
// a settings folder that cannot be made installs the defaults, kept in
// memory. Logs nothing (it runs before logging is set up): see
// log_setup_report().
Outcome setup();
// Same, with explicit paths (tests, the harness).
Outcome setup(const std::filesystem::path& config_path, const std::filesystem::path& schema_path);
const SetupReport& setup_report();
// Writes the last setup's findings to the "config" logger.
void log_setup_report();

// The process-wide settings; std::logic_error before setup().
Settings& app();
bool has_app();

// The sentence spoken once when the file had to be kept aside.
const char* corrupt_settings_message();
// The sentence spoken once when no settings folder could be made.
const char* unkept_settings_message();
// The sentence told when the settings could not be written, with the reason
// (through the translation call first).
std::string could_not_save_message(const std::string& reason);

}  // namespace game_client::configuration
