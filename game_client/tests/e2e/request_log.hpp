// The harness's requests.log, received.log and steps.log read back: every
// request the session sent and every message it handled (frame,
// milliseconds, action, the message), and each script step's completion
// (line, verb, what, frame, milliseconds).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "game_client/tests/e2e/sound_log.hpp"
#include "game_client/tests/support/headless_run.hpp"
#include <nlohmann/json.hpp>

#include "tessal/utils/pycompat.hpp"

namespace request_log {

struct Request {
  std::uint64_t frame = 0;
  double ms = 0.0;
  std::string action;
  tessal::utils::Json message;
};

inline std::vector<Request> read(const std::filesystem::path& path) {
  std::vector<Request> out;
  const auto lines = headless_run::lines(path);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    auto cells = sound_log::split(lines[i], '\t');
    if (cells.size() < 4) continue;
    Request r;
    r.frame = std::stoull(cells[0]);
    r.ms = std::stod(cells[1]);
    r.action = cells[2];
    r.message = tessal::utils::Json::parse(cells[3], nullptr, false);
    out.push_back(std::move(r));
  }
  return out;
}

// The requests with `action` sent in frames [from, to].
inline std::vector<Request> sent(const std::vector<Request>& all, const std::string& action, std::uint64_t from = 0,
                                 std::uint64_t to = UINT64_MAX) {
  std::vector<Request> out;
  for (const auto& r : all) {
    if (r.action == action && r.frame >= from && r.frame <= to) out.push_back(r);
  }
  return out;
}

// The messages with `action` handled in frames [from, to] (received.log).
inline std::vector<Request> received(const std::vector<Request>& all, const std::string& action,
                                     std::uint64_t from = 0, std::uint64_t to = UINT64_MAX) {
  return sent(all, action, from, to);
}

struct StepDone {
  std::string verb, what;
  std::uint64_t frame = 0;
  double ms = 0.0;
};

inline std::vector<StepDone> steps(const std::filesystem::path& path) {
  std::vector<StepDone> out;
  const auto lines = headless_run::lines(path);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    auto cells = sound_log::split(lines[i], '\t');
    if (cells.size() < 5) continue;
    out.push_back({cells[1], cells[2], std::stoull(cells[3]), std::stod(cells[4])});
  }
  return out;
}

// The n-th (0-based) completed step with that verb and what.
inline std::optional<StepDone> step(const std::vector<StepDone>& all, const std::string& verb, const std::string& what,
                                    std::size_t n = 0) {
  for (const auto& s : all) {
    if (s.verb == verb && s.what == what && n-- == 0) return s;
  }
  return std::nullopt;
}

}  // namespace request_log
