// Where the braille output shows its texts: BrlAPI gives a client a place in
// the tree of terminals, and a game started from a desktop menu has no
// controlling terminal for libbrlapi's default to find. The output takes the
// game's window when it has one, else the terminal that the session names
// (XDG_VTNR, WINDOWPATH, CONTROLVT), else the default; when it cannot, it says
// so once at warning level. Checked against a stand-in braille server that
// records the terminal asked for and the texts written.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tessal/core/output_backends.hpp"
#include "tessal/core/speech_worker.hpp"
#include "tessal/core/tests/support/braille_server_standin.hpp"
#include "tessal/utils/tests/support/log_capture.hpp"

namespace tessal::core::output {
namespace braille_terminal_test {
namespace {

using namespace std::chrono_literals;
using tessal::testing::BrailleServerStandin;

// The variables libbrlapi and the output read to place a client, and the
// game's window; each test sets its own and puts the process's back.
class SessionEnvironment {
 public:
  SessionEnvironment() {
    for (const char* name : kNames) {
      if (const char* value = std::getenv(name)) saved_[name] = value;
      ::unsetenv(name);
    }
    forget_braille_window();
  }
  ~SessionEnvironment() {
    for (const char* name : kNames) ::unsetenv(name);
    for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
    forget_braille_window();
  }
  SessionEnvironment(const SessionEnvironment&) = delete;
  SessionEnvironment& operator=(const SessionEnvironment&) = delete;

  void set(const std::map<std::string, std::string>& values, std::optional<std::uint64_t> window = {}) const {
    for (const char* name : kNames) ::unsetenv(name);
    for (const auto& [name, value] : values) ::setenv(name.c_str(), value.c_str(), 1);
    // A window made, with its X11 id or without one (another window system).
    set_braille_window(window);
  }

