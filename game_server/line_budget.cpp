/*
 * Grants or refuses log lines within fixed windows and carries the number refused into the next
 * line that gets through. A sender's line must pass its own budget first and then the server's,
 * and a refusal by the server undoes the sender's admission. Counts of forgotten senders gather in
 * one total, which is handed out and reset on request.
 */
#include "game_server/line_budget.hpp"

#include <utility>

namespace game_server {

std::optional<std::size_t> LineBudget::admit(double now) {
  std::lock_guard lock(mutex_);
  if (!window_start_ || now - *window_start_ >= kWindowSeconds) {
    window_start_ = now;
    // Only the written count restarts; held_ survives the renewal. With a limit of 3, five calls
    // in one window hold back 2, and the first call of the next window returns 2.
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

void LineBudget::withdraw(std::size_t reported) {
  std::lock_guard lock(mutex_);
  if (written_ > 0) --written_;
  // The refused line joins those it would have reported: a reported count of 2 puts 3 back.
  held_ += reported + 1;
}

std::optional<std::size_t> SenderLineBudget::admit(const std::string& sender, Kind kind, double now) {
  std::lock_guard lock(mutex_);
  auto it = senders_.find(sender);
  if (it == senders_.end() && senders_.size() < kMostSenders) it = senders_.try_emplace(sender).first;
  if (it != senders_.end()) it->second.last = now;
  // Never the sender at hand, just heard: a count it held back long ago is
  // reported with this line.
  forget_quiet(now);
  // No room to remember this sender, so a refused line goes straight into the shared total.
  if (it == senders_.end()) {
    if (server_.admit(now)) return 0;
    ++unreported_;
    return std::nullopt;
  }
  Sender& s = it->second;
  LineBudget& own = kind == Kind::fault ? s.faults : s.disconnects;
  const auto mine = own.admit(now);
  if (!mine) return std::nullopt;
  // The server's count of lines it held is not reported on its own: each
  // held line stays counted with its sender.
  if (!server_.admit(now)) {
    own.withdraw(*mine);
    return std::nullopt;
  }
  return mine;
}

void SenderLineBudget::forget_quiet(double now) {
  // Sweeps at most once a window, unless the clock reads earlier than the last sweep.
  if (last_sweep_ && now - *last_sweep_ < LineBudget::kWindowSeconds && now >= *last_sweep_) return;
  last_sweep_ = now;
  for (auto it = senders_.begin(); it != senders_.end();) {
    if (now - it->second.last >= LineBudget::kWindowSeconds) {
      unreported_ += it->second.faults.take_held() + it->second.disconnects.take_held();
      it = senders_.erase(it);
    } else {
      ++it;
    }
  }
}

std::size_t SenderLineBudget::take_unreported(double now, bool all) {
  std::lock_guard lock(mutex_);
  forget_quiet(now);
  if (all) {
    for (auto& [address, s] : senders_) unreported_ += s.faults.take_held() + s.disconnects.take_held();
  }
  return std::exchange(unreported_, 0);
}

std::size_t SenderLineBudget::senders() {
  std::lock_guard lock(mutex_);
  return senders_.size();
}

std::string held_back_note(std::size_t held) {
  if (held == 0) return "";
  return " (" + std::to_string(held) + (held == 1 ? " similar line" : " similar lines") + " held back)";
}

}  // namespace game_server
