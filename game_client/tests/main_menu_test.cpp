// The main menu on the menus' test bed (support/menu_rig.hpp): offline play
// against the real server and against scripted children (failures, leaving
// the menu while it starts, a second choice while the first child is still
// being stopped), the items, the speaker test, the web site, the tutorial.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "game_client/application.hpp"
#include "game_client/client.hpp"
#include "game_client/configuration/configuration.hpp"
#include "game_client/game_components/menus/menus.hpp"
#include "game_client/offline_server.hpp"
#include "game_client/paths.hpp"
#include "game_client/tests/support/menu_rig.hpp"
#include "game_client/vadavoru.hpp"
#include "tessal/utils/topics.hpp"

namespace game_client::game_components::menus {
namespace {

using namespace rig;

// The frame that leaves the main menu builds the next one; waiting on a
// child's grace (3 s) would show far above this even on a busy machine.
constexpr auto kLeavingFrameAtMost = std::chrono::milliseconds(1000);

// A local server program for the offline tests: `script` as a shell script
// in <app>/offline-server/server.
void install_server(const Rig& rig, const std::string& script) {
  const auto program = rig.dir.write("offline-server/server", script);
  ::chmod(program.c_str(), 0755);
}

// The real server program beside the built client, run from its own
// directory through a script in <app>/offline-server/server.
const std::filesystem::path kServer = kApp / "offline-server/server";

void install_real_server(const Rig& rig) {
  install_server(rig, "#!/bin/sh\ncd '" + kServer.parent_path().string() + "' && exec '" + kServer.string() +
                          "' \"$@\"\n");
}

std::string offline_server_log() {
  std::ifstream in(paths::logs_path() / kOfflineServerLog);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Frames of the scene and receive steps of the current session (real time:
// the server is a real process) until the menu has said `text`.
bool heard_after_receive_steps(const Rig& rig, const std::string& text) {
  return wait_until([&] {
    rig.scene()->update();
    client::update_client();
    return rig.last_spoken() == text;
  });
}

TEST(MainMenu, OfflinePlayLogsInToTheRealServerAndAsksForAMatch) {
  ASSERT_TRUE(std::filesystem::exists(kServer)) << "the build copies the server beside the client";
  Rig rig;
  install_real_server(rig);
  // The server accepts only its own client version: the one the menu sends.
  ::setenv("DUSKWARD_CLIENT_VERSION", application::version().c_str(), 1);
  rig.open("MainMenu");
  EXPECT_EQ(vadavoru::music()->sound_name(), "music1");
  auto menu = std::dynamic_pointer_cast<MainMenu>(rig.scene());
  configuration::app()["settings"].set("offline_zombie_mode", std::string("hard"));
  menu->play_offline();
  EXPECT_EQ(rig.last_spoken(), "Connecting to the offline game...");
  const auto session = client::current();
  ASSERT_NE(session, nullptr);
  EXPECT_TRUE(session->is_offline);
  EXPECT_EQ(session->player_name, "player");
  EXPECT_TRUE(sidecar().is_running());

  spoken().clear();
  menu->play_offline();
  EXPECT_TRUE(spoken().empty()) << "a second choice while pending does nothing";
  EXPECT_EQ(client::current(), session);

  // The login reaches the server, whose "logged" starts the match request.
  std::vector<tessal::utils::Json> logged;
  const auto sub =
      tessal::utils::subscribe("logged", [&](const tessal::utils::Kwargs& k) { logged.push_back(k.get_json("data")); });
  ASSERT_TRUE(heard_after_receive_steps(rig, "Starting offline game...")) << offline_server_log();
  tessal::utils::unsubscribe(sub);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0]["logged"], true);
  EXPECT_EQ(vadavoru::music(), nullptr) << "the theme fades out";
  rig.settle(kOfflineLoginTimeoutSeconds + 1);
  EXPECT_NE(rig.last_spoken(), "The offline game server did not respond.") << "no deadline once logged";

  // An unsupported map: the attempt ends and closes its session.
  tessal::utils::Kwargs started;
  started.set("data", tessal::utils::Json{{"definition_id", "moon"}});
  tessal::utils::publish("game_started", started);
  EXPECT_EQ(rig.last_spoken(), "This server uses an unsupported map.");
  EXPECT_EQ(client::current(), nullptr);
  EXPECT_FALSE(sidecar().is_running());

  // A retry starts from nothing: a new child, and a new session whose login
  // reaches that child's port.
  menu->play_offline();
  ASSERT_NE(client::current(), nullptr);
  EXPECT_NE(client::current(), session);
  EXPECT_TRUE(sidecar().is_running());
  EXPECT_TRUE(heard_after_receive_steps(rig, "Starting offline game...")) << offline_server_log();
  ::unsetenv("DUSKWARD_CLIENT_VERSION");
}

TEST(MainMenu, OfflineFailures) {
  Rig rig;
  rig.open("MainMenu");
  auto menu = std::dynamic_pointer_cast<MainMenu>(rig.scene());
  menu->play_offline();  // no program at all
  EXPECT_EQ(rig.last_spoken(), "The offline game server could not start.");
  EXPECT_FALSE(menu->offline_login_pending());
  EXPECT_EQ(client::current(), nullptr);

  install_server(rig, "#!/bin/sh\nexec sleep 30\n");
  menu->play_offline();
  rig.settle(kOfflineLoginTimeoutSeconds - 0.5);
  EXPECT_TRUE(menu->offline_login_pending());
  rig.settle(0.6);
  EXPECT_EQ(rig.last_spoken(), "The offline game server did not respond.");
  EXPECT_EQ(client::current(), nullptr);
  EXPECT_FALSE(sidecar().is_running());

  install_server(rig, "#!/bin/sh\nexit 0\n");
  menu->play_offline();
  for (int i = 0; i < 200 && sidecar().is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  menu->update();  // the next frame notices the ended child
  EXPECT_EQ(rig.last_spoken(), "The offline game server did not respond.");
  EXPECT_FALSE(menu->offline_login_pending());

  install_server(rig, "#!/bin/sh\nexec sleep 30\n");
  menu->play_offline();
  tessal::utils::publish("disconnected", {});
  EXPECT_EQ(rig.last_spoken(), "The offline game server is unavailable.");
  EXPECT_FALSE(sidecar().is_running());
}

TEST(MainMenu, LeavingDuringAPendingOfflineLoginEndsItsChildAndSession) {
  Rig rig;
  rig.open("MainMenu");
  auto menu = std::dynamic_pointer_cast<MainMenu>(rig.scene());
  // A child slow to end (it ignores SIGTERM) is still no reason to hold
  // the frame that leaves the menu.
  install_server(rig, "#!/bin/sh\ntrap '' TERM\nwhile true; do sleep 0.05; done\n");
  menu->play_offline();
  ASSERT_TRUE(menu->offline_login_pending());
  ASSERT_TRUE(sidecar().pid().has_value());
  const pid_t child = *sidecar().pid();
  const auto before = std::chrono::steady_clock::now();
  rig.open("ServerListMenu");
  EXPECT_LT(std::chrono::steady_clock::now() - before, kLeavingFrameAtMost) << "leaving the menu waited for the child";
  EXPECT_FALSE(sidecar().is_running()) << "the child outlived the menu";
  EXPECT_TRUE(wait_until([&] { return ::kill(child, 0) != 0; }, 2 * kStopGraceSeconds + 2))
      << "the child still runs";
  EXPECT_EQ(client::current(), nullptr) << "the offline session outlived the menu";
  // The next connection is a session of its own, not the offline one.
  client::init_client("127.0.0.1", 4200);
  ASSERT_NE(client::current(), nullptr);
  EXPECT_FALSE(client::current()->is_offline);
  rig.settle(kOfflineLoginTimeoutSeconds + 1);
  EXPECT_NE(rig.last_spoken(), "The offline game server did not respond.") << "no deadline after leaving";
}

// The first offline attempt ends while its child, slow to end (it ignores
// SIGTERM), is still being stopped, and the player chooses "Play offline"
// again: the choice returns without waiting for that child, and the new
// child starts on a later frame, once the old one is gone.
TEST(MainMenu, ASecondPlayOfflineNeverWaitsForTheFirstChildToEnd) {
  Rig rig;
  rig.open("MainMenu");
  auto menu = std::dynamic_pointer_cast<MainMenu>(rig.scene());
  install_server(rig, "#!/bin/sh\ntrap '' TERM\nwhile true; do sleep 0.05; done\n");
  menu->play_offline();
  ASSERT_TRUE(sidecar().pid().has_value());
  const pid_t first = *sidecar().pid();
  tessal::utils::publish("disconnected", {});
  EXPECT_EQ(rig.last_spoken(), "The offline game server is unavailable.");
  menu->play_offline();
  EXPECT_TRUE(::kill(first, 0) == 0) << "the second Play offline waited for the first child";
  EXPECT_EQ(rig.last_spoken(), "Connecting to the offline game...");
  ASSERT_TRUE(wait_until([&] {
    menu->update();
    return sidecar().pid().has_value();
  }, 2 * kStopGraceSeconds + 5))
      << "the second child never started";
  EXPECT_NE(::kill(first, 0), 0) << "two children ran at once";
  EXPECT_TRUE(menu->offline_login_pending()) << "the late start was taken for a failure";
}

TEST(MainMenu, ItemsAndReturnClosesTheSession) {
  Rig rig;
  rig.open("MainMenu");
  auto menu = std::dynamic_pointer_cast<MainMenu>(rig.scene());
  std::vector<std::string> texts;
  for (const auto& item : menu->options) texts.push_back(item->text);
  EXPECT_EQ(texts, (std::vector<std::string>{"Connect to server", "Play offline", "Tutorial", "Check for updates",
                                             "Speaker test", "Visit website", "Settings", "Exit game"}));
  rig.press(Key::DOWN);
  rig.press(Key::DOWN);
  EXPECT_EQ(rig.last_spoken(), "Play offline");
  client::init_client("127.0.0.1", 4200);
  rig.open("MainMenu");
  EXPECT_EQ(client::current(), nullptr);
  rig.choose(7);
  EXPECT_FALSE(vadavoru::gamecontroller().running.load()) << "Exit game ends the loop";
}

TEST(MainMenu, SpeakerTestRunsInSchedulerStepsAndTakesNoInput) {
  Rig rig;
  rig.open("MainMenu");
  const auto first = rig.scene();
  const double before = rig.clock.monotonic();
  std::dynamic_pointer_cast<MainMenu>(first)->speaker_test();
  EXPECT_EQ(rig.clock.monotonic(), before) << "returns at once: frames go on";
  EXPECT_FALSE(first->running) << "no input until the fresh menu";
  EXPECT_EQ(vadavoru::music(), nullptr);
  // The silent engine plays nothing: each sound counts as ended at once.
  rig.settle(kSpeakerPauseAfterLeft - 0.05);
  EXPECT_EQ(rig.scene(), first);
  rig.settle(0.1);
  rig.settle(kSpeakerPauseAfterRight - 0.1);
  EXPECT_EQ(rig.scene(), first);
  rig.settle(0.2);
  EXPECT_NE(rig.scene(), first);
  EXPECT_EQ(rig.scene_name(), "MainMenu");
  EXPECT_NE(vadavoru::music(), nullptr) << "the fresh menu starts the theme again";
}

TEST(MainMenu, VisitWebsiteOpensTheHomePageAndRebuildsTheMenu) {
  Rig rig;
  // A browser that writes down what it was asked to open.
  const auto browser = rig.dir.path() / "browser.txt";
  const auto xdg = rig.dir.write("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> " + browser.string() + "\n");
  ::chmod(xdg.c_str(), 0755);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", ((rig.dir.path() / "bin").string() + ":" + path).c_str(), 1);
  rig.open("MainMenu");
  const auto first = rig.scene();
  std::dynamic_pointer_cast<MainMenu>(first)->visit_website();
  EXPECT_EQ(rig.last_spoken(), "opening website...");
  EXPECT_NE(rig.scene(), first);
  EXPECT_EQ(rig.scene_name(), "MainMenu");
  tessal::utils::thread_registry().shutdown();  // the browser's worker is done
  std::ifstream in(browser);
  std::string opened;
  std::getline(in, opened);
  EXPECT_EQ(opened, "https://duskward.brannocksoftware.com/");
  ::setenv("PATH", path.c_str(), 1);
}

TEST(MainMenu, TutorialLoadsThroughTheLoadingScreen) {
  Rig rig("[settings]\ndialogs_language = es\n");
  rig.open("MainMenu");
  std::dynamic_pointer_cast<MainMenu>(rig.scene())->play_tutorial();
  EXPECT_EQ(rig.scene_name(), "ResourceLoading");
  auto loading = std::dynamic_pointer_cast<resources::ResourceLoading>(rig.scene());
  ASSERT_NE(loading, nullptr);
  EXPECT_EQ(loading->next_screen(), "TutorialMap");
  EXPECT_EQ(vadavoru::music(), nullptr);
  resources::shutdown();
}

}  // namespace
}  // namespace game_client::game_components::menus