 private:
  static constexpr const char* kNames[] = {"WINDOWID",  "WINDOWPATH", "XDG_VTNR",
                                           "CONTROLVT", "DISPLAY",    "BRLAPI_AUTH"};
  std::map<std::string, std::string> saved_;
};

OutputOptions options_for(const BrailleServerStandin& server) {
  OutputOptions options;
  options.brlapi_host = server.host();
  return options;
}

// A game window's X11 id.
constexpr std::uint64_t kWindow = 0x3a00007;

TEST(BrailleTerminal, TheOutputTakesTheGamesWindowOrTheTerminalThatTheSessionNames) {
  const SessionEnvironment environment;
  const struct {
    const char* name;
    std::map<std::string, std::string> variables;
    std::optional<std::uint64_t> window;
    std::vector<std::uint32_t> terminal;
  } cases[] = {
      {"the game's window on a desktop", {{"DISPLAY", ":0"}, {"XDG_VTNR", "2"}}, kWindow, {2, kWindow}},
      {"the game's window alone", {{"DISPLAY", ":0"}}, kWindow, {kWindow}},
      {"a desktop session's terminal", {{"DISPLAY", ":0"}, {"XDG_VTNR", "2"}}, std::nullopt, {2}},
      {"the X server's terminal", {{"WINDOWPATH", "7"}}, std::nullopt, {7}},
      {"a nested X server", {{"WINDOWPATH", "1:7"}}, std::nullopt, {1, 7}},
      {"a console's terminal", {{"CONTROLVT", "5"}}, std::nullopt, {5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    environment.set(c.variables, c.window);
    BrailleServerStandin server;
    std::unique_ptr<OutputBackend> braille;
    try {
      braille = open_brlapi(options_for(server));
    } catch (const std::exception& e) {
      ADD_FAILURE() << "not opened: " << e.what();
      continue;
    }
    ASSERT_EQ(server.terminals().size(), 1U);
    EXPECT_EQ(server.terminals().back(), c.terminal);
    braille->braille("Main menu");
    EXPECT_TRUE(server.wait_for([&] { return server.shown("Main menu"); }))
        << "the text never reached the server";
  }
}

// The window is made after the braille output opened (speech and braille
// start before the window): the next text takes the window's place.
TEST(BrailleTerminal, AWindowMadeAfterTheOpeningIsTakenAtTheNextText) {
  const SessionEnvironment environment;
  environment.set({{"DISPLAY", ":0"}, {"XDG_VTNR", "2"}});
  forget_braille_window();
  BrailleServerStandin server;
  const auto braille = open_brlapi(options_for(server));
  braille->braille("Loading sounds");
  set_braille_window(kWindow);
  braille->braille("Main menu");
  ASSERT_TRUE(server.wait_for([&] { return server.shown("Main menu"); }));
  EXPECT_EQ(server.terminals(), (std::vector<std::vector<std::uint32_t>>{{2}, {2, kWindow}}));
  EXPECT_EQ(server.left_terminal(), 1);
  EXPECT_TRUE(server.shown("Loading sounds"));
}

// Speech and braille start before the window, and with nothing naming a
// terminal the output has nowhere to go until the window is made: the texts
// said meanwhile wait, and reach the display once it is; nothing is logged
// as a fault.
TEST(BrailleTerminal, TextsSaidBeforeTheWindowIsMadeWaitForIt) {
  const SessionEnvironment environment;
  environment.set({{"DISPLAY", ":0"}});
  forget_braille_window();
  BrailleServerStandin server;
  tessal::testing::LogCapture log("tessal.core.output");
  {
    const OutputOptions options = options_for(server);
    SpeechWorker worker({"BrlAPI", false, [options] { return open_brlapi(options); },
                         [options] { break_off_brlapi_opening(options); }});
    ASSERT_TRUE(server.wait_for([&] { return server.connections() >= 1; }));
    EXPECT_TRUE(worker.say("Loading sounds... This may take a while", false));
    set_braille_window(kWindow);
    EXPECT_TRUE(server.wait_for([&] { return server.shown("Loading sounds"); }))
        << "the text said before the window never reached the display";
    EXPECT_EQ(server.terminals(), (std::vector<std::vector<std::uint32_t>>{{kWindow}}));
  }
  for (const auto& record : log.records()) EXPECT_LT(record.level, spdlog::level::warn) << record.text;
}

// Nothing names a terminal, the server refuses every one, or it asks for a
// key the game does not have: the output tells why at warning level, once
// however often it tries again, with the braille output named first.
TEST(BrailleTerminal, AnOutputThatCannotTakeATerminalSaysSoOnceAtWarningLevel) {
  const SessionEnvironment environment;
  using Stance = BrailleServerStandin::Stance;
  const struct {
    const char* name;
    std::map<std::string, std::string> variables;
    Stance stance;
  } cases[] = {
      // A window without an X11 id (another window system) and nothing else.
      {"nothing names a terminal", {}, Stance::takes_the_client},
      {"a server that refuses the terminal", {{"XDG_VTNR", "2"}}, Stance::refuses_terminals},
      {"a server that asks for a key",
       {{"XDG_VTNR", "2"}, {"BRLAPI_AUTH", "keyfile:/nonexistent/brlapi.key"}},
       Stance::asks_for_a_key},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    environment.set(c.variables);
    BrailleServerStandin server(c.stance);
    tessal::testing::LogCapture log("tessal.core.output");
    SpeechWorkerOptions worker_options;
    worker_options.reconnect_every = 20ms;
    {
      const OutputOptions options = options_for(server);
      SpeechWorker worker({"BrlAPI", false, [options] { return open_brlapi(options); },
                           [options] { break_off_brlapi_opening(options); }},
                          worker_options);
      ASSERT_TRUE(server.wait_for([&] { return server.connections() >= 4; })) << "the output stopped trying";
      EXPECT_FALSE(worker.connected());
    }
    int warnings = 0;
    for (const auto& record : log.records()) {
      if (record.level < spdlog::level::warn) continue;
      ++warnings;
      EXPECT_EQ(record.text.rfind("braille: ", 0), 0U) << record.text;
    }
    EXPECT_EQ(warnings, 1) << "one warning for the whole outage";
  }
}

}  // namespace
}  // namespace braille_terminal_test
}  // namespace tessal::core::output
