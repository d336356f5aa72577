#include "game_server/command_line.hpp"

#include <array>
#include <string_view>

namespace game_server::command_line {
namespace {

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

}  // namespace

Parsed parse(const std::vector<std::string>& args) {
  Parsed parsed;
  bool help = false;
  bool version = false;
  bool offline = false;
  std::string offline_only;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (among(kOfflineOnly, arg) && offline_only.empty()) offline_only = arg;
    if (among(kWithValue, arg)) {
      // A missing value is the option's own error, reported by the settings
      // with its fixed text.
      ++i;
      continue;
    }
    if (!among(kFlags, arg)) return {Request::bad, arg, "Unknown argument: " + arg};
    help = help || arg == "--help";
    version = version || arg == "--version";
    offline = offline || arg == "--offline";
  }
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
