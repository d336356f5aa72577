// The menu scenes' test bed: the settings from a game.conf of the test's,
// silent sound, the controller on a fake clock and the real scene registry;
// keys go to the current scene, the select pause and every timed step run on
// the frame scheduler as the clock is advanced, and speech is recorded.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game_client/client.hpp"
#include "game_client/configuration/configuration.hpp"
#include "game_client/configuration/durable_file.hpp"
#include "game_client/game_components/menus/menu_options.hpp"
#include "game_client/game_components/menus/menus.hpp"
#include "game_client/offline_server.hpp"
#include "game_client/paths.hpp"
#include "game_client/resources.hpp"
#include "game_client/sound.hpp"
#include "game_client/startup.hpp"
#include "game_client/vadavoru.hpp"
#include "tessal/audio/dummy_engine.hpp"
#include "tessal/core/output.hpp"
#include "tessal/core/tests/support/temp_dir.hpp"
#include "tessal_core/tests/net/support/wait.hpp"

namespace game_client::game_components::menus::rig {

using tessal::platform::Event;
using tessal::platform::EventType;
using tessal::platform::Key;
using tessal::platform::Modifiers;
using tessal::testing::TempDir;
using tessal_core::net::testing::wait_until;

inline const std::filesystem::path kSchema = std::filesystem::path(TESSAL_SOURCE_DIR) / "game_client/app-configuration.defaults";
inline const std::filesystem::path kApp = std::filesystem::path(TESSAL_BINARY_DIR) / "game_client";

// Every spoken text of the process, in order.
inline std::vector<std::string>& spoken() {
  static std::vector<std::string> texts;
  return texts;
}

class Recorder final : public tessal::core::output::SpeechOutput {
 public:
  void output(const std::string& text, bool) override { spoken().push_back(text); }
};

// Settings, sound (silent), controller on a fake clock, the scene registry.
struct Rig {
  explicit Rig(const std::string& conf = "[settings]\nfirst_start = False\n") {
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    // A match's loading that an earlier test began (its scene never ran to
    // the end) must not hold this test's session messages. Before the
    // controller is set up, so its switch back to the menu reaches no one.
    resources::cancel_loading();
    // Each test speaks into this recorder, whatever an earlier test of the
    // process installed.
    tessal::core::output::set_factory(
        []() -> std::unique_ptr<tessal::core::output::SpeechOutput> { return std::make_unique<Recorder>(); });
    dir.write(std::string(paths::kDevelopmentMarker), "test\n");
    paths::configure(dir.path());
    dir.write("game.conf", conf);
    configuration::setup(dir.path() / "game.conf", kSchema);
    sound::setup({std::make_shared<tessal::audio::DummyEngine>()});
    vadavoru::setup({&clock});
    startup::make_factories();
    spoken().clear();
  }
  ~Rig() {
    writes_ended();  // no worker writes into the folder once it is gone
    client::close();
    sidecar().stop();
    vadavoru::shutdown();
    sound::close();
  }
  std::shared_ptr<tessal::core::GameObject> scene() const { return vadavoru::gamecontroller().current_game_object(); }
  std::string scene_name() const { return startup::scene_name(scene().get()); }
  void open(const std::string& name) {
    menus::switch_scene(name);
    ASSERT_EQ(scene_name(), name);
  }
  // Time passes on the frame scheduler (the select pause, time-outs).
  void settle(double seconds = 0.4) {
    clock.advance(seconds);
    vadavoru::gamecontroller().scheduler().run_due();
  }
  // One batch to the current scene, then the select pause.
  void send(const tessal::core::EventBatch& batch) {
    scene()->handle_events(batch);
    settle();
  }
  void press(Key key, Modifiers mods = Modifiers::NONE) { send({Event(EventType::KEY_DOWN, {.key = key, .modifiers = mods})}); }
  // Moves to the item at `index` (0-based) of a fresh menu and chooses it.
  void choose(int index) {
    for (int i = 0; i <= index; ++i) press(Key::DOWN);
    press(Key::RETURN);
  }
  std::string last_spoken() const { return spoken().empty() ? "" : spoken().back(); }
  std::size_t times_said(const std::string& text) const {
    return static_cast<std::size_t>(std::count(spoken().begin(), spoken().end(), text));
  }
  // One frame of the real loop: what workers posted to the main thread, the
  // scheduler, the scene.
  void frame() {
    auto& loop = vadavoru::gamecontroller();
    const auto hook = loop.add_update_hook([&loop] { loop.running.store(false); });
    loop.running.store(true);
    loop.main_loop();
    loop.remove_update_hook(hook);
    loop.running.store(true);
  }
  // The menus write game.conf on workers: until the newest write has landed
  // the file holds an older text, and a worker may still hold the record.
  void writes_landed() const {
    ASSERT_TRUE(wait_until([] { return !configuration::app().write_pending(); })) << "game.conf was never written";
  }
  void writes_ended() const {
    const auto record = configuration::DurableFile::of(dir.path() / "game.conf", 0644);
    EXPECT_TRUE(wait_until([&] { return record.use_count() == 1; })) << "a write of game.conf never ended";
  }
  std::string file() const {
    writes_landed();
    std::ifstream in(dir.path() / "game.conf");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string setting(const std::string& section, const std::string& key) const {
    // `section` may name a subsection: "input.keyboard".
    writes_landed();
    auto loaded = configuration::load_config(dir.path() / "game.conf", kSchema);
    const auto dot = section.find('.');
    const auto* s = loaded.settings->section(section.substr(0, dot));
    if (s != nullptr && dot != std::string::npos) s = s->section(section.substr(dot + 1));
    const auto* v = s != nullptr ? s->find(key) : nullptr;
    return v != nullptr ? configuration::format_value(*v) : "";
  }

  TempDir dir;
  tessal_core::FakeClock clock;
};

}  // namespace game_client::game_components::menus::rig
