// The engine's accessible text controls: a single-line text field, a number
// field and a small form of several named fields sharing one edit buffer.
//
// Every control is a game object that a screen holds as its focused object
// and forwards events to; a control ends itself by clearing `running`, and its
// holder then drops it. A submit callback may drop or replace the very
// control it belongs to (the lifetime rule of core/game.hpp): it runs on
// copies, and the control touches nothing of itself afterwards. Each one is also an accessible text control, so the
// accessibility bridge can expose it to a screen reader and apply the
// reader's edits on the main loop thread.
//
// Text is edited by character (code point): the caret, the selection anchor,
// the length limit and every cut count characters, never bytes, using the
// same character boundaries as the accessibility bridge (a malformed byte is
// one character).
//
// A password field never lets its content out: its speech says "*" for each
// character, the accessibility bridge is only ever given asterisks, and
// copying or cutting from it leaves the clipboard (and the field) untouched.
//
// All feedback goes through speak_feedback(), which stays silent while an
// accessibility adapter is attached: the screen reader then reads the
// exposed control itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tessal/core/accessibility.hpp"
#include "tessal/core/game.hpp"
#include "tessal/platform/events.hpp"
#include "tessal/platform/text_input.hpp"

namespace tessal::ui {

// How typed text is echoed.
enum class ReadingMode {
  NONE = 0,        // nothing typed is echoed (the player's screen reader may)
  CHARACTERS = 1,  // whatever typing inserts is spoken at once
  WORDS = 2,       // a typed space speaks the word just finished; nothing else is spoken
};

// Callbacks; their results are ignored.
using TextCallback = std::function<void(const std::string&)>;
using NumberCallback = std::function<void(std::int64_t)>;
// Field id -> text, in the form's field order.
using FormValues = std::vector<std::pair<std::string, std::string>>;
using FormCallback = std::function<void(const FormValues&)>;

// Speaks `text` (without interrupting) unless an accessibility adapter is
// attached. Neither translates nor filters: an empty text is spoken too.
void speak_feedback(const std::string& text);

// Options of a text field; fields left out keep these defaults.
struct TextInputOptions {
  std::string message{};  // spoken when the field opens; the accessibility label
  TextCallback callback{};
  std::string initial_text{};
  std::optional<std::int64_t> max_length{};  // characters; absent: unlimited
  bool password = false;
  // The platform's text input and clipboard; null: core::default_text_input_service().
  std::shared_ptr<platform::TextInputService> text_input_service{};
};

class TextInput : public core::GameObject, public core::AccessibleTextControl {
 public:
  // Starts native text input (its errors reach the caller) and speaks a
  // non-empty message. An initial text longer than max_length stays whole.
  explicit TextInput(TextInputOptions options = {});
  ~TextInput() override = default;

  // The encoding the user's locale prefers ("utf-8"), read without changing
  // the process locale.
  static std::string get_default_encoding();

  void handle_event(const platform::Event& event) override;

  // The reader's view of the field; a password field's text is given as
  // asterisks (the same number of characters, so indexes stay valid).
  core::AccessibleTextState accessible_state() const override;
  // Applies one action of assistive technology without speaking; true when
  // the field changed.
  bool handle_accessibility_action(core::AccessibilityAction action, const core::ActionData& data) override;
  // `message`, or "Text input" when it is empty.
  virtual std::string accessibility_label() const;

  // Caret movement with feedback: the character after the caret, else "At
  // beginning of text" (empty text) or "At end of text". Extending keeps an
  // existing anchor or sets it at the old caret; not extending drops it.
  void move_cursor(std::int64_t position, bool extend_selection = false);
  // Speaks the whole text (masked for a password), or "Empty".
  void read_full_text();
  // Echoes inserted text (already masked for a password) by reading mode.
  void read_input(const std::string& keypress);
  void read_character(const std::string& keypress);

  // Number of characters of `text`.
  std::int64_t length() const;
  // The selection's (start, end), or nullopt when there is none.
  std::optional<std::pair<std::int64_t, std::int64_t>> selection_bounds() const;

