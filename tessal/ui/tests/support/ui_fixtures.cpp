/*
 * Builds input events for widget tests and records what the widgets say and play. Speech ends up
 * in one process-wide list, whichever output object received it, so the fixture clears it before
 * and after each test. Sounds are recorded per engine object, under that engine's own lock. The
 * fixture connects the two by installing the speech recorder and giving the menu code a sound
 * manager built on its engine.
 */
#include "tessal/ui/tests/support/ui_fixtures.hpp"

#include <ostream>

#include "tessal/core/output.hpp"
#include "tessal/ui/menuitems.hpp"

namespace tessal::ui::testing {

using platform::Event;
using platform::EventType;

Event key(platform::Key k, platform::Modifiers modifiers) {
  return Event(EventType::KEY_DOWN, {.key = k, .modifiers = modifiers});
}
Event typed(const std::string& text) { return Event(EventType::TEXT_INPUT, {.text = text}); }
Event editing(const std::string& text) { return Event(EventType::TEXT_EDITING, {.text = text}); }
Event button(std::int64_t pad, platform::GamepadButton b) {
  return Event(EventType::GAMEPAD_BUTTON_DOWN, {.gamepad_id = pad, .button = b});
}
Event axis(std::int64_t pad, int index, double value) {
  return Event(EventType::GAMEPAD_AXIS_MOTION, {.gamepad_id = pad, .axis = index, .value = value});
}
Event disconnected(std::int64_t pad) { return Event(EventType::GAMEPAD_DISCONNECTED, {.gamepad_id = pad}); }

// Strings are quoted so that the text '7' and the number 7 print differently. An empty value falls
// through to None.
std::string show(const MenuFunction& value) {
  if (const auto* v = std::get_if<bool>(&value)) return *v ? "True" : "False";
  if (const auto* v = std::get_if<std::int64_t>(&value)) return std::to_string(*v);
  if (const auto* v = std::get_if<std::string>(&value)) return "'" + *v + "'";
  if (std::holds_alternative<MenuAction>(value)) return "<callable>";
  return "None";
}

std::ostream& operator<<(std::ostream& out, const Spoken& s) {
  return out << "{\"" << s.text << "\", " << (s.interrupt ? "interrupt" : "queued") << "}";
}

namespace {

std::mutex g_mutex;
std::vector<Spoken> g_spoken;

class RecordingOutput final : public core::output::SpeechOutput {
 public:
  void output(const std::string& text, bool interrupt) override {
    std::lock_guard lock(g_mutex);
    g_spoken.push_back({text, interrupt});
  }
};

}  // namespace

void install_speech_recorder() {
  // The static initialiser runs once per process, so calling this from every SetUp sets the
  // factory a single time.
  static const bool installed = [] {
    core::output::set_factory([] { return std::make_unique<RecordingOutput>(); });
    return true;
  }();
  (void)installed;
}

std::vector<Spoken> spoken() {
  std::lock_guard lock(g_mutex);
  return g_spoken;
}

// Locking is left to spoken(), which returns a copy; holding g_mutex here as well would deadlock,
// since std::mutex is not recursive.
std::vector<std::string> spoken_texts() {
  std::vector<std::string> out;
  for (const Spoken& s : spoken()) out.push_back(s.text);
  return out;
}

void clear_spoken() {
  std::lock_guard lock(g_mutex);
  g_spoken.clear();
}

std::uint64_t RecordingEngine::play_sound(const std::string& filename, std::optional<double>,
                                          std::optional<bool>) {
  std::lock_guard lock(mutex_);
  // Thrown before an id is taken, so a failed play leaves no record and no gap in the ids.
  if (throw_on_play) throw std::runtime_error("mixer gone");
  const std::uint64_t id = next_id_++;
  plays_.push_back({id, filename});
  return id;
}

void RecordingEngine::stop_channel(std::uint64_t channel_id) {
  std::lock_guard lock(mutex_);
  stopped_.push_back(channel_id);
}

// A channel counts as playing until its id is in the stopped list, so sounds never end by
// themselves and an id that was never issued also reads as playing.
bool RecordingEngine::is_channel_playing(std::uint64_t channel_id) {
  std::lock_guard lock(mutex_);
  return std::find(stopped_.begin(), stopped_.end(), channel_id) == stopped_.end();
}

std::vector<RecordingEngine::Play> RecordingEngine::plays() const {
  std::lock_guard lock(mutex_);
  return plays_;
}

std::vector<std::string> RecordingEngine::played_names() const {
  std::vector<std::string> out;
  for (const Play& p : plays()) out.push_back(p.name);
  return out;
}

std::vector<std::uint64_t> RecordingEngine::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

// The id counter carries on, so ids from before a clear are not issued again.
void RecordingEngine::clear() {
  std::lock_guard lock(mutex_);
  plays_.clear();
  stopped_.clear();
}

void WidgetTest::SetUp() {
  install_speech_recorder();
  clear_spoken();
  sounds = std::make_unique<audio::SoundManager>(engine);
  const std::uint8_t byte = 0;
  for (const char* name : {"menumove", "menuselect", "tick", "chime"}) {
    // One byte is enough because RecordingEngine accepts any data without decoding it.
    sounds->load_sound_from_memory(name, std::span<const std::uint8_t>(&byte, 1));
  }
  set_menu_sound_manager(sounds.get());
  set_scheduler(nullptr);
}

void WidgetTest::TearDown() {
  // The menu code was given a raw pointer to a manager the fixture owns, so it is withdrawn here,
  // before the fixture is destroyed.
  set_menu_sound_manager(nullptr);
  set_scheduler(nullptr);
  clear_spoken();
}

}  // namespace tessal::ui::testing
