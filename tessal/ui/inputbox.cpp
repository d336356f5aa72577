// TextInput: editing, selection, clipboard, reading modes and the
// accessibility actions of the single-line text field.
#include "tessal/ui/inputbox.hpp"

#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <tuple>
#include <variant>

#include "tessal/core/i18n.hpp"
#include "tessal/core/output.hpp"
#include "tessal/core/window.hpp"
#include "tessal/ui/text_units.hpp"

namespace tessal::ui {

using core::i18n::_;
using platform::EventType;
using platform::Key;
using platform::Modifiers;

namespace {

// Tests the one modifier whatever else is held, so with Ctrl and Shift both down each of the two
// tests is true.
bool held(const platform::Event& event, Modifiers modifier) {
  return (platform::to_int(event.modifiers()) & platform::to_int(modifier)) != 0;
}

// Refusal given instead of copying from a password field.
constexpr const char* kPasswordCopyRefused = core::i18n::N_("password text cannot be copied");

// A failure message: `pattern` with "{0}" replaced by the error's text.
std::string fmt_failure(std::string pattern, std::string_view what) {
  // Fills the first "{0}" alone. A pattern without one, such as a translation that dropped it,
  // comes back unchanged and the error's text is left out.
  const auto at = pattern.find("{0}");
  if (at != std::string::npos) pattern.replace(at, 3, what);
  return pattern;
}

}  // namespace

// The field's spoken messages all pass through here, so core::is_active() silences them in one
// place.
void speak_feedback(const std::string& text) {
  if (core::is_active()) return;
  core::output::speak(text);
}

// position is measured on the member `text`, because options.initial_text has been moved from by
// then; `text` must therefore be declared before `position`. The caret starts behind the initial
// text: "abc" gives 3.
TextInput::TextInput(TextInputOptions options)
    : message(std::move(options.message)),
      text(std::move(options.initial_text)),
      position(text_units::length(text)),
      max_length(options.max_length),
      password(options.password),
      callback(std::move(options.callback)),
      text_input_service_(std::move(options.text_input_service)) {
  // The service is looked up once and kept, so the later stop reaches the same object that was
  // started, even if a window has been created in between.
  if (!text_input_service_) text_input_service_ = core::default_text_input_service();
  text_input_enabled_ = text_input_service_->start();
  if (!message.empty()) speak_feedback(message);
}

// Returns the encoding's name in lower case, such as "utf-8". If the environment names a locale
// that is not installed, newlocale returns null and the "C" locale is used instead.
std::string TextInput::get_default_encoding() {
  // A private locale object built from the environment: the process locale
  // stays as it is.
  locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (loc == static_cast<locale_t>(nullptr))
    loc = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
  // Copied into a string before freelocale, after which the returned pointer may no longer be
  // valid.
  std::string name = nl_langinfo_l(CODESET, loc);
  freelocale(loc);
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  // The C locale of glibc reports plain ASCII under this name.
  if (name == "ansi_x3.4-1968") return "ascii";
  return name;
}

std::int64_t TextInput::length() const { return text_units::length(text); }

// Typing echoes, deletions, cursor moves, full reading and the accessibility state take their text
// through here; a new output path must do so too, or a password would be revealed.
std::string TextInput::spoken(const std::string& characters) const {
  return password ? text_units::mask(characters) : characters;
}

// Characters come in through TEXT_INPUT, never through KEY_DOWN. A letter key without Ctrl
// therefore does nothing below; inserting it there as well would double it.
void TextInput::handle_event(const platform::Event& event) {
  switch (event.type()) {
    case EventType::TEXT_INPUT:
      insert_text(event.text());
      return;
    case EventType::TEXT_EDITING:
      composition = event.text();
      return;
    case EventType::KEY_DOWN:
      break;
    default:
      return;
  }
  const Key key = event.key();
  const bool ctrl = held(event, Modifiers::CTRL);
  const bool shift = held(event, Modifiers::SHIFT);
  // For "abc" this selects (0, 3). In an empty field anchor and caret are both 0, which counts as
  // no selection.
  if (ctrl && key == Key::A) {
    selection_anchor = 0;
    position = length();
    speak_feedback(_("All text selected"));
    return;
  }
  if (ctrl && key == Key::C) return copy_selection();
  if (ctrl && key == Key::X) return cut_selection();
  switch (key) {
    case Key::RETURN:
      return handle_submit();
    case Key::V:
      if (ctrl) handle_paste();
      return;
    case Key::ESCAPE:
      return handle_cancel();
    case Key::BACKSPACE:
      return handle_backspace();
    case Key::DELETE:
      return handle_delete();
    case Key::HOME:
      return move_cursor(0, shift);
    case Key::END:
      return move_cursor(length(), shift);
    case Key::UP:
    case Key::DOWN:
      return read_full_text();
    case Key::LEFT:
      // The step is taken from the caret even when a selection is being dropped: with anchor 2 and
      // caret 5, plain Left goes to 4, not to the selection's edge.
      return move_cursor(std::max<std::int64_t>(0, position - 1), shift);
    case Key::RIGHT:
      return move_cursor(std::min(length(), position + 1), shift);
    default:
      return;
  }
}

void TextInput::handle_submit() {
  // Stopped before the callback runs: if the callback opens another field on the same service, a
  // later stop would switch off the input that field has just started.
  stop_text_input();
  running = false;
  if (!callback) return;
  // The callback may drop this field (a holder opening the next one): it
  // runs on copies of the callback and the text, and nothing here touches
  // the field after it.
  const TextCallback submit = callback;
  const std::string submitted = text;
  submit(submitted);
}

// The callback is not run; what a holder sees afterwards is `running` false and an empty text.
void TextInput::handle_cancel() {
  stop_text_input();
  text.clear();
  running = false;
  speak_feedback(_("Cancelled"));
}

void TextInput::stop_text_input() {
  // The flag makes a second call do nothing, so a finished field cannot switch off text input that
  // another field has started since. It is also false when start() reported no text input.
  if (!text_input_enabled_) return;
  text_input_service_->stop();
  text_input_enabled_ = false;
}

// Puts the two ends in order, so a selection made leftwards, anchor 5 and caret 2, gives (2, 5) as
// one made rightwards does. The end is exclusive, and an anchor equal to the caret means nothing
// is selected.
std::optional<std::pair<std::int64_t, std::int64_t>> TextInput::selection_bounds() const {
  if (!selection_anchor || *selection_anchor == position) return std::nullopt;
  return std::make_pair(std::min(*selection_anchor, position), std::max(*selection_anchor, position));
}

// Returns whether there was a selection, which lets Backspace and Delete stop after removing it.
bool TextInput::delete_selection(bool announce) {
  const auto bounds = selection_bounds();
  if (!bounds) return false;
  // A stale anchor or caret (set by a holder) is held to the text.
  const std::int64_t n = length();
  const std::int64_t start = std::clamp<std::int64_t>(bounds->first, 0, n);
  const std::int64_t end = std::clamp<std::int64_t>(bounds->second, 0, n);
  // Joins what lies on either side: "hello" with bounds (1, 3) becomes "hlo"... the caret then
  // sits at 1, where the gap closed.
  text = text_units::slice(text, 0, start) + text_units::slice(text, end, n);
  position = start;
  selection_anchor.reset();
  if (announce) speak_feedback(_("Selected text deleted"));
  return true;
}

void TextInput::insert_text(const std::string& text_to_insert, bool announce) {
  // Removed first so that its characters free room under max_length: with a limit of 5 and "hello"
  // fully selected, n below is 0 and five new characters fit. The selection goes even when nothing
  // is inserted afterwards.
  delete_selection(false);
  std::string inserted = text_to_insert;
  const std::int64_t n = length();
  if (max_length) {
    // With a limit of 5 and 3 characters present, "xyz" is cut to "xy". The max keeps room at 0
    // when the text is already longer than the limit.
    const std::int64_t room = std::max<std::int64_t>(0, *max_length - n);
    inserted = text_units::slice(inserted, 0, room);
  }
  if (inserted.empty()) return;
  const std::int64_t at = std::clamp<std::int64_t>(position, 0, n);
  text = text_units::slice(text, 0, at) + inserted + text_units::slice(text, at, n);
  position = at + text_units::length(inserted);
  // Must follow the update of text and position, because word reading looks back from the new
  // caret.
  if (announce) read_input(spoken(inserted));
}

void TextInput::handle_backspace() {
  // A selection uses up the key press; the character before it stays.
  if (delete_selection(true)) return;
  if (text.empty()) {
    speak_feedback(_("No text entered"));
    return;
  }
  const std::int64_t n = length();
  if (position > 0) {
    // A caret beyond the text counts as at its end: position 9 in "abc" removes "c" and leaves the
    // caret at 2.
    const std::int64_t at = std::min(position, n);
    const std::string removed = text_units::slice(text, at - 1, at);
    text = text_units::slice(text, 0, at - 1) + text_units::slice(text, at, n);
    position = at - 1;
    speak_feedback(spoken(removed));
    return;
  }
  speak_feedback(_("At beginning of text"));
}

void TextInput::handle_delete() {
  if (delete_selection(true)) return;
  const std::int64_t n = length();
  // The caret stays where it is and the following text closes up to it. At position n there is
  // nothing to the right to remove.
  if (position >= 0 && position < n) {
    const std::string removed = text_units::slice(text, position, position + 1);
    text = text_units::slice(text, 0, position) + text_units::slice(text, position + 1, n);
    speak_feedback(spoken(removed));
    return;
  }
  speak_feedback(_("At end of text"));
}

void TextInput::copy_selection() {
  const auto bounds = selection_bounds();
  if (!bounds) {
    speak_feedback(_("No text selected"));
    return;
  }
  // The password refusal is thrown into the same handler as a failed clipboard write, so both are
  // spoken in the one "Failed to copy" form.
  try {
    // A password never reaches the clipboard.
    if (password) throw std::runtime_error(_(kPasswordCopyRefused));
    text_input_service_->set_clipboard_text(text_units::slice(text, bounds->first, bounds->second));
    speak_feedback(_("Copied to clipboard"));
  } catch (const std::exception& error) {
    speak_feedback(fmt_failure(_("Failed to copy: {0}"), error.what()));
  }
}

void TextInput::cut_selection() {
  if (!selection_bounds()) {
    speak_feedback(_("No text selected"));
    return;
  }
  copy_selection();
  // The copy of a password was refused: keep the text rather than lose it.
  if (password) return;
  delete_selection(true);
}

void TextInput::handle_paste() {
  try {
    const std::optional<std::string> pasted = text_input_service_->get_clipboard_text();
    // A missing clipboard and an empty one both end silently, with any selection left in place.
    if (!pasted || pasted->empty()) return;
    // Going through insert_text makes a paste replace the selection and obey max_length; passing
    // false leaves the confirmation below as the one message.
    insert_text(*pasted, false);
    speak_feedback(_("Pasted from clipboard"));
  } catch (const std::exception& error) {
    speak_feedback(fmt_failure(_("Failed to paste: {0}"), error.what()));
  }
}

void TextInput::move_cursor(std::int64_t target, bool extend_selection) {
  const std::int64_t n = length();
  target = std::max<std::int64_t>(0, std::min(target, n));
  if (extend_selection) {
    // Set from the old caret, before position changes, and kept by later Shift moves: two
    // Shift+Right presses from 2 give anchor 2 and caret 4.
    if (!selection_anchor) selection_anchor = position;
  } else {
    selection_anchor.reset();
  }
  position = target;
  // Speaks the character to the right of the new caret, so moving to 0 in "abc" says "a". "At
  // beginning of text" is left for an empty field, where position and n are both 0.
  if (position < n) {
    speak_feedback(spoken(text_units::slice(text, position, position + 1)));
  } else if (position == 0) {
    speak_feedback(_("At beginning of text"));
  } else {
    speak_feedback(_("At end of text"));
  }
}

void TextInput::read_full_text() {
  const std::string value = spoken(text);
  speak_feedback(value.empty() ? _("Empty") : value);
}

void TextInput::read_input(const std::string& keypress) {
  switch (reading_mode) {
    case ReadingMode::NONE:
      return;
    case ReadingMode::CHARACTERS:
      read_character(keypress);
      return;
    case ReadingMode::WORDS: {
      // A typed space ends a word. It is already in the text, so the scan first steps back over
      // white space: in "one two " end goes from 8 to 7 and start to 4, giving "two". A second
      // space reads the same word again, and white space alone reads nothing.
      if (keypress != " ") return;
      const std::string before = text_units::slice(text, 0, position);
      // The last piece between runs of white space.
      std::size_t end = before.size();
      while (end > 0 && std::isspace(static_cast<unsigned char>(before[end - 1]))) --end;
      std::size_t start = end;
      while (start > 0 && !std::isspace(static_cast<unsigned char>(before[start - 1]))) --start;
      if (end > start) read_character(before.substr(start, end - start));
      return;
    }
  }
}

void TextInput::read_character(const std::string& keypress) { speak_feedback(keypress); }

std::string TextInput::accessibility_label() const { return message.empty() ? "Text input" : message; }

// The text goes out through spoken(), while position and anchor are passed on as stored.
core::AccessibleTextState TextInput::accessible_state() const {
  core::AccessibleTextState state;
  state.text = spoken(text);
  state.position = position;
  state.selection_anchor = selection_anchor;
  state.password = password;
  state.accessibility_label = accessibility_label();
  state.message = message;
  return state;
}

// Returns whether the text, caret or anchor changed. Data of the wrong type, Focus and unhandled
// actions give false. No action speaks feedback of its own.
bool TextInput::handle_accessibility_action(core::AccessibilityAction action, const core::ActionData& data) {
  using core::AccessibilityAction;
  switch (action) {
    case AccessibilityAction::Focus:
      return false;
    case AccessibilityAction::SetValue: {
      const auto* value = std::get_if<std::string>(&data);
      if (value == nullptr) return false;
      std::string next =
          max_length ? text_units::slice(*value, 0, std::max<std::int64_t>(0, *max_length)) : *value;
      const std::int64_t next_length = text_units::length(next);
      // Worked out before the assignments overwrite the old state and `next` is moved from.
      // Setting the same text still counts as a change if the caret was not at the end or an
      // anchor was set.
      const bool changed = next != text || position != next_length || selection_anchor.has_value();
      text = std::move(next);
      position = next_length;
      selection_anchor.reset();
      return changed;
    }
    case AccessibilityAction::ReplaceSelectedText: {
      const auto* value = std::get_if<std::string>(&data);
      if (value == nullptr) return false;
      // insert_text reports nothing back, so a copy of the state is compared. Replacing a selected
      // "ab" with "ab" still returns true when the anchor is cleared.
      const auto before = std::make_tuple(text, position, selection_anchor);
      insert_text(*value, false);
      return std::make_tuple(text, position, selection_anchor) != before;
    }
    case AccessibilityAction::SetTextSelection: {
      const auto* selection = std::get_if<core::SelectionRequest>(&data);
      if (selection == nullptr || !selection->anchor_character_index || !selection->focus_character_index) {
        return false;
      }
      // Out-of-range requests are pulled into the text: (-1, 9) on five characters becomes (0, 5).
      const std::int64_t n = length();
      const std::int64_t anchor = std::clamp<std::int64_t>(*selection->anchor_character_index, 0, n);
      const std::int64_t focus = std::clamp<std::int64_t>(*selection->focus_character_index, 0, n);
      const bool changed = selection_anchor != anchor || position != focus;
      // An anchor equal to the focus just places the caret, since selection_bounds then reports no
      // selection.
      selection_anchor = anchor;
      position = focus;
      return changed;
    }
  }
  return false;
}

}  // namespace tessal::ui
