// The harness's sound log read back: one row per start, volume change and
// stop (with a 3D start's place, bearing and distance from the listener),
// and the listener's pose per frame.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "game_client/tests/support/headless_run.hpp"

namespace sound_log {

struct Row {
  std::uint64_t frame = 0;
  std::string event;  // play, volume, stop, listener
  std::uint64_t channel = 0;
  std::string name;
  bool looping = false;
  // A 3D start's place (the listener's position on a listener row).
  std::optional<double> x, y, z;
  std::optional<double> bearing, distance;
  // A listener row's facing.
  double fx = 0.0, fz = 1.0;
  // Milliseconds since the run's first frame (its frame's start).
  double ms = 0.0;
  // The row's place among the log's rows (0 for the first).
  std::size_t index = 0;
};

inline std::vector<std::string> split(const std::string& text, char by) {
  std::vector<std::string> out;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, by)) out.push_back(part);
  if (!text.empty() && text.back() == by) out.emplace_back();
  return out;
}

inline std::optional<double> number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return std::stod(text);
}

inline bool triple(const std::string& text, double& a, double& b, double& c) {
  const auto parts = split(text, ',');
  if (parts.size() != 3) return false;
  a = std::stod(parts[0]);
  b = std::stod(parts[1]);
  c = std::stod(parts[2]);
  return true;
}

inline std::vector<Row> read(const std::filesystem::path& path) {
  std::vector<Row> rows;
  const auto lines = headless_run::lines(path);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    auto cells = split(lines[i], '\t');
    cells.resize(10);
    Row r;
    r.frame = std::stoull(cells[0]);
    r.event = cells[1];
    r.channel = std::stoull(cells[2]);
    r.name = cells[3];
    r.looping = cells[5] == "true";
    double a = 0, b = 0, c = 0;
    if (r.event == "listener") {
      if (triple(cells[3], a, b, c)) {
        r.fx = a;
        r.fz = c;
      }
      r.name.clear();
    }
    if (triple(cells[6], a, b, c)) {
      r.x = a;
      r.y = b;
      r.z = c;
    }
    r.bearing = number(cells[7]);
    r.distance = number(cells[8]);
    r.ms = number(cells[9]).value_or(0.0);
    r.index = rows.size();
    rows.push_back(std::move(r));
  }
  return rows;
}

inline bool named(const Row& row, const std::string& pattern) { return std::regex_match(row.name, std::regex(pattern)); }

// The starts whose name matches `pattern` whole.
inline std::vector<Row> plays(const std::vector<Row>& rows, const std::string& pattern) {
  std::vector<Row> out;
  const std::regex re(pattern);
  for (const auto& r : rows) {
    if (r.event == "play" && r.channel != 0 && std::regex_match(r.name, re)) out.push_back(r);
  }
  return out;
}

// Degrees clockwise from the facing (fx, fz) to the place (x, z) seen from
// (lx, lz), in [0, 360): the harness's own rule.
inline double bearing(double lx, double lz, double fx, double fz, double x, double z) {
  const double pi = std::acos(-1.0);
  double b = (std::atan2(x - lx, z - lz) - std::atan2(fx, fz)) * 180.0 / pi;
  b = std::fmod(std::fmod(b, 360.0) + 360.0, 360.0);
  return b;
}

// The facing a listener row holds, degrees clockwise from north in [0, 360).
inline double facing_of(const Row& listener) {
  const double degrees = std::atan2(listener.fx, listener.fz) * 180.0 / std::acos(-1.0);
  return std::fmod(degrees + 360.0, 360.0);
}

// The last listener row at or before `frame`.
inline std::optional<Row> listener_before(const std::vector<Row>& rows, std::uint64_t frame) {
  std::optional<Row> last;
  for (const auto& r : rows) {
    if (r.event == "listener" && r.frame <= frame) last = r;
  }
  return last;
}

// The listener's pose when `start` was played: the last listener row logged
// before it. A frame can log a start and then a new pose (a turn or a step
// later in that frame); the start's bearing is from the pose before it.
inline std::optional<Row> listener_at_start(const std::vector<Row>& rows, const Row& start) {
  for (std::size_t i = std::min(start.index, rows.size()); i-- > 0;) {
    if (rows[i].event == "listener") return rows[i];
  }
  return std::nullopt;
}

// The plays matching `pattern` in frames [from, to].
inline std::vector<Row> plays_between(const std::vector<Row>& rows, const std::string& pattern, std::uint64_t from,
                                      std::uint64_t to) {
  std::vector<Row> out;
  for (const auto& r : plays(rows, pattern)) {
    if (r.frame >= from && r.frame <= to) out.push_back(r);
  }
  return out;
}

// The smallest difference of two bearings, degrees.
inline double angle_between(double a, double b) {
  const double d = std::fmod(std::fabs(a - b), 360.0);
  return d > 180.0 ? 360.0 - d : d;
}

}  // namespace sound_log
