/*
 * Turns the exposed control's state into a small node tree and carries requests back to that
 * control. set_input and update record under mutex_ what the tree is about to show, then the
 * adapter pulls it through build_update. handle_action checks a request against that record and
 * queues it without touching the control; apply_pending_actions later delivers the requests whose
 * token still matches. input_ is read without the lock, so the methods that use it belong on the
 * main thread.
 */
#include "tessal/core/accessibility.hpp"

#include <algorithm>
#include <system_error>

namespace tessal::core {

namespace {
std::atomic<bool> g_adapter_active{false};

constexpr const char* kDefaultLabel = "Text input";

// length itself is allowed, since a caret may stand after the last character: with length 3, index
// 7 becomes 3 and -1 becomes 0.
std::int64_t clamp_index(std::int64_t index, std::int64_t length) {
  return std::max<std::int64_t>(0, std::min(index, length));
}
}  // namespace

std::string_view accessibility_action_name(AccessibilityAction action) {
  switch (action) {
    case AccessibilityAction::Focus:
      return "FOCUS";
    case AccessibilityAction::SetValue:
      return "SET_VALUE";
    case AccessibilityAction::ReplaceSelectedText:
      return "REPLACE_SELECTED_TEXT";
    case AccessibilityAction::SetTextSelection:
      return "SET_TEXT_SELECTION";
  }
  return "";
}

// The lengths add up to text.size(), whatever the bytes. "a" followed by a two-byte letter gives
// 1, 2; the bytes C3 41 give 1, 1, because 41 is no continuation byte and is then read as a
// character itself.
std::vector<int> utf8_character_lengths(std::string_view text) {
  std::vector<int> out;
  std::size_t i = 0;
  while (i < text.size()) {
    auto lead = static_cast<unsigned char>(text[i]);
    int len = 1;
    if (lead >= 0xF0 && lead <= 0xF4) {
      len = 4;
    } else if (lead >= 0xE0) {
      len = 3;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      len = 2;
    }
    // The E0 test above also catches F5 to FF, which start no UTF-8 sequence.
    if (lead >= 0xF5) len = 1;
    // A truncated or malformed sequence: the lead byte alone is one character.
    bool ok = i + static_cast<std::size_t>(len) <= text.size();
    // ok is tested before the byte is read, so a sequence cut off by the end of the text is not
    // read past it.
    for (int k = 1; ok && k < len; ++k) {
      ok = (static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]) & 0xC0) == 0x80;
    }
    if (!ok) len = 1;
    out.push_back(len);
    i += static_cast<std::size_t>(len);
  }
  return out;
}

std::int64_t utf8_length(std::string_view text) {
  return static_cast<std::int64_t>(utf8_character_lengths(text).size());
}

bool is_active() { return g_adapter_active.load(); }

AccessibilityBridge::AccessibilityBridge(std::string title, std::optional<std::uint64_t> native_window_handle,
                                         const AccessibilityAdapterFactory& adapter_factory)
    : title_(std::move(title)) {
  // Cleared first, so that the early return below reports false even if an earlier bridge had
  // attached.
  g_adapter_active.store(false);
  if (!native_window_handle || !adapter_factory) return;
  try {
    adapter_ = adapter_factory(
        *native_window_handle, [this] { return build_update(true); },
        [this](const ActionRequest& request) { handle_action(request); });
  } catch (const std::system_error&) {
    adapter_.reset();
  } catch (const std::runtime_error&) {
    adapter_.reset();
  }
  g_adapter_active.store(adapter_ != nullptr);
}

// Members are destroyed in reverse order of declaration: without the explicit reset, mutex_ and
// pending_ would go before adapter_, while its callbacks could still use them.
AccessibilityBridge::~AccessibilityBridge() {
  // The adapter goes first so its thread stops calling back into this bridge.
  adapter_.reset();
}

// The first serial is 1, which leaves 0 to mean no control in set_input.
std::uint64_t AccessibleTextControl::next_serial() {
  static std::atomic<std::uint64_t> counter{0};
  return ++counter;
}

// The serial is compared as well as the address, because a new control may reuse a destroyed one's
// memory. The previous control is not dereferenced here. Queued requests stay in pending_, but the
// raised token makes apply_pending_actions drop them.
void AccessibilityBridge::set_input(AccessibleTextControl* control) {
  std::uint64_t serial = control != nullptr ? control->accessibility_serial() : 0;
  if (control == input_ && serial == input_serial_) return;
  input_ = control;
  input_serial_ = serial;
  {
    std::lock_guard lock(mutex_);
    ++input_token_;
    field_targets_.clear();
  }
  update();
}

// Entries are only appended while a control stays exposed, so a part keeps its id: the third field
// is 16 + 2 * 2 = 20, and its text run takes 21.
std::int64_t AccessibilityBridge::node_id_locked(const std::string& target) const {
  if (target.empty()) return INPUT_ID;
  auto it = std::find(field_targets_.begin(), field_targets_.end(), target);
  if (it == field_targets_.end()) it = field_targets_.insert(field_targets_.end(), target);
  return FIELD_ID_BASE + 2 * static_cast<std::int64_t>(it - field_targets_.begin());
}

