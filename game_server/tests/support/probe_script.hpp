// Lines of `probe` scripts for the end-to-end tests (see
// game_server/tools/probe/script.hpp for the steps), and one run of the probe
// against a server started by the test.
#pragma once

#include <cmath>
#include <algorithm>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "process.hpp"
#include "tessal/utils/wire.hpp"

namespace game_server::testing {

// Seconds between two steps of a walking probe (the server accepts a step
// every 0.189 s of up to 5 units a second plus 0.5).
inline constexpr double kStepPause = 0.25;
// Pause before a walk's destination is sent again: well past the server's
// least interval between steps even when delivery is late.
inline constexpr double kArrivalPause = 0.5;

inline std::string send(const std::string& who, const tessal::utils::Json& m) {
  return "send " + who + " " + tessal::utils::wire::dump(m);
}

inline std::string command(const std::string& who, const std::string& word,
                           tessal::utils::Json values = tessal::utils::Json::array()) {
  return send(who, tessal::utils::Json{{"action", "command"}, {"command", word}, {"values", std::move(values)}});
}

// A nickname login, as an offline server (or one with its web API off)
// takes it.
inline std::string login(const std::string& who, const std::string& nickname) {
  return send(who, tessal::utils::Json{{"action", "account.login"},
                                       {"nickname", nickname},
                                       {"token", ""},
                                       {"version", "2026.9.25"},
                                       {"uuid", "offline-player"},
                                       {"serial_number", "offline-player"},
                                       {"channel", "english"}});
}

// A script's start: each session (its name, then its nickname) signs in and
// goes into the lobby, one after the other, every answer within `timeout`
// seconds.
inline std::vector<std::string> in_the_lobby(const std::vector<std::pair<std::string, std::string>>& sessions,
                                             int timeout) {
  std::vector<std::string> script{"timeout " + std::to_string(timeout)};
  for (const auto& [who, nickname] : sessions) {
    script.push_back("session " + who);
    script.push_back(login(who, nickname));
    script.push_back("expect " + who + " logged");
    script.push_back(send(who, tessal::utils::Json{{"action", "safezone.join_safe_zone"}}));
  }
  return script;
}

inline std::string step_to(const std::string& who, double x, double z) {
  return send(who, tessal::utils::Json{{"action", "maps.move_object"},
                                       {"position", tessal::utils::Json::array({x, 0.0, z})}});
}

// Steps of at most one unit from `from` to `to`, each followed by a pause.
inline void walk(std::vector<std::string>& script, const std::string& who, double fx, double fz, double tx,
                 double tz) {
  const double length = std::hypot(tx - fx, tz - fz);
  const int steps = static_cast<int>(std::ceil(length));
  for (int i = 1; i <= steps; ++i) {
    const double t = static_cast<double>(i) / steps;
    script.push_back(step_to(who, fx + (tx - fx) * t, fz + (tz - fz) * t));
    script.push_back("wait " + std::to_string(kStepPause));
  }
  // The server drops a step that reaches it less than 0.189 s after the
  // last (a loaded machine can bunch two); the later steps make up for a
  // dropped one on the way, but not for the last: it is sent once more
  // after a pause, a step of nothing if it was taken.
  script.push_back("wait " + std::to_string(kArrivalPause));
  script.push_back(step_to(who, tx, tz));
  script.push_back("wait " + std::to_string(kStepPause));
}

// The probe's own summary lines (counts of zombies, largest silences), for
// the test's output.
inline std::string probe_summary(const std::string& out) {
  std::string lines;
  std::size_t at = 0;
  while (at < out.size()) {
    const auto end = std::min(out.find('\n', at), out.size());
    const std::string line = out.substr(at, end - at);
    if (line.find(" zombies: ") != std::string::npos || line.find("largest gap") != std::string::npos)
      lines += line + "\n";
    at = end + 1;
  }
  return lines;
}

struct ProbeRun {
  std::optional<int> status;  // none: still running when the wait ended
  std::string out;
};

// Writes `script` into the server's directory and runs the probe on it
// against `port`, waiting at most `seconds`.
inline ProbeRun run_probe(const ServerDir& dir, std::uint16_t port, const std::vector<std::string>& script,
                          const std::string& tag, double seconds) {
  std::string text;
  for (const auto& line : script) text += line + "\n";
  dir.write(tag + ".script", text);
  Process probe(kProbeExe, {"--port", std::to_string(port), (dir.path() / (tag + ".script")).string()}, dir.path(),
                tag);
  const auto status = probe.wait(seconds);
  return {status, probe.out()};
}

}  // namespace game_server::testing
