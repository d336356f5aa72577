/*
 * Wraps the engine's repeating timer so that each call is logged under the server's own logger and
 * a std::exception thrown by the function ends as an error line. The constructor builds the
 * wrapped timer without starting it; start() and cancel() write a line and forward to it.
 */
#include "game_server/utilities/repeating_timer.hpp"

#include <spdlog/spdlog.h>

#include "tessal/utils/pycompat.hpp"
#include "tessal_core/src/support/log.hpp"

namespace game_server::utilities {
namespace {

const std::shared_ptr<spdlog::logger>& repeating_timer_log() {
  static const auto logger = tessal_core::log::get("mysc.repeating_timer");
  return logger;
}

}  // namespace

RepeatingTimer::RepeatingTimer(double interval, std::string name, std::function<void()> function,
                               tessal_core::Clock* clock, tessal::utils::ThreadRegistry* registry)
    : name_(std::move(name)) {
  tessal::utils::TimerOptions options;
  options.daemon = true;
  options.name = name_;
  options.clock = clock;
  options.registry = registry;
  // The body owns copies of the name and the function and never captures this object, so a call on
  // the timer's thread does not read the wrapper's members.
  auto body = [name = name_, function = std::move(function)] {
    repeating_timer_log()->debug("Executing function={}", name);
    try {
      function();
    } catch (const std::exception& e) {
      // The doubled braces print as a literal {}; only the name and the error text fill
      // placeholders.
      repeating_timer_log()->error("Execution failed. Function: {}, args: (), kwargs: {{}}, error: {}", name,
                                   e.what());
    }
  };
  timer_ = std::make_unique<tessal::utils::RepeatingTimer>(interval, std::move(body), options);
  repeating_timer_log()->debug("Initialized RepeatingTimer with interval={} seconds for function={}",
                               tessal::utils::float_repr(timer_->interval()), name_);
}

RepeatingTimer::~RepeatingTimer() = default;

void RepeatingTimer::start() {
  repeating_timer_log()->debug("Starting RepeatingTimer for function={}", name_);
  timer_->start();
}

void RepeatingTimer::cancel() {
  repeating_timer_log()->debug("Stopping repeater for function={}", name_);
  timer_->cancel();
}

}  // namespace game_server::utilities
