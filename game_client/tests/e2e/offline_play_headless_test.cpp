// The client end to end on the real clock beside the real `server` program,
// run by duskward-headless: a new player's way to the main menu, the
// settings and a key binding (seen in the harness's input log), then offline
// play against a real offline server child up to the match request in the
// server's own log; and no child left behind after a quit, SIGTERM or an
// error the client does not catch.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <thread>

#include "game_client/application.hpp"
#include "game_client/tests/support/headless_run.hpp"
#include "game_client/tests/support/menu_walk.hpp"

namespace offline_play_headless_test {
namespace {

namespace fs = std::filesystem;
using namespace headless_run;
using tessal::testing::TempDir;

// Frames are real time here: a cap is a bound, not a pace.
constexpr const char* kLongCap = "cap 100000\n";

class OfflinePlayHeadless : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("DUSKWARD_SPEECH_LOG");
    app = work.path() / "app";
  }
  // The server accepts only its own client version: the one the client sends.
  std::vector<std::string> env() const {
    return {"DUSKWARD_CLIENT_VERSION=" + game_client::application::version()};
  }
  std::vector<pid_t> children() const { return offline_children(app / "offline-server/server"); }
  std::string evidence(const std::string& name) const {
    return diagnostics(work, name, app) + "--- offline-server.log\n" + read(app / "logs/offline-server.log");
  }

  TempDir work;
  fs::path app;
};

TEST_F(OfflinePlayHeadless, NewPlayerSettingsBindingThenOfflinePlayReachesTheServer) {
  if (!fs::exists(kServer)) GTEST_SKIP() << "no server program beside the client";
  // A new player: logo, English, the donation dialog, the main menu and its theme.
  const std::string first = std::string(kLongCap) +
                      "wait scene Logo\n"
                      "wait sound logo\n"
                      "wait frames 30\n"
                      "key RETURN\n"
                      "wait scene FirstStartHandler\n"
                      // Frames run in real time: a few thousand are a generous bound.
                      "cap 3000\n"
                      "wait speech-match It seems this is the first time you open Duskward\\..*\n"
                      // A fresh menu's first DOWN says the focused item (the
                      // welcome text) again; English is the next.
                      "key DOWN\n"
                      "key DOWN\n"
                      "wait speech English\n"
                      "key RETURN\n"
                      "expect setting settings.language en\n"
                      "wait frames 30\n"
                      "key DOWN\n"
                      "key DOWN\n"
                      "key DOWN\n"
                      "wait speech Continue to game\n"
                      "key RETURN\n"
                      "wait scene MainMenu\n"
                      "wait sound music1\n" +
                      menu_walk::main_menu_to_settings() + menu_walk::settings_to_controls(true) +
                      menu_walk::controls_bind_x_to_attack() +
                      "wait frames 10\n"
      // X again, now bound: the input log must read it as Attack.
      "key X\n"
      "wait frames 10\n"
      "quit\n";
  ASSERT_EQ(run(work, "first", app, first, {"--real-clock"}, env()), 0) << evidence("first");
  const std::string sounds = read(app / "sounds.log");
  // The theme loops, set to 0.5.
  std::smatch theme;
  ASSERT_TRUE(std::regex_search(sounds, theme, std::regex("\tplay\t([0-9]+)\tmusic1\t[0-9.]+\ttrue\t"))) << sounds;
  EXPECT_TRUE(std::regex_search(sounds, std::regex("\tvolume\t" + theme[1].str() + "\tmusic1\t0\\.5\t"))) << sounds;
  EXPECT_TRUE(menu_walk::x_bound_to_attack(read(app / "config/game.conf")));
  // The last X (after the change) is Attack, not Auto Aim.
  const auto input = lines(app / "input.log");
  std::vector<std::string> pressed;
  for (const auto& line : input) {
    if (line.find("\tpressed\t") != std::string::npos) pressed.push_back(line.substr(line.rfind('\t') + 1));
  }
  ASSERT_FALSE(pressed.empty()) << read(app / "input.log");
  EXPECT_EQ(pressed.back(), "ATTACK") << read(app / "input.log");

  // Second start: offline play against the real server child in hard mode.
  const std::string second = std::string(kLongCap) +
                             "wait scene MainMenu\n"
                             "cap 3000\n"
                             "wait sound music1\n" +
                             menu_walk::main_menu_to_play_offline() +
                             "wait speech Connecting to the offline game...\n"
                             "expect child-args --offline --port\n"
                             "expect child-args --zombie-mode hard\n"
                             "wait speech Starting offline game...\n"
                             "wait frames 120\n"
                             "quit\n";
  ASSERT_EQ(run(work, "second", app, second, {"--real-clock"}, env()), 0) << evidence("second");
  const std::string server_log = read(app / "logs/offline-server.log");
  EXPECT_NE(server_log.find("Create a map of type Velvet reel requested by player"), std::string::npos) << server_log;
  // The theme faded out: its voice was stopped.
  const std::string second_sounds = read(app / "sounds.log");
  std::smatch music;
  ASSERT_TRUE(std::regex_search(second_sounds, music, std::regex("\tplay\t([0-9]+)\tmusic1\t"))) << second_sounds;
  EXPECT_TRUE(std::regex_search(second_sounds, std::regex("\tstop\t" + music[1].str() + "\t"))) << second_sounds;
  EXPECT_TRUE(children().empty()) << "no offline server after the quit";
}

