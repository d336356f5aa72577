/*
 * Checks the argument list in one pass against fixed option tables and answers with a request
 * kind, or with the first problem found. Accepted values are not handed back: config.cpp looks
 * them up again in the arguments stored there. Conflicts between options are judged only after the
 * pass, so the order of options does not matter.
 */
#include "game_server/command_line.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "game_server/config_rules.hpp"
#include "tessal/utils/wire.hpp"

namespace game_server::command_line {
namespace {

// An option belongs in exactly one of this table and the next; the offline table only adds a
// restriction to names already listed in one of them.
constexpr std::array<std::string_view, 2> kWithValue{"--port", "--zombie-mode"};
constexpr std::array<std::string_view, 4> kFlags{"--offline", "--performance-debug", "--help", "--version"};
// What only the offline server takes.
constexpr std::array<std::string_view, 3> kOfflineOnly{"--port", "--zombie-mode", "--performance-debug"};

template <std::size_t N>
bool among(const std::array<std::string_view, N>& names, std::string_view arg) {
  for (const auto name : names)
    if (name == arg) return true;
  return false;
}

// Why the value given to an option cannot be used, or "" when it can.
std::string value_problem(std::string_view option, const std::string& value) {
  // An empty result means the value is accepted.
  if (option == "--port") return config::read_port_argument(value).problem;
  if (option == "--zombie-mode" && !config::is_zombie_mode(value)) return "--zombie-mode must be easy, normal or hard";
  return "";
}

}  // namespace

Parsed parse(const std::vector<std::string>& args) {
  Parsed parsed;
  bool help = false;
  bool version = false;
  bool offline = false;
  std::string offline_only;
  std::vector<std::string> seen;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Names must match whole, so "--port=4300" is unknown while "--port" "4300" is taken.
    if (!among(kWithValue, arg) && !among(kFlags, arg)) return {Request::bad, arg, "Unknown argument: " + arg};
    // Given twice, one of the two would be ignored without a word.
    if (std::find(seen.begin(), seen.end(), arg) != seen.end())
      return {Request::bad, arg, arg + " is given more than once"};
    seen.push_back(arg);
    // Only the first such option is remembered, for the message after the loop.
    if (among(kOfflineOnly, arg) && offline_only.empty()) offline_only = arg;
    if (among(kWithValue, arg)) {
      if (i + 1 >= args.size()) return {Request::bad, arg, arg + " requires a value"};
      // Stepping the index here keeps the value from being read as an option: in "--port
      // --offline" the second word is the port's value and is refused as one.
      const std::string& value = args[++i];
      if (const std::string problem = value_problem(arg, value); !problem.empty())
        return {Request::bad, arg, problem + "; it was given " + tessal::utils::wire::dump(tessal::utils::Json(value))};
      continue;
    }
    help = help || arg == "--help";
    version = version || arg == "--version";
    offline = offline || arg == "--offline";
  }
  // Help comes before version, and both before the offline check, so "--help --port 4300" prints
  // help, while "--port 4300" alone is refused.
  if (help) {
    parsed.request = Request::help;
  } else if (version) {
    parsed.request = Request::version;
  } else if (!offline && !offline_only.empty()) {
    return {Request::bad, offline_only,
            offline_only +
                " is taken only with --offline; a dedicated server reads its settings from config.json"};
  }
  return parsed;
}

// The text is written by hand: a change to the tables or to the default port must be repeated
// here.
std::string usage() {
  return "Usage: server [--offline [--port PORT] [--zombie-mode easy|normal|hard] [--performance-debug]]\n"
         "\n"
         "Without arguments the server runs with the settings in config.json beside the program\n"
         "(or in the file DUSKWARD_CONFIG_PATH names); a missing file is made by questions.\n"
         "\n"
         "  --offline            run with fixed settings for one computer (no config.json, web API off)\n"
         "  --port PORT          with --offline: the UDP port to listen on, 1024..65535 (default 4200)\n"
         "  --zombie-mode MODE   with --offline: easy, normal or hard (default normal)\n"
         "  --performance-debug  with --offline: report each match's performance every second\n"
         "  --help               print this text and exit\n"
         "  --version            print the release of this server and exit\n";
}

}  // namespace game_server::command_line
