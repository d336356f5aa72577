// Test helpers for the UI widgets: events, a speech recorder, a fake
// text-input service and a recording sound engine.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tessal/audio/sound_manager.hpp"
#include "tessal/platform/events.hpp"
#include "tessal/platform/text_input.hpp"
#include "tessal/ui/menuitems.hpp"

namespace tessal::ui::testing {

// Events.
platform::Event key(platform::Key k, platform::Modifiers modifiers = platform::Modifiers::NONE);
platform::Event typed(const std::string& text);
platform::Event editing(const std::string& text);
platform::Event button(std::int64_t pad, platform::GamepadButton b);
platform::Event axis(std::int64_t pad, int index, double value);
platform::Event disconnected(std::int64_t pad);

// A MenuFunction as Python would print it: None, True, 7, 'name', <callable>.
std::string show(const MenuFunction& value);

// One spoken text as the speech output received it.
struct Spoken {
  std::string text;
  bool interrupt = false;
  bool operator==(const Spoken&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Spoken& spoken);

// Installs (once) a recording output as the process-wide speech output.
void install_speech_recorder();
// Everything spoken since the last clear.
std::vector<Spoken> spoken();
std::vector<std::string> spoken_texts();
void clear_spoken();

// A text-input service with a clipboard in memory.
class FakeTextInputService : public platform::TextInputService {
 public:
  bool start() override {
    ++starts;
    on = available;
    return available;
  }
  void stop() override {
    ++stops;
    on = false;
  }
  std::optional<std::string> get_clipboard_text() override {
    if (fail_get) throw std::runtime_error("clipboard locked");
    return clipboard;
  }
  void set_clipboard_text(const std::string& text) override {
    if (fail_set) throw std::runtime_error("clipboard locked");
    clipboard = text;
    ++sets;
  }

  bool available = true;
  bool on = false;
  int starts = 0;
  int stops = 0;
  int sets = 0;
  bool fail_get = false;
  bool fail_set = false;
  std::optional<std::string> clipboard;
};

// A sound engine that records what it is asked to play and stop.
class RecordingEngine : public audio::SoundEngine {
 public:
  struct Play {
    std::uint64_t id;
    std::string name;
    bool operator==(const Play&) const = default;
  };

  bool offers(audio::EngineOperation) const override { return false; }
  std::string get_spatial_backend() override { return "disabled"; }
  void set_spatial_backend(const std::string&) override {}
  bool is_fmod_loaded() override { return false; }
  bool is_steamaudio_loaded() override { return false; }
  std::map<std::string, std::string> get_engine_info() override { return {}; }
  bool load_sound(const std::string&, const std::string&) override { return true; }
  bool load_sound_from_memory(const std::string&, std::span<const std::uint8_t>) override { return true; }
  std::uint64_t play_sound(const std::string& filename, std::optional<double>, std::optional<bool>) override;
  std::uint64_t play_3d(const std::string& filename, double, double, double, std::optional<double>,
                        std::optional<bool>, std::optional<bool>, std::optional<double>) override {
    return play_sound(filename, std::nullopt, std::nullopt);
  }
  void stop_channel(std::uint64_t channel_id) override;
  bool is_channel_playing(std::uint64_t channel_id) override;
  void set_channel_position(std::uint64_t, double, double, double) override {}
  void set_channel_volume(std::uint64_t, double) override {}
  void set_channel_pitch(std::uint64_t, double) override {}
  bool set_channel_reverb_wet(std::uint64_t, double) override { return false; }
  void set_channel_material(std::uint64_t, const std::string&) override {}
  void set_channel_transmission(std::uint64_t, double, double) override {}
  void set_listener_position(double, double, double, double, double, double, double, double,
                             double) override {}
  bool set_reverb_properties(std::span<const double>) override { return false; }
  void update() override {}
  void update_map_acoustics(const audio::AcousticGeometry&) override {}
  void close() override {}

  std::vector<Play> plays() const;
  std::vector<std::string> played_names() const;
  std::vector<std::uint64_t> stopped() const;
  void clear();

  bool throw_on_play = false;

 private:
  mutable std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  std::vector<Play> plays_;
  std::vector<std::uint64_t> stopped_;
};

// Speech recorded, and menu-item sounds played through a recording engine
// whose manager knows the sounds "menumove", "menuselect", "tick" and
// "chime". Resets the widgets' sound manager and scheduler afterwards.
class WidgetTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::shared_ptr<RecordingEngine> engine = std::make_shared<RecordingEngine>();
  std::unique_ptr<audio::SoundManager> sounds;
  std::shared_ptr<FakeTextInputService> service = std::make_shared<FakeTextInputService>();
};

}  // namespace tessal::ui::testing
