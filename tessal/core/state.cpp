/*
 * Keeps the values in a hash map and their keys in a vector that records the order of first
 * storing. Both change under the same lock, so they hold the same keys.
 */
#include "tessal/core/state.hpp"

#include <algorithm>

namespace tessal::core {

StateManager& StateManager::get_instance() {
  static StateManager* instance = new StateManager();  // lives until the process ends
  return *instance;
}

StateManager& get_state_manager() { return StateManager::get_instance(); }

void StateManager::set_state(const std::string& key, std::any value) {
  std::lock_guard lock(mutex_);
  auto [it, inserted] = states_.insert_or_assign(key, std::move(value));
  // Only a new key is appended: storing a, b and then a again leaves the order a, b.
  if (inserted) order_.push_back(key);
}

std::any StateManager::get_state(std::string_view key, std::any default_value) const {
  std::lock_guard lock(mutex_);
  auto it = states_.find(std::string(key));
  return it == states_.end() ? default_value : it->second;
}

bool StateManager::clear_state(std::string_view key) {
  std::lock_guard lock(mutex_);
  auto it = states_.find(std::string(key));
  if (it == states_.end()) return false;
  states_.erase(it);
  // set_state put the key in both containers, so the search finds it and erase gets a valid
  // iterator; the cost is linear in the number of keys.
  order_.erase(std::find(order_.begin(), order_.end(), key));
  return true;
}

void StateManager::clear_all_states() {
  std::lock_guard lock(mutex_);
  states_.clear();
  order_.clear();
}

bool StateManager::has_state(std::string_view key) const {
  std::lock_guard lock(mutex_);
  return states_.contains(std::string(key));
}

std::vector<std::string> StateManager::get_all_keys() const {
  std::lock_guard lock(mutex_);
  return order_;
}

}  // namespace tessal::core
