// Starting the default browser without waiting for it.
//
// xdg-open may stay in the foreground for as long as the browser it started
// runs (some desktops do so), and the frame loop must not wait for it: the
// process is started with posix_spawn (an argument vector, no shell, only the
// standard streams inherited) and reaped by a worker of the engine's thread
// registry, which gives up the wait when the registry shuts down.
#pragma once

#include <atomic>
#include <memory>
#include <string>

namespace game_client::game_components {

// One started browser command, as its reaper saw it end. Any thread.
class BrowserLaunch {
 public:
  enum class State { running, succeeded, failed };
  State state() const { return state_.load(); }
  void set(State state) { state_.store(state); }

 private:
  std::atomic<State> state_{State::running};
};

// Starts xdg-open (found on PATH) with `url`; null when it could not be
// started. A command that ends with a failure shows as failed later.
std::shared_ptr<const BrowserLaunch> start_browser(const std::string& url);

// Browser commands started and not yet seen to end (tests wait for them).
std::size_t browsers_running();

}  // namespace game_client::game_components