// Each way the client ends with an offline game running: the child goes too.
TEST_F(OfflinePlayHeadless, NoChildOutlivesAQuitASigtermOrAnUncaughtError) {
  if (!fs::exists(kServer)) GTEST_SKIP() << "no server program beside the client";
  work.write("app/config/game.conf", "[settings]\nfirst_start = False\nplay_logo_on_startup = False\n");
  const std::string to_offline = std::string(kLongCap) +
                                 "wait scene MainMenu\n"
                                 "cap 3000\n" +
                                 menu_walk::main_menu_to_play_offline() +
                                 "wait speech Connecting to the offline game...\n"
                                 "expect child-args --offline\n";
  struct Case {
    const char* name;
    std::string ending;
    int status;
  };
  const std::vector<Case> cases = {
      {"quit", "quit\n", 0},
      {"uncaught", "raise something the client does not catch\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(work, c.name, app, to_offline + c.ending, {"--real-clock"}, env()), c.status) << evidence(c.name);
    EXPECT_TRUE(children().empty());
    // error.log holds one run's errors (the next start empties it).
    const bool logged = read(app / "logs/error.log").find("Uncaught exception") != std::string::npos;
    EXPECT_EQ(logged, c.status != 0);
  }

  // SIGTERM while the child runs: the run waits for the term with the child
  // up (a wait no frame ends), the test sends it.
  const std::string script = to_offline + "wait file " + (work.path() / "never").string() + "\n";
  fs::remove(app / "speech.log");
  const std::string line = command(work, "sigterm", app, script, {"--real-clock", "--handle-signals"}, env());
  FILE* shell = ::popen((line + " & echo $!").c_str(), "r");
  ASSERT_NE(shell, nullptr);
  char pid_text[32] = {};
  ASSERT_NE(std::fgets(pid_text, sizeof pid_text, shell), nullptr);
  const pid_t harness = static_cast<pid_t>(std::stol(pid_text));
  // Up to a minute for the start-up (sanitised build) and the child.
  bool child_up = false;
  for (int i = 0; i < 600 && !child_up; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    child_up = !children().empty();
  }
  ASSERT_TRUE(child_up) << evidence("sigterm");
  ASSERT_EQ(::kill(harness, SIGTERM), 0);
  bool gone = false;
  for (int i = 0; i < 300 && !gone; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    gone = ::kill(harness, 0) != 0;
  }
  ::pclose(shell);
  EXPECT_TRUE(gone) << evidence("sigterm");
  EXPECT_TRUE(children().empty()) << evidence("sigterm");
}

}  // namespace
}  // namespace offline_play_headless_test
