// A budget for log lines that a client can provoke at will (a bad or unknown
// action, an action for a match that is gone): the first few of each minute
// are written, the rest only counted, and the next line written says how
// many were held back. One client can then neither fill the disk nor slow
// the network loop with its own log lines.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>

namespace game_server {

class LineBudget {
 public:
  // A few lines show an operator what a client does; more say nothing new.
  static constexpr std::size_t kLinesPerWindow = 3;
  // The window the budget renews over (seconds, monotonic).
  static constexpr double kWindowSeconds = 60.0;

  explicit LineBudget(std::size_t lines_per_window = kLinesPerWindow) : limit_(lines_per_window) {}

  // Whether a line may be written at `now`. When it may, the result is the
  // number of lines held back since the last one written (0: none); when it
  // may not, the line is counted and the result is empty.
  std::optional<std::size_t> admit(double now);
  // The lines held back and not yet reported; resets the count.
  std::size_t take_held();

 private:
  const std::size_t limit_;
  std::mutex mutex_;
  std::optional<double> window_start_;
  std::size_t written_ = 0;
  std::size_t held_ = 0;
};

// " (N similar lines held back)" for a count above zero, else "".
std::string held_back_note(std::size_t held);

}  // namespace game_server
