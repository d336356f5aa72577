// A fake accessibility-tree adapter and a minimal text control.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tessal/core/accessibility.hpp"
#include "tessal/core/game.hpp"

namespace tessal_test {

// Records what the bridge publishes. Becomes "active" (assistive technology
// listening) when activate() is called; requests actions through the callback
// the bridge gave it, from any thread.
struct FakeAdapterState {
  // Guards active, initial_sent and published. The factory writes the callbacks and the handle
  // without it, before it returns the adapter.
  std::mutex mutex;
  bool active = false;
  std::vector<tessal::core::TreeUpdate> published;
  std::function<tessal::core::TreeUpdate()> initial_tree;
  std::function<void(const tessal::core::ActionRequest&)> on_action;
  std::uint64_t handle = 0;
  // Set by the first update made while active and not reset here, so the full initial tree is
  // published once.
  bool initial_sent = false;
};

class FakeAdapter final : public tessal::core::AccessibilityAdapter {
 public:
  explicit FakeAdapter(std::shared_ptr<FakeAdapterState> state) : state_(std::move(state)) {}
  // Does nothing while inactive, not even calling build. The first active call publishes
  // initial_tree() and ignores build; later calls publish what build returns.
  void update_if_active(const std::function<tessal::core::TreeUpdate()>& build) override {
    bool initial = false;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->active) return;
      initial = !state_->initial_sent;
      state_->initial_sent = true;
    }
    // Runs without the lock, because the callback is outside code: if it took the state's mutex
    // again, a std::mutex held here would deadlock.
    auto update = initial ? state_->initial_tree() : build();
    std::lock_guard lock(state_->mutex);
    state_->published.push_back(std::move(update));
  }

 private:
  std::shared_ptr<FakeAdapterState> state_;
};

inline tessal::core::AccessibilityAdapterFactory fake_adapter_factory(
    std::shared_ptr<FakeAdapterState> state) {
  // The lambda and the adapter share ownership of the state, so the test can keep its own pointer
  // and read what was published even after the adapter is gone.
  return [state](std::uint64_t handle, std::function<tessal::core::TreeUpdate()> initial,
                 std::function<void(const tessal::core::ActionRequest&)> on_action) {
    state->handle = handle;
    state->initial_tree = std::move(initial);
    state->on_action = std::move(on_action);
    return std::make_unique<FakeAdapter>(state);
  };
}

// A text field: SET_VALUE replaces the text; other actions are recorded only.
class FakeTextControl : public tessal::core::GameObject, public tessal::core::AccessibleTextControl {
 public:
  explicit FakeTextControl(std::string text = "", bool password = false) {
    state.text = std::move(text);
    state.password = password;
  }
  tessal::core::AccessibleTextState accessible_state() const override { return state; }
  bool handle_accessibility_action(tessal::core::AccessibilityAction action,
                                   const tessal::core::ActionData& data) override {
    // Recorded before any check, so refused actions can be seen as well.
    applied.push_back(std::string(tessal::core::accessibility_action_name(action)));
    if (action != tessal::core::AccessibilityAction::SetValue) return false;
    const auto* text = std::get_if<std::string>(&data);
    // True means the text changed. Data that holds no string gives false, and so does setting
    // "abc" over "abc"; neither touches the state.
    if (text == nullptr || *text == state.text) return false;
    state.text = *text;
    // Puts the position at the end of the new text, measured by utf8_length() and not by the
    // string's size in bytes.
    state.position = tessal::core::utf8_length(*text);
    return true;
  }
  tessal::core::AccessibleTextState state;
  std::vector<std::string> applied;
};

}  // namespace tessal_test
