// One process-wide table of values under keys.
//
// Pieces of the program share data through it without holding each other
// (the sign-in dialog stores the login reply under "user_data"). Keys keep
// the order in which they were first stored; storing a key again keeps its
// place, a removed key stored again goes to the end. Values are of any type;
// a caller that wants the stored object shared rather than copied stores a
// shared_ptr. An empty std::any is a stored "none", which has_state tells
// apart from an absent key.
//
// The table is guarded by a mutex, so any thread may use it.
#pragma once

#include <any>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tessal/platform/events.hpp"

namespace tessal::core {

class StateManager {
 public:
  // The one instance, created on first use; never replaced or destroyed
  // before the process ends.
  static StateManager& get_instance();

  StateManager(const StateManager&) = delete;
  StateManager& operator=(const StateManager&) = delete;

  // Stores `value` under `key`, replacing an earlier value in place.
  void set_state(const std::string& key, std::any value);
  // The value under `key`, or `default_value` (not stored) when absent.
  std::any get_state(std::string_view key, std::any default_value = {}) const;
  // The value under `key` as a T; nullopt when absent or of another type.
  template <typename T>
  std::optional<T> get_state_as(std::string_view key) const {
    std::any value = get_state(key);
    if (const T* v = std::any_cast<T>(&value)) return *v;
    return std::nullopt;
  }
  // True when the key was present and has been removed.
  bool clear_state(std::string_view key);
  // Removes every entry; the instance stays.
  void clear_all_states();
  bool has_state(std::string_view key) const;
  // A new list of the keys present now, in key order.
  std::vector<std::string> get_all_keys() const;

 private:
  StateManager() = default;

  mutable std::mutex mutex_;
  std::vector<std::string> order_;
  std::unordered_map<std::string, std::any> states_;
};

// StateManager::get_instance().
StateManager& get_state_manager();

// A base for scenes with an enter/exit/update/event life cycle. The engine's
// scenes derive from GameObject instead; this base is offered for programs
// that want explicit enter and exit hooks. Every hook does nothing.
class GameState {
 public:
  virtual ~GameState() = default;
  virtual void enter() {}
  virtual void exit() {}
  virtual void update() {}
  virtual void handle_event(const platform::Event& event) { (void)event; }

  bool running = true;
};

}  // namespace tessal::core
