// Accessibility bridge: exposes the focused text field to the OS accessibility tree.
//
// The engine draws no native controls; its text fields speak through the screen
// reader. The bridge publishes a fixed tree of at most three nodes (the window,
// the focused text control and its single text run) through an accessibility
// tree adapter, so a screen reader can read the field, follow caret and
// selection and edit it like a native edit box. Actions that assistive
// technology requests arrive on the adapter's own thread; they are only queued
// there, under a lock, and the main loop applies them to the control.
//
// Each queued action carries what assistive technology addressed: the control
// (and, in a form, the field) of the tree last published, not whatever is
// exposed when the request happens to arrive. It is dropped if another control
// is exposed by the time it is applied, and a form applies it to the field it
// names even after TAB moved the focus: text typed for one field must never
// land in another (a password field above all).
//
// No adapter exists on Linux: without an adapter factory (or when attaching
// fails) the bridge is inert: it records the exposed control, publishes nothing
// and is_active() reports false. Tests attach a fake adapter through the factory.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tessal::core {

// The actions the control node supports, in the order it lists them.
enum class AccessibilityAction { Focus, SetValue, ReplaceSelectedText, SetTextSelection };

// "FOCUS", "SET_VALUE", "REPLACE_SELECTED_TEXT", "SET_TEXT_SELECTION".
std::string_view accessibility_action_name(AccessibilityAction action);

// A position inside a text run: the node and a character (code point) index.
struct TextPosition {
  std::int64_t node = 0;
  std::int64_t character_index = 0;
  friend bool operator==(const TextPosition&, const TextPosition&) = default;
};

struct TextSelection {
  TextPosition anchor;
  TextPosition focus;
  friend bool operator==(const TextSelection&, const TextSelection&) = default;
};

// Data of a requested selection: either end may be missing.
struct SelectionRequest {
  std::optional<std::int64_t> anchor_character_index;
  std::optional<std::int64_t> focus_character_index;
};

// An action's data: none, a text (SET_VALUE, REPLACE_SELECTED_TEXT) or a selection.
using ActionData = std::variant<std::monostate, std::string, SelectionRequest>;

// One request from assistive technology; missing members stay empty.
struct ActionRequest {
  std::optional<std::int64_t> target;
  std::optional<AccessibilityAction> action;
  ActionData data;
};

enum class AccessibilityRole { Window, TextInput, PasswordInput, TextRun };

struct AccessibilityNode {
  AccessibilityRole role = AccessibilityRole::Window;
  std::optional<std::string> label;
  std::optional<std::string> value;
  std::vector<std::int64_t> children;
  std::optional<TextSelection> text_selection;
  std::vector<AccessibilityAction> actions;
  // UTF-8 byte length of each character of `value` (text runs only).
  std::vector<int> character_lengths;
};

struct TreeUpdate {
  std::int64_t focus = 0;
  std::vector<std::pair<std::int64_t, AccessibilityNode>> nodes;
  // Names the tree and its root; set only on the initial update.
  std::optional<std::int64_t> tree_root;
};

// What the bridge reads of the exposed control. Character indexes count code
// points of `text`.
struct AccessibleTextState {
  std::string text;
  std::int64_t position = 0;
  std::optional<std::int64_t> selection_anchor;
  bool password = false;
  std::optional<std::string> accessibility_label;
  std::string message;
};

// A text control that can be exposed: the engine's text inputs implement it.
class AccessibleTextControl {
 public:
  virtual ~AccessibleTextControl() = default;
  virtual AccessibleTextState accessible_state() const = 0;
  // Applies one action directly to the field; true when the field changed.
  virtual bool handle_accessibility_action(AccessibilityAction action, const ActionData& data) = 0;
  // Which part of the control a reader's action addresses right now (a form's
  // focused field); empty for a control of one part.
  virtual std::string accessibility_target() const { return {}; }
  // Applies an action meant for `target` (an earlier accessibility_target());
  // a control of one part applies it as it is.
  virtual bool handle_accessibility_action_for(const std::string& target, AccessibilityAction action,
                                               const ActionData& data) {
    (void)target;
    return handle_accessibility_action(action, data);
  }

  // Unique for the life of the process: a control created where a destroyed
  // one lived is still another control to the bridge.
  std::uint64_t accessibility_serial() const { return serial_; }