void AccessibilityBridge::handle_action(const ActionRequest& request) {
  std::lock_guard lock(mutex_);
  // No node named: the control as last published.
  std::string target = published_target_;
  if (request.target) {
    const std::int64_t id = *request.target;
    // Id 18 gives field 1. Id 19 is odd from the base, hence a text run, and is refused below.
    const std::int64_t field = (id - FIELD_ID_BASE) / 2;
    if (id == INPUT_ID && published_target_.empty()) {
      target.clear();
    } else if (id >= FIELD_ID_BASE && (id - FIELD_ID_BASE) % 2 == 0 &&
               field < static_cast<std::int64_t>(field_targets_.size())) {
      // A field the reader was shown, focused or not: the request is its.
      target = field_targets_[static_cast<std::size_t>(field)];
    } else {
      return;  // the window, a text run, or no node of this control
    }
  }
  // Stamped with the published token, not input_token_: between a change of control and its
  // publication the two differ, and the request still refers to the old tree.
  pending_.push_back({published_token_, std::move(target), request.action, request.data});
}

bool AccessibilityBridge::apply_pending_actions() {
  std::vector<Pending> taken;
  std::uint64_t token = 0;
  {
    std::lock_guard lock(mutex_);
    // Swapped out so that the control's handlers run with the mutex free; a request arriving
    // meanwhile waits for the next call.
    taken.swap(pending_);
    token = input_token_;
  }
  if (input_ == nullptr) return false;
  bool changed = false;
  for (const Pending& p : taken) {
    // Meant for a control that is no longer exposed: dropped, never redirected.
    if (p.control_token != token || !p.action) continue;
    if (input_->handle_accessibility_action_for(p.target, *p.action, p.data)) changed = true;
  }
  return changed;
}

void AccessibilityBridge::update() {
  // From here on assistive technology sees (or, once it listens, will first
  // see) this control and part: its requests refer to them.
  std::string target = input_ != nullptr ? input_->accessibility_target() : std::string();
  {
    std::lock_guard lock(mutex_);
    published_token_ = input_token_;
    if (input_ != nullptr) (void)node_id_locked(target);  // its node is known from here on
    published_target_ = std::move(target);
  }
  if (!adapter_) return;
  // Called after the lock is released, because build_update takes the same non-recursive mutex.
  // The record above must already be in place, since a request may follow as soon as the tree is
  // sent.
  adapter_->update_if_active([this] { return build_update(false); });
}

TreeUpdate AccessibilityBridge::build_update(bool initial) const {
  TreeUpdate update;
  std::int64_t input_id = INPUT_ID;
  if (input_ != nullptr) {
    const std::string target = input_->accessibility_target();
    std::lock_guard lock(mutex_);
    input_id = node_id_locked(target);
  }
  const std::int64_t text_id = input_id == INPUT_ID ? TEXT_ID : input_id + 1;
  update.focus = input_ != nullptr ? input_id : ROOT_ID;
  AccessibilityNode window;
  window.role = AccessibilityRole::Window;
  window.label = title_;
  if (input_ != nullptr) window.children = {input_id};
  update.nodes.emplace_back(ROOT_ID, std::move(window));
  if (input_ != nullptr) {
    AccessibleTextState state = input_->accessible_state();
    AccessibilityNode control = control_node(state, text_id);
    // Copied before control is moved from. The text run gets the control's exposed value, so a
    // password stays masked there too.
    std::string exposed = *control.value;
    update.nodes.emplace_back(input_id, std::move(control));
    update.nodes.emplace_back(text_id, text_node(exposed));
  }
  if (initial) update.tree_root = ROOT_ID;
  return update;
}

AccessibilityNode AccessibilityBridge::control_node(const AccessibleTextState& state, std::int64_t text_id) const {
  AccessibilityNode node;
  node.role = state.password ? AccessibilityRole::PasswordInput : AccessibilityRole::TextInput;
  if (state.accessibility_label && !state.accessibility_label->empty()) {
    node.label = *state.accessibility_label;
  } else if (!state.message.empty()) {
    node.label = state.message;
  } else {
    node.label = kDefaultLabel;
  }
  // Counted on the real text, so caret and anchor also fit the masked value: a two-byte letter and
  // "a" give length 2 and "**".
  std::int64_t length = utf8_length(state.text);
  // A password field exposes one "*" per character, never its characters.
  node.value = state.password ? std::string(static_cast<std::size_t>(length), '*') : state.text;
  std::int64_t caret = clamp_index(state.position, length);
  // With no anchor set, both ends sit at the caret, an empty selection. The anchor may also lie
  // after the caret.
  std::int64_t anchor = clamp_index(state.selection_anchor.value_or(caret), length);
  node.text_selection = TextSelection{{text_id, anchor}, {text_id, caret}};
  node.children = {text_id};
  node.actions = {AccessibilityAction::Focus, AccessibilityAction::SetValue,
                  AccessibilityAction::ReplaceSelectedText, AccessibilityAction::SetTextSelection};
  return node;
}

AccessibilityNode AccessibilityBridge::text_node(const std::string& exposed) {
  AccessibilityNode node;
  node.role = AccessibilityRole::TextRun;
  node.value = exposed;
  node.character_lengths = utf8_character_lengths(exposed);
  return node;
}

}  // namespace tessal::core
