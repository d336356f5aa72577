// The server's repeating timer: the engine's joined RepeatingTimer with the
// server's own log lines ("mysc.repeating_timer"). The first call comes one
// interval after start(); calls never overlap; a failing call is logged and
// the timer goes on; cancel() may come from any thread, any number of times.
// The timer's thread belongs to a ThreadRegistry that its owner joins.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "tessal/utils/threading_utils.hpp"

namespace game_server::utilities {

class RepeatingTimer {
 public:
  // `name` is the function's name in log lines.
  RepeatingTimer(double interval, std::string name, std::function<void()> function,
                 tessal_core::Clock* clock = nullptr, tessal::utils::ThreadRegistry* registry = nullptr);
  ~RepeatingTimer();
  RepeatingTimer(const RepeatingTimer&) = delete;
  RepeatingTimer& operator=(const RepeatingTimer&) = delete;

  void start();
  void cancel();
  void stop() { cancel(); }
  void join() const { timer_->join(); }
  double interval() const { return timer_->interval(); }
  bool finished() const { return timer_->finished(); }
  std::optional<double> next_call_at() const { return timer_->next_call_at(); }

 private:
  std::string name_;
  std::unique_ptr<tessal::utils::RepeatingTimer> timer_;
};

}  // namespace game_server::utilities
