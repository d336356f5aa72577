// NumberInput: a text field restricted to whole numbers.
#include <limits>
#include <string>

#include "tessal/core/i18n.hpp"
#include "tessal/ui/inputbox.hpp"
#include "tessal/ui/text_units.hpp"

namespace tessal::ui {

using core::i18n::_;
using platform::EventType;
using platform::Key;
using text_units::ParsedNumber;

NumberInput::NumberInput(NumberInputOptions options)
    : TextInput(TextInputOptions{.message = std::move(options.message),
                                 .callback = {},
                                 .initial_text = {},
                                 .max_length = {},
                                 .password = false,
                                 .text_input_service = std::move(options.text_input_service)}),
      move_step(options.move_step),
      min_value(options.min_value),
      max_value(options.max_value),
      number_callback_(std::move(options.callback)) {
  text = std::to_string(options.default_value);
  position = length();
}

void NumberInput::handle_event(const platform::Event& event) {
  switch (event.type()) {
    case EventType::TEXT_INPUT:
      return handle_numeric_input(event.text());
    case EventType::TEXT_EDITING:
      composition = event.text();
      return;
    case EventType::KEY_DOWN:
      break;
    default:
      return;
  }
  switch (event.key()) {
    case Key::RETURN:
      return handle_number_submit();
    case Key::ESCAPE:
      return handle_cancel();
    case Key::BACKSPACE:
      return handle_backspace();
    case Key::UP:
      return increase_number();
    case Key::DOWN:
      return decrease_number();
    case Key::LEFT:
      return move_cursor(std::max<std::int64_t>(0, position - 1), false);
    case Key::RIGHT:
      return move_cursor(std::min(length(), position + 1), false);
    default:
      return;
  }
}

void NumberInput::handle_numeric_input(const std::string& typed) {
  if (typed.empty()) return;
  bool accepted = false;
  if (typed == "-") {
    accepted = position == 0 && min_value < 0;
  } else {
    accepted = true;
    for (const std::string& ch : text_units::characters(typed)) {
      if (!text_units::decimal_digit_value(ch)) accepted = false;
    }
  }
  if (!accepted) return;
  // Several digits in one event (an input-method commit) are inserted whole
  // and the caret moves past all of them, so typing goes on after them.
  const std::int64_t n = length();
  const std::int64_t at = std::clamp<std::int64_t>(position, 0, n);
  text = text_units::slice(text, 0, at) + typed + text_units::slice(text, at, n);
  position = at + text_units::length(typed);
  validate_number();
  read_character(typed);
}

void NumberInput::validate_number() {
  if (text.empty()) return;
  const ParsedNumber parsed = text_units::parse_whole_number(text);
  if (!parsed.parsed()) return;
  // A value beyond the 64-bit range is beyond every bound on its side.
  const bool below =
      parsed.kind == ParsedNumber::Kind::kTooSmall || (parsed.ok() && parsed.value < min_value);
  const bool above = max_value && (parsed.kind == ParsedNumber::Kind::kTooLarge ||
                                   (parsed.ok() && parsed.value > *max_value));
  if (below) {
    text = std::to_string(min_value);
    position = length();
  } else if (above) {
    text = std::to_string(*max_value);
    position = length();
  }
}

void NumberInput::step(bool up) {
  std::int64_t result = min_value;
  if (!text.empty()) {
    const ParsedNumber parsed = text_units::parse_whole_number(text);
    if (!parsed.parsed()) {
      // Not a number: start again from the lower bound.
      text = std::to_string(min_value);
      position = length();
      speak_feedback(text);
      return;
    }
    result = parsed.value;  // saturated for a value beyond the range
  }
  if (up) {
    result = text_units::saturating_add(result, move_step);
    if (max_value && result > *max_value) result = *max_value;
  } else {
    result = text_units::saturating_sub(result, move_step);
    if (result < min_value) result = min_value;
  }
  text = std::to_string(result);
  position = length();
  speak_feedback(text);
}

void NumberInput::increase_number() { step(true); }

void NumberInput::decrease_number() { step(false); }

void NumberInput::handle_number_submit() {
  // Submitting ends the field like the text field's submit: native text
  // input goes off before the callback, which may open another field.
  stop_text_input();
  running = false;
  std::int64_t value = min_value;
  if (!text.empty()) {
    const ParsedNumber parsed = text_units::parse_whole_number(text);
    if (!parsed.ok()) {
      speak_feedback(_("Invalid number"));
      return;
    }
    value = parsed.value;
  }
  // The callback's own errors are its own: they reach the caller and are
  // never reported as an invalid number.
  // A copy: the callback may drop this field (a holder opening the next one).
  if (number_callback_) {
    const NumberCallback submit = number_callback_;
    submit(value);
  }
}

}  // namespace tessal::ui
