// One call of a function on its own background thread, with the server's log
// lines ("mysc.thread_utils"). The thread belongs to a ThreadRegistry that
// its owner joins (the Server's, at shutdown); a failure is logged and ends
// that worker only.
//
// ActionsThread is the same single call as an object that says whether the
// call is running: its flag is true exactly while the function runs, and
// false again once it has returned or failed.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "tessal/utils/threading_utils.hpp"

namespace game_server::utilities {

std::shared_ptr<tessal::utils::ThreadHandle> call_threaded(tessal::utils::ThreadRegistry& registry,
                                                           const std::string& name,
                                                           std::function<void()> function);

class ActionsThread {
 public:
  // `variable` is the flag's value until the thread starts.
  ActionsThread(tessal::utils::ThreadRegistry& registry, std::string name, std::function<void()> function,
                bool variable = false);
  ActionsThread(const ActionsThread&) = delete;
  ActionsThread& operator=(const ActionsThread&) = delete;

  // Runs the function once on a new thread of the registry. A second start
  // is a programming error: std::logic_error "ActionsThread started twice".
  void start();
  // True while the function runs (any thread may ask).
  bool variable() const { return state_->variable.load(); }
  // Waits at most `seconds` for the run to end; true when it has (or when
  // the thread was never started).
  bool join_for(double seconds) const;

 private:
  // Shared with the running thread, which may outlive this object until the
  // registry joins it.
  struct State {
    explicit State(bool initial) : variable(initial) {}
    std::atomic<bool> variable;
  };
  tessal::utils::ThreadRegistry& registry_;
  const std::string name_;
  std::function<void()> function_;
  std::shared_ptr<State> state_;
  std::shared_ptr<tessal::utils::ThreadHandle> handle_;
};

}  // namespace game_server::utilities
