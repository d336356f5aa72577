// The server's settings: one flat dictionary, loaded once.
//
// Two sources, chosen by the command line: with "--offline" a fixed set built
// from the arguments (the file is neither read nor written); otherwise
// config.json (DUSKWARD_CONFIG_PATH, or beside the program; a leading UTF-8
// byte-order mark is accepted), created by questions on the console when it
// is missing, cannot be parsed, or holds something other than a JSON object.
// A damaged file stays where it is until the answers are in; then it is kept
// aside as <name>.corrupt (or <name>.corrupt.2, .3, ...: an earlier copy is
// never replaced), never silently overwritten. A file that parses is
// checked whole (config_schema): a setting of the wrong type, a missing port
// or an unknown zombie mode refuses the start, naming the setting.
//
// The file holds the web-API key, so it is written with mode 0600 (also when
// replaced), an existing file that others can read is tightened with a
// warning, the key is read without echo and never reaches a log line.
//
// Settings load on the first get() and never change afterwards. get() may be
// called from any thread; loading is serialised.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "game_server/config_rules.hpp"
#include "tessal/utils/pycompat.hpp"

namespace game_server::config {

using tessal::utils::Json;

// ---- Command line ---------------------------------------------------------
// The process's arguments (without the program name). main() sets them once.
void set_arguments(std::vector<std::string> args);
const std::vector<std::string>& arguments();

bool is_offline_mode();
// The validated "--port" (4200 when absent; see read_port_argument). Throws
// std::invalid_argument "--port requires a value", "--port must be an
// integer", "--port must be between 1024 and 65535". (The command line is
// checked whole before: a start never reaches these.)
std::uint16_t offline_port();
// "easy", "normal" or "hard" (any case in); anything else "normal".
std::string offline_zombie_mode();
Json create_offline_config();

// ---- Console questions ------------------------------------------------------
// Where the questions go and come from; tests give their own streams.
struct Console {
  std::istream* in;
  std::ostream* out;
  // Turns terminal echo off (false) and back on (true) around a secret
  // answer; does nothing when the input is not a terminal.
  std::function<void(bool)> set_echo;
};
Console standard_console();

// An exactly empty answer gives the default. End of input throws ConfigError.
std::string ask_string(Console& console, const std::string& msg, const std::string& default_value,
                       bool secret = false);
// Repeats (with a warning) until the answer is an integer; with `min`/`max`
// until it also lies in that range.
std::int64_t ask_int(Console& console, const std::string& msg, std::int64_t default_value,
                     std::optional<std::int64_t> min = std::nullopt,
                     std::optional<std::int64_t> max = std::nullopt);
// y/n in either case; anything else is asked again.
bool ask_bool(Console& console, const std::string& msg, bool default_value);

// Asks the eight questions, writes `path` (0600) and returns the record.
Json create_config(Console& console, const std::filesystem::path& path);

// Loads settings from `path` the way the first get() does in dedicated mode:
// reads and checks it, or asks and writes it. Throws SettingError for a
// setting the server refuses (see config_schema.hpp), ConfigError for end of
// input during the questions and for files that cannot be read or written.
Json load_file_config(Console& console, const std::filesystem::path& path);

// ---- The process's settings -----------------------------------------------
// DUSKWARD_CONFIG_PATH, or config.json in the application directory.
std::filesystem::path path();
// Loads (offline set, or the file through the standard console).
void setup();
// The value of a setting; null when absent. Loads on first use.
Json get(const std::string& setting);
// True when the setting holds a true value (see utils::truthy).
bool get_flag(const std::string& setting);

// Tests: installs a ready settings dictionary (marks it loaded), or with
// nullopt forgets the settings so that the next get() loads again.
void install_for_tests(std::optional<Json> settings);

}  // namespace game_server::config
