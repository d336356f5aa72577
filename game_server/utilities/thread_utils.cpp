/*
 * Runs a function once on a thread of the given registry and turns a std::exception from it into a
 * log line. call_threaded() gives the thread's handle to the caller, while ActionsThread keeps the
 * handle itself and adds a flag that the worker raises before the function and lowers after it.
 */
#include "game_server/utilities/thread_utils.hpp"

#include <spdlog/spdlog.h>

#include <stdexcept>

#include "tessal_core/src/support/log.hpp"

namespace game_server::utilities {
namespace {

const std::shared_ptr<spdlog::logger>& thread_utils_log() {
  static const auto logger = tessal_core::log::get("mysc.thread_utils");
  return logger;
}

}  // namespace

std::shared_ptr<tessal::utils::ThreadHandle> call_threaded(tessal::utils::ThreadRegistry& registry,
                                                           const std::string& name,
                                                           std::function<void()> function) {
  // The name is copied into the lambda: the caller's string is only a reference here and may be
  // gone when the worker logs.
  auto handle = tessal::utils::call_threaded_on(registry, [name, function = std::move(function)] {
    thread_utils_log()->debug("Starting execution of {} in thread", name);
    try {
      function();
      thread_utils_log()->debug("Completed execution of {} in thread", name);
    } catch (const std::exception& e) {
      thread_utils_log()->error("Exception in thread executing {}: {}", name, e.what());
    }
  });
  thread_utils_log()->debug("Started thread for function {}", name);
  return handle;
}

ActionsThread::ActionsThread(tessal::utils::ThreadRegistry& registry, std::string name,
                             std::function<void()> function, bool variable)
    : registry_(registry),
      name_(std::move(name)),
      function_(std::move(function)),
      state_(std::make_shared<State>(variable)) {
  thread_utils_log()->debug("Initialized ActionsThread for function {}", name_);
}

void ActionsThread::start() {
  // handle_ is never reset, so a second start throws even when the first run has long finished.
  if (handle_) throw std::logic_error("ActionsThread started twice");
  handle_ = tessal::utils::call_threaded_on(registry_, [name = name_, function = function_, state = state_] {
    try {
      thread_utils_log()->debug("Starting execution in ActionsThread for {}", name);
      // Until the worker gets here, variable() still gives the constructor's value; pass true
      // there if callers must see the flag up between start() and this point.
      state->variable = true;
      function();
      thread_utils_log()->debug("Completed execution in ActionsThread for {}", name);
    } catch (const std::exception& e) {
      thread_utils_log()->error("Exception in ActionsThread executing {}: {}", name, e.what());
    }
    // Last, whatever happened: the flag never stays up after the run.
    state->variable = false;
  });
}

// Before start() there is no handle and nothing to wait for, so the answer is true at once.
bool ActionsThread::join_for(double seconds) const { return !handle_ || handle_->join_for(seconds); }

}  // namespace game_server::utilities