  std::string message;
  std::string text;
  std::int64_t position = 0;
  std::optional<std::int64_t> selection_anchor;
  std::string composition;  // the latest uncommitted composition; never part of `text`
  std::optional<std::int64_t> max_length;
  bool password = false;
  ReadingMode reading_mode = ReadingMode::CHARACTERS;
  TextCallback callback;

 protected:
  void handle_submit();
  void handle_cancel();
  void handle_paste();
  void handle_backspace();
  void handle_delete();
  // Removes the selection; true when there was one.
  bool delete_selection(bool announce = true);
  void copy_selection();
  void cut_selection();
  void stop_text_input();
  // Replaces the selection with `text_to_insert`, cut to the room max_length
  // leaves, and echoes it when `announce`.
  void insert_text(const std::string& text_to_insert, bool announce = true);
  // Text as spoken: the text itself, or one "*" per character of a password.
  std::string spoken(const std::string& characters) const;

  std::shared_ptr<platform::TextInputService> text_input_service_;
  bool text_input_enabled_ = false;
};

// Options of a number field.
struct NumberInputOptions {
  std::int64_t default_value = 0;
  std::string message{};
  std::int64_t move_step = 10;
  std::int64_t min_value = 0;
  std::optional<std::int64_t> max_value{};
  NumberCallback callback{};
  std::shared_ptr<platform::TextInputService> text_input_service{};
};

// A whole number: typing takes decimal digits (of any script) and a leading
// minus sign while negative values are allowed; UP and DOWN step within the
// bounds; RETURN hands the integer to the callback. Values beyond the 64-bit
// range never wrap: stepping saturates, typing past a bound takes the bound,
// and submitting such a value says "Invalid number".
class NumberInput : public TextInput {
 public:
  explicit NumberInput(NumberInputOptions options = {});

  void handle_event(const platform::Event& event) override;
  void increase_number();
  void decrease_number();

  std::int64_t move_step;
  std::int64_t min_value;
  std::optional<std::int64_t> max_value;

 protected:
  void handle_numeric_input(const std::string& typed);
  void validate_number();
  void handle_number_submit();
  void step(bool up);

  NumberCallback number_callback_;
};

// Field id -> label, in focus order.
using FormFields = std::vector<std::pair<std::string, std::string>>;

struct MultiFieldInputOptions {
  FormFields fields{};  // a repeated id keeps its first place and its last label
  FormCallback callback{};
  std::string message{};
  std::shared_ptr<platform::TextInputService> text_input_service{};
};

// Several named fields edited one at a time in one buffer: TAB moves to the
// next field (wrapping), RETURN hands every field's text to the callback.
// An accessibility action names the field the reader saw focused; it lands
// there even when TAB has moved the focus before the action is applied.
class MultiFieldInput : public TextInput {
 public:
  struct SavedField {
    std::string text;
    std::int64_t position = 0;
  };

  explicit MultiFieldInput(MultiFieldInputOptions options = {});

  void handle_event(const platform::Event& event) override;
  void change_focus();
  // Saves the buffer and caret into the focused field's record.
  void assign_text();
  // The saved text of `field` ("" for an unknown id); never the live buffer.
  std::string get(const std::string& field) const;

  std::string accessibility_label() const override;
  bool handle_accessibility_action(core::AccessibilityAction action, const core::ActionData& data) override;
  // The focused field's id: what a reader's action addresses.
  std::string accessibility_target() const override;
  // Applies an action to the field it was meant for, focused or not.
  bool handle_accessibility_action_for(const std::string& target, core::AccessibilityAction action,
                                       const core::ActionData& data) override;

  FormFields fields;
  std::vector<std::string> fields_ordered;
  std::vector<std::pair<std::string, SavedField>> texts;
  std::string focused;  // empty: no field has focus

 protected:
  void handle_form_submit();
  const std::string* label_of(const std::string& id) const;
  SavedField* record_of(const std::string& id);
  const SavedField* record_of(const std::string& id) const;
  // Loads `id`'s record into the buffer after speaking its label.
  void focus_field(const std::string& id);

  FormCallback form_callback_;
};

// Second names of the classes.
namespace inputbox {
using text = TextInput;
using number = NumberInput;
using multifieldText = MultiFieldInput;
}  // namespace inputbox

}  // namespace tessal::ui
