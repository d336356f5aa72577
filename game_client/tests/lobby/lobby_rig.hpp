// The lobby on a controller with a fake clock and a scripted random source:
// a recording sound engine with the lobby's sounds, speech recorded, the
// real scene registry, and a scripted game server on loopback that receives
// what the lobby sends. Server answers are published as the session
// publishes them ({"data": message} or bare).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game_client/client.hpp"
#include "game_client/configuration/configuration.hpp"
#include "game_client/data/safezone.hpp"
#include "game_client/game_components/menus/menu_options.hpp"
#include "game_client/game_components/spatial.hpp"
#include "game_client/paths.hpp"
#include "game_client/sound.hpp"
#include "game_client/startup.hpp"
#include "game_client/vadavoru.hpp"
#include "tessal/audio/tests/support/fake_engine.hpp"
#include "tessal/core/output.hpp"
#include "tessal/core/tests/support/temp_dir.hpp"
#include "tessal/utils/topics.hpp"
#include "tessal/utils/wire.hpp"
#include "tessal_core/src/net/native_server.hpp"
#include "tessal_core/src/support/clock.hpp"
#include "tessal_core/src/support/rng.hpp"
#include "tessal_core/tests/net/support/wait.hpp"

namespace game_client::data::testing {

using tessal::platform::Event;
using tessal::platform::EventType;
using tessal::platform::Key;
using tessal::utils::Json;
using tessal::utils::Kwargs;
namespace spatial = game_components::spatial;

// A function-local static in an inline function gives the whole test program one shared list,
// which Recorder fills and the rig's constructor empties. Tests call back() on it right after an
// action, so something must have been spoken by then: back() on an empty vector is undefined.
inline std::vector<std::string>& spoken() {
  static std::vector<std::string> texts;
  return texts;
}

class Recorder final : public tessal::core::output::SpeechOutput {
 public:
  // The flag is dropped, so tests can check the texts and their order but nothing about how they
  // were to be spoken.
  void output(const std::string& text, bool) override { spoken().push_back(text); }
};

// Tests look at the effects on the line after the call, so they rely on the subscribers having run
// by the time publish() returns.
inline void answer(const std::string& topic, Json data) { tessal::utils::publish(topic, Kwargs{{"data", data}}); }
// Here the "data" key is absent altogether, which is a different case for a handler from a "data"
// that holds null.
inline void answer_bare(const std::string& topic) { tessal::utils::publish(topic, Kwargs{}); }

// The client, sound, configuration and controller set up here are process-wide, so only one rig
// may be alive at a time. The lobby holds pointers to the rig's clock and rng, which is why it has
// to be released before the members go.
struct LobbyRig {
  explicit LobbyRig(const std::string& conf = "[settings]\nfirst_start = False\n", bool offline = false) {
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    // Each test speaks into this recorder, whatever an earlier test of the
    // process installed.
    tessal::core::output::set_factory(
        []() -> std::unique_ptr<tessal::core::output::SpeechOutput> { return std::make_unique<Recorder>(); });
    // The order matters: the marker is in the directory before paths::configure() is given it, and
    // game.conf is written before configuration::setup() is given its path.
    dir.write(std::string(paths::kDevelopmentMarker), "test\n");
    paths::configure(dir.path());
    dir.write("game.conf", conf);
    configuration::setup(dir.path() / "game.conf",
                         std::filesystem::path(TESSAL_SOURCE_DIR) / "game_client/app-configuration.defaults");
    engine = std::make_shared<tessal::audio::testing::FakeEngine>();
    sound::setup({engine, true});
    // One zero byte serves as the content of each sound, since the tests look only at which names
    // are played, how loud and whether they loop.
    const std::uint8_t byte = 0;
    std::vector<std::string> names = {"safezone_ambient", "safezone_music", "game_cancelled", "menumove",
                                      "menuselect"};
    // Gives thunder1 to thunder20, the same range that ThunderStaysInRangeOverManyCalls accepts.
    for (int k = 1; k <= 20; ++k) names.push_back("thunder" + std::to_string(k));
    for (const auto& name : names) sound::get_sound_manager().load_sound_from_memory(name, {&byte, 1});
    // The controller gets the fake clock, so scheduled work comes due only when a test moves that
    // clock and then runs the scheduler.
    vadavoru::setup({&clock});
    startup::make_factories();
    // Port 0 lets the system pick a free port, so test programs running side by side do not
    // collide. The real number is read through bound_port() once the server is running.
    server.bind("127.0.0.1", 0);
    EXPECT_TRUE(tessal_core::net::testing::wait_until([&] { return server.is_running(); }));
    client::SessionOptions options;
    options.clock = &clock;
    // Without the heartbeat thread, no background thread of the client adds packets at moments the
    // test does not control.
    options.heartbeat_thread = false;
    client::init_client("127.0.0.1", server.bound_port(), options);
    client::current()->player_name = "ana";
    client::current()->is_offline = offline;
    // Setup leaves no trace in the records. What the lobby says and plays while it is constructed
    // comes after this point, so "Loading resources, please wait..." is still in the list after
    // open().
    spoken().clear();
    engine->clear_calls();
  }
  // The lobby goes first, while the client, controller and sound manager it was built on still
  // exist. The members are destroyed only after this body has run.
  ~LobbyRig() {
    lobby.reset();
    client::close();
    vadavoru::shutdown();
    sound::close();
  }

