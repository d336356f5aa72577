// MultiFieldInput: several named fields sharing one edit buffer.
#include <algorithm>

#include "tessal/ui/inputbox.hpp"
#include "tessal/ui/text_units.hpp"

namespace tessal::ui {

using platform::EventType;
using platform::Key;

namespace {

FormFields unique_fields(FormFields given) {
  FormFields out;
  for (auto& field : given) {
    const std::string& id = field.first;
    auto it = std::find_if(out.begin(), out.end(), [&](const auto& f) { return f.first == id; });
    if (it != out.end()) {
      it->second = std::move(field.second);
    } else {
      out.push_back(std::move(field));
    }
  }
  return out;
}

}  // namespace

MultiFieldInput::MultiFieldInput(MultiFieldInputOptions options)
    : TextInput(TextInputOptions{.message = std::move(options.message),
                                 .callback = {},
                                 .initial_text = {},
                                 .max_length = {},
                                 .password = false,
                                 .text_input_service = std::move(options.text_input_service)}),
      fields(unique_fields(std::move(options.fields))),
      form_callback_(std::move(options.callback)) {
  for (const auto& [id, label] : fields) {
    fields_ordered.push_back(id);
    texts.emplace_back(id, SavedField{});
  }
  if (!fields_ordered.empty()) {
    focused = fields_ordered.front();
    const std::string* label = label_of(focused);
    speak_feedback(label ? *label : std::string());
  }
}

const std::string* MultiFieldInput::label_of(const std::string& id) const {
  for (const auto& [field, label] : fields) {
    if (field == id) return &label;
  }
  return nullptr;
}

MultiFieldInput::SavedField* MultiFieldInput::record_of(const std::string& id) {
  for (auto& [field, record] : texts) {
    if (field == id) return &record;
  }
  return nullptr;
}

const MultiFieldInput::SavedField* MultiFieldInput::record_of(const std::string& id) const {
  return const_cast<MultiFieldInput*>(this)->record_of(id);
}

void MultiFieldInput::handle_event(const platform::Event& event) {
  assign_text();
  if (event.type() == EventType::KEY_DOWN && event.key() == Key::RETURN) return handle_form_submit();
  if (event.type() == EventType::KEY_DOWN && event.key() == Key::TAB) return change_focus();
  TextInput::handle_event(event);
}

void MultiFieldInput::focus_field(const std::string& id) {
  focused = id;
  const std::string* label = label_of(id);
  speak_feedback(label ? *label : std::string());
  const SavedField* record = record_of(id);
  text = record ? record->text : std::string();
  position = record ? std::clamp<std::int64_t>(record->position, 0, length()) : 0;
  // The selection and an unfinished composition belonged to the field just
  // left: they never carry over into this one.
  selection_anchor.reset();
  composition.clear();
}

void MultiFieldInput::change_focus() {
  if (fields_ordered.empty()) return;
  auto it = std::find(fields_ordered.begin(), fields_ordered.end(), focused);
  if (it == fields_ordered.end()) return focus_field(fields_ordered.front());
  const auto index = static_cast<std::size_t>(it - fields_ordered.begin());
  focus_field(fields_ordered[index + 1 < fields_ordered.size() ? index + 1 : 0]);
}

void MultiFieldInput::assign_text() {
  if (focused.empty()) return;
  SavedField saved{text, position};
  if (SavedField* record = record_of(focused)) {
    *record = std::move(saved);
  } else {
    texts.emplace_back(focused, std::move(saved));
  }
}

std::string MultiFieldInput::get(const std::string& field) const {
  const SavedField* record = record_of(field);
  return record ? record->text : std::string();
}

void MultiFieldInput::handle_form_submit() {
  // Like the single field's submit, native text input goes off before the
  // callback, which may open another field.
  stop_text_input();
  running = false;
  if (!form_callback_) return;
  FormValues values;
  for (const std::string& id : fields_ordered) values.emplace_back(id, get(id));
  // A copy: the callback may drop this form (a holder opening the next one).
  const FormCallback submit = form_callback_;
  submit(values);
}

std::string MultiFieldInput::accessibility_label() const {
  if (const std::string* label = label_of(focused)) return *label;
  return TextInput::accessibility_label();
}

bool MultiFieldInput::handle_accessibility_action(core::AccessibilityAction action,
                                                  const core::ActionData& data) {
  const bool changed = TextInput::handle_accessibility_action(action, data);
  if (changed) assign_text();
  return changed;
}

std::string MultiFieldInput::accessibility_target() const { return focused; }

bool MultiFieldInput::handle_accessibility_action_for(const std::string& target,
                                                      core::AccessibilityAction action,
                                                      const core::ActionData& data) {
  if (target == focused) return handle_accessibility_action(action, data);
  SavedField* record = record_of(target);
  if (record == nullptr) return false;
  // The reader edited a field that has lost the focus since it last saw the
  // form (TAB in the same frame): the edit goes into that field's saved
  // record and the focused field's buffer is left exactly as it was.
  SavedField buffer{text, position};
  const std::optional<std::int64_t> anchor = selection_anchor;
  text = record->text;
  position = std::clamp<std::int64_t>(record->position, 0, length());
  selection_anchor.reset();
  const bool changed = TextInput::handle_accessibility_action(action, data);
  if (changed) *record = SavedField{text, position};
  text = std::move(buffer.text);
  position = buffer.position;
  selection_anchor = anchor;
  return changed;
}

}  // namespace tessal::ui