 protected:
  AccessibleTextControl() : serial_(next_serial()) {}
  AccessibleTextControl(const AccessibleTextControl&) : serial_(next_serial()) {}
  AccessibleTextControl& operator=(const AccessibleTextControl&) { return *this; }

 private:
  static std::uint64_t next_serial();
  std::uint64_t serial_;
};

// An attached accessibility-tree adapter (the platform's; a fake in tests).
class AccessibilityAdapter {
 public:
  virtual ~AccessibilityAdapter() = default;
  // Calls `build` (on the calling thread) and sends its update only while
  // assistive technology listens; otherwise builds nothing.
  virtual void update_if_active(const std::function<TreeUpdate()>& build) = 0;
};

// Attaches an adapter to a native window. Receives the initial-tree builder
// (which it must call on the main loop's thread, inside update_if_active) and the
// action callback (callable from any thread). Throws std::runtime_error or
// std::system_error when it cannot attach.
using AccessibilityAdapterFactory = std::function<std::unique_ptr<AccessibilityAdapter>(
    std::uint64_t native_window_handle, std::function<TreeUpdate()> initial_tree,
    std::function<void(const ActionRequest&)> on_action)>;

// Whether the most recently constructed bridge attached an adapter.
bool is_active();

class AccessibilityBridge {
 public:
  static constexpr std::int64_t ROOT_ID = 0;
  // A control of one part: its node and its text run.
  static constexpr std::int64_t INPUT_ID = 1;
  static constexpr std::int64_t TEXT_ID = 2;
  // A form's fields are nodes of their own, so that a reader's request names
  // the field it was shown: the first field seen is FIELD_ID_BASE (its text
  // run one above), the next two higher, and so on while the form is exposed.
  static constexpr std::int64_t FIELD_ID_BASE = 16;

  // Inert without a window handle or without a factory (no adapter on this
  // platform); inert too when the factory fails to attach.
  explicit AccessibilityBridge(std::string title, std::optional<std::uint64_t> native_window_handle = {},
                               const AccessibilityAdapterFactory& adapter_factory = {});
  ~AccessibilityBridge();
  AccessibilityBridge(const AccessibilityBridge&) = delete;
  AccessibilityBridge& operator=(const AccessibilityBridge&) = delete;

  // Main thread. Exposes `control` (not owned; nullptr for none) and publishes
  // at once when it differs from the exposed one.
  void set_input(AccessibleTextControl* control);
  AccessibleTextControl* input() const { return input_; }

  // Main thread. Applies the queued actions meant for the exposed control;
  // true when one of them changed it. The queue is emptied in any case.
  bool apply_pending_actions();

  // Main thread. Publishes the current tree while assistive technology listens.
  void update();

  const std::string& title() const { return title_; }
  bool attached() const { return adapter_ != nullptr; }

  // The tree as it would be published now (the initial one names the root).
  TreeUpdate build_update(bool initial = false) const;

  // The adapter's action callback; any thread. Only requests for the control
  // node (or without a target) are queued.
  void handle_action(const ActionRequest& request);

 private:
  struct Pending {
    std::uint64_t control_token;
    std::string target;
    std::optional<AccessibilityAction> action;
    ActionData data;
  };

  AccessibilityNode control_node(const AccessibleTextState& state, std::int64_t text_id) const;
  static AccessibilityNode text_node(const std::string& exposed);
  // The node id of the exposed control's part `target` (assigned on first
  // use); caller holds mutex_.
  std::int64_t node_id_locked(const std::string& target) const;

  std::string title_;
  AccessibleTextControl* input_ = nullptr;
  std::uint64_t input_serial_ = 0;
  std::unique_ptr<AccessibilityAdapter> adapter_;

  // Shared with the adapter's thread.
  mutable std::mutex mutex_;
  std::vector<Pending> pending_;
  // Identity of the exposed control: renewed whenever another one is exposed.
  std::uint64_t input_token_ = 0;
  // What the tree last published showed (the control's token and its
  // addressed part): what a request from assistive technology refers to.
  std::uint64_t published_token_ = 0;
  std::string published_target_;
  // The exposed control's parts by node id (emptied when another control is
  // exposed): what a request naming a field's node refers to.
  mutable std::vector<std::string> field_targets_;
};

// Helpers on UTF-8 text (invalid bytes count as one character each).
std::vector<int> utf8_character_lengths(std::string_view text);
std::int64_t utf8_length(std::string_view text);

}  // namespace tessal::core