  // A lobby built directly (not the current scene), its local player at `at`.
  SafeZone& open(spatial::Position3D at = {0.0, 0.0, 0.0}) {
    lobby = game_components::maps::GameMap::create<SafeZone>(services(), &rng);
    // The object is named "ana" like client::current()->player_name, which is what makes it the
    // local player whose position decides whether interact() opens a menu.
    lobby->create_object_data(Json{{"type", "player"},
                                   {"name", "ana"},
                                   {"character", "Halvorsen"},
                                   {"position", Json::array({at.x, at.y, at.z})}});
    return *lobby;
  }
  game_components::maps::GameMapServices services() {
    game_components::maps::GameMapServices out;
    out.clock = &clock;
    out.with_native_map = false;
    return out;
  }
  // Moving rig.clock directly, without this call, lets time pass without running any scheduled
  // task. The guard tests use that.
  void run_due() { vadavoru::gamecontroller().scheduler().run_due(); }
  void advance(double seconds) {
    clock.advance(seconds);
    run_due();
  }
  // One key to the focused widget, then the select pause.
  void press(Key key) {
    lobby->handle_events({Event(EventType::KEY_DOWN, {.key = key})});
    // The pause is fake time and adds up over presses: choose(3) is HOME, three DOWN and RETURN,
    // so five presses and 2.0 s on the clock.
    advance(0.4);
    lobby->update();
  }
  // The entry `index` (0 = first) of the focused menu.
  void choose(int index) {
    // HOME makes the result independent of where the selection stood before. The index counts
    // headings too, such as "Connected players" at 0.
    press(Key::HOME);
    for (int i = 0; i < index; ++i) press(Key::DOWN);
    press(Key::RETURN);
  }
  void type(const std::string& text) {
    // The whole text goes in as one event, and an empty text still sends one before RETURN
    // confirms the input.
    lobby->handle_events({Event(EventType::TEXT_INPUT, {.text = text})});
    press(Key::RETURN);
  }
  std::shared_ptr<tessal::ui::Menu> focused_menu() const {
    // Null both when nothing has the focus and when the focused widget is not a menu, so tests
    // assert it before dereferencing.
    return std::dynamic_pointer_cast<tessal::ui::Menu>(lobby->object_with_focus());
  }
  std::vector<std::string> texts(const tessal::ui::Menu& menu) const {
    std::vector<std::string> out;
    for (const auto& item : menu.options) out.push_back(item->text);
    return out;
  }
  // Every packet the scripted server received so far, in order (after a
  // short wait for stragglers).
  std::vector<Json> packets() { return packets_until([](const std::vector<Json>&) { return false; }, 0.2); }
  // The packets of `action`, once at least `at_least` of them arrived (or
  // the patience ran out); then a short wait for any more.
  std::vector<Json> packets_of(const std::string& action, std::size_t at_least = 0) {
    auto of = [&](const std::vector<Json>& all) {
      std::vector<Json> out;
      for (const auto& p : all) {
        if (p.value("action", std::string()) == action) out.push_back(p);
      }
      return out;
    };
    // With at_least 0 the long wait is skipped, which suits checks that nothing was sent.
    // Otherwise the wait ends as soon as enough packets are there.
    if (at_least > 0) {
      packets_until([&](const std::vector<Json>& all) { return of(all).size() >= at_least; },
                    tessal_core::net::testing::kPatience);
    }
    // Reading again gives a surplus packet 0.2 s to show up, so a check for exactly one also
    // catches a message sent twice.
    return of(packets());
  }
  // Events taken from the server are gone from it, so they are kept in `received` and the result
  // is built from that. Counts therefore cover the rig's whole life, not just the time since the
  // last call. On a timeout the packets that did arrive are returned, without an error.
  std::vector<Json> packets_until(const std::function<bool(const std::vector<Json>&)>& done, double seconds) {
    std::vector<Json> out;
    tessal_core::net::testing::wait_until([&] {
      for (auto& e : server.poll_events()) {
        if (!e.data.empty()) received.push_back(tessal::utils::wire::parse(e.data));
      }
      // Rebuilt from the start on each poll; without the clear, earlier packets would be listed
      // again each time round.
      out.clear();
      for (const auto& p : received) {
        if (p.value("action", std::string()) != "heartbeat") out.push_back(p);
      }
      return done(out);
    }, seconds);
    return out;
  }
  bool said(const std::string& text) const {
    return std::find(spoken().begin(), spoken().end(), text) != spoken().end();
  }
  std::size_t count_said(const std::string& text) const {
    return static_cast<std::size_t>(std::count(spoken().begin(), spoken().end(), text));
  }
  std::vector<std::string> played() const {
    std::vector<std::string> names;
    for (const auto& line : engine->calls()) {
      if (line.rfind("play_sound ", 0) == 0) {
        // For "play_sound thunder1 ..." start is 11 and the name runs to the next space. If no
        // space follows, find() returns npos and substr() takes the rest of the line.
        const auto start = line.find(' ') + 1;
        names.push_back(line.substr(start, line.find(' ', start) - start));
      }
    }
    return names;
  }
  std::string scene_name() const {
    // This asks the controller, so a lobby made by open() does not show here; tests that check it
    // enter through switch_scene().
    return startup::scene_name(vadavoru::gamecontroller().current_game_object().get());
  }

  tessal::testing::TempDir dir;
  tessal_core::FakeClock clock;
  tessal_core::ScriptedRng rng;
  std::shared_ptr<tessal::audio::testing::FakeEngine> engine;
  tessal_core::net::NativeServer server;
  std::deque<Json> received;
  std::shared_ptr<SafeZone> lobby;
};

}  // namespace game_client::data::testing
