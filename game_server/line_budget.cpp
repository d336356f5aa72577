#include "game_server/line_budget.hpp"

namespace game_server {

std::optional<std::size_t> LineBudget::admit(double now) {
  std::lock_guard lock(mutex_);
  if (!window_start_ || now - *window_start_ >= kWindowSeconds) {
    window_start_ = now;
    written_ = 0;
  }
  if (written_ >= limit_) {
    ++held_;
    return std::nullopt;
  }
  ++written_;
  const std::size_t held = held_;
  held_ = 0;
  return held;
}

std::size_t LineBudget::take_held() {
  std::lock_guard lock(mutex_);
  const std::size_t held = held_;
  held_ = 0;
  return held;
}

std::string held_back_note(std::size_t held) {
  if (held == 0) return "";
  return " (" + std::to_string(held) + (held == 1 ? " similar line" : " similar lines") + " held back)";
}

}  // namespace game_server
