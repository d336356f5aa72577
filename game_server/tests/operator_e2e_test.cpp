// The real `server` as an operator meets it: the command line, the console
// questions on a terminal, the settings file's mode, IPv6 loopback.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "support/process.hpp"
#include "tessal/utils/wire.hpp"
#include "tessal_core/src/net/native_client.hpp"

namespace game_server {
namespace operator_e2e_test {
namespace {

using tessal::utils::Json;
using testing::Process;
using testing::ServerDir;

// Longest a program may take to start, answer or stop under a loaded
// sanitizer build.
constexpr double kProcessWait = 30.0;

// Only the nickname varies between calls. The same text can be sent repeatedly, which the login
// loop below relies on.
std::string login_text(const std::string& nickname) {
  return tessal::utils::wire::dump(Json{{"action", "account.login"},
                                        {"nickname", nickname},
                                        {"token", ""},
                                        {"version", "2026.9.25"},
                                        {"uuid", "offline-player"},
                                        {"serial_number", "offline-player"},
                                        {"channel", "english"}});
}

// Logs in over the real transport until the server answers "logged" (it
// answers once bound); false after the wait.
bool answers_a_login(const std::string& host, std::uint16_t port) {
  // Logins are sent again every second because one sent before the server has bound its port gets
  // no answer. Starting `next_send` at zero makes the first pass send at once.
  tessal_core::net::NativeClient client;
  client.connect(host, port);
  auto& clock = tessal_core::system_clock();
  const double until = clock.monotonic() + kProcessWait;
  double next_send = 0;
  while (clock.monotonic() < until) {
    if (clock.monotonic() >= next_send) {
      client.send(login_text("ana"), 0, true);
      next_send = clock.monotonic() + 1.0;
    }
    // The match is on the raw wire text, so it depends on the blank that the wire format puts
    // after the colon.
    for (const auto& event : client.poll_events())
      if (event.data.find("\"action\": \"logged\"") != std::string::npos) return true;
    clock.sleep_for(0.01);
  }
  return false;
}

// The mask keeps the nine rwx bits and drops set-uid, set-gid and sticky, so the result can be
// compared for equality with `kPrivate`.
std::filesystem::perms mode_of(const std::filesystem::path& p) {
  return std::filesystem::status(p).permissions() & std::filesystem::perms::all;
}
// Mode 0600. The checks compare for equality, so a single extra group or other bit fails them.
constexpr auto kPrivate = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;

// The server on a pseudo-terminal, as an operator runs it in a console.
class TerminalServer {
 public:
  // `forkpty` returns in both processes. The child gets the new terminal as its standard input,
  // output and error and as its controlling terminal, which is what lets a typed Ctrl+C reach it
  // as a signal; the parent keeps the master end.
  explicit TerminalServer(const ServerDir& dir) {
    pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ < 0) throw std::runtime_error("forkpty");
    if (pid_ == 0) {
      // Only the child gets here. If the exec fails it leaves through `_exit`, so the copied test
      // process runs none of its exit handlers and no further tests.
      const std::string exe = dir.exe().string();
      ::execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~TerminalServer() {
    // A set `status_` means the child was already reaped, and its pid may by then belong to
    // another process, so it is killed only while unset.
    if (!status_) {
      ::kill(pid_, SIGKILL);
      // Reaps the killed child, so that a test that stopped at a failed assertion leaves no zombie
      // process behind.
      wait(kProcessWait);
    }
    ::close(master_);
  }

  // Reads what the server writes until `text` has appeared after everything
  // already waited for; false after the wait.
  bool wait_for(const std::string& text) {
    auto& clock = tessal_core::system_clock();
    const double until = clock.monotonic() + kProcessWait;
    while (clock.monotonic() < until) {
      // The search starts after the last match, so a question asked twice must really be printed
      // twice. It runs over all the text gathered so far, so a prompt split between two reads is
      // still found.
      const auto at = screen_.find(text, seen_);
      if (at != std::string::npos) {
        seen_ = at + text.size();
        return true;
      }
      pollfd p{master_, POLLIN, 0};
      // The short poll gives the loop a chance to look at the deadline at least every 50 ms or so,
      // even when the server writes nothing.
      if (::poll(&p, 1, 50) > 0) {
        char buf[4096];
        const auto n = ::read(master_, buf, sizeof buf);
        // Once the server has ended and its side of the terminal is closed, the read fails.
        // Returning here reports that at once instead of using up the whole wait.
        if (n <= 0) return false;
        screen_.append(buf, static_cast<std::size_t>(n));
      }
    }
    return false;
  }
  // The negation is there for the compiler: GCC still warns about an ignored `write` result under
  // a plain cast to void. Empty `keys` write nothing.
  void type(const std::string& keys) { (void)!::write(master_, keys.data(), keys.size()); }
  // On Linux the master end reports the settings shared by the pair, so this sees what the server
  // set, even after the server has ended. A failed query counts as echo off.
  bool echo_on() const {
    termios t{};
    return ::tcgetattr(master_, &t) == 0 && (t.c_lflag & ECHO) != 0;
  }
  // Gives the exit status, or nothing if the time runs out first. The status is stored because a
  // child can be reaped only once; later calls, and the destructor, use the stored value.
  std::optional<int> wait(double seconds) {
    if (status_) return status_;
    auto& clock = tessal_core::system_clock();
    const double until = clock.monotonic() + seconds;
    for (;;) {
      // Reaping comes before the deadline check, so even a wait of zero seconds tries once.
      if ((status_ = testing::try_reap(pid_))) return status_;
      if (clock.monotonic() >= until) return std::nullopt;
      // Keep the terminal drained so the server never blocks on a write.
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 10) > 0) {
        char buf[4096];
        // A failed read is no reason to stop here, unlike in `wait_for`: the terminal may close
        // shortly before the process can be reaped, so the loop goes on until the status is in.
        if (const auto n = ::read(master_, buf, sizeof buf); n > 0)
          screen_.append(buf, static_cast<std::size_t>(n));
      }
    }
  }
  void signal(int sig) { ::kill(pid_, sig); }
  const std::string& screen() const { return screen_; }

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  std::string screen_;
  // Offset in `screen_` just past the last text waited for; it only moves forward.
  std::size_t seen_ = 0;
  // Empty until the child has been reaped.
  std::optional<int> status_;
};

// The order matters: `wait_for` looks only ahead, so a prompt listed too early would skip past the
// ones before it. The tests also compare entries with "Listen in port" and "API Token: " by their
// exact text.
const std::vector<std::string> kPrompts{"Server name.",
                                        "Server description.",
                                        "Server address.",
                                        "Listen in port",
                                        "Enable beta server?",
                                        "Disable Duskward's API Server?",
                                        "Enable debug information?",
                                        "API Token: "};

TEST(ConsoleOnTerminal, EnterAtEveryQuestionGivesAWorkingServer) {
  ServerDir dir("console-defaults");
  const auto port = testing::free_udp_port();
  TerminalServer server(dir);
  for (const auto& prompt : kPrompts) {
    ASSERT_TRUE(server.wait_for(prompt)) << "waited for the prompt " << prompt << "\n" << server.screen();
    // The default port may be taken on a shared machine: only the port is
    // typed, every other question takes its default.
    server.type(prompt == "Listen in port" ? std::to_string(port) + "\r" : "\r");
  }
  // This searches the whole screen, not just the part after the last prompt, so the notice may
  // have appeared anywhere among the questions.
  EXPECT_NE(server.screen().find("The web API is off by default"), std::string::npos) << server.screen();
  EXPECT_TRUE(answers_a_login("127.0.0.1", port)) << "waited for the server to answer a login\n"
                                                  << server.screen();
  // The token prompt turned echo off; by now the server is running and must have turned it back
  // on.
  EXPECT_TRUE(server.echo_on());
  EXPECT_EQ(mode_of(dir.path() / "config.json"), kPrivate);
  const Json record = tessal::utils::wire::parse(testing::read_file(dir.path() / "config.json"));
  EXPECT_EQ(record["api_off"], Json(true));
  EXPECT_EQ(record["port"], Json(port));
  server.signal(SIGTERM);
  // The wait returns an optional, so a server that does not stop in time compares unequal to 0 and
  // fails here as well.
  EXPECT_EQ(server.wait(kProcessWait), 0) << server.screen();
}

TEST(ConsoleOnTerminal, AnswersThatWouldRefuseTheStartAreAskedAgain) {
  ServerDir dir("console-again");
  const auto port = testing::free_udp_port();
  TerminalServer server(dir);
  // Pairs of a text to wait for and the keys to answer it with. Empty keys mark a message that is
  // only waited for. Answering "n" to the API question, for example, must bring the explanation
  // and then the same question again, which the next two entries check in that order.
  const std::vector<std::pair<std::string, std::string>> answers{
      {"Server name.", "\r"},
      {"Server description.", "\r"},
      {"Server address.", "\r"},
      {"Listen in port", std::to_string(port) + "\r"},
      {"Enable beta server?", "\r"},
      {"Disable Duskward's API Server?", "n\r"},
      {"The web API cannot be turned on", ""},
      {"Disable Duskward's API Server?", "\r"},
      {"Enable debug information?", "y\r"},
      {"allowed only on a loopback address", ""},
      {"Enable debug information?", "\r"},
      {"API Token: ", "\r"},
  };
  for (const auto& [prompt, keys] : answers) {
    ASSERT_TRUE(server.wait_for(prompt)) << "waited for " << prompt << "\n" << server.screen();
    server.type(keys);
  }
  EXPECT_TRUE(answers_a_login("127.0.0.1", port)) << "waited for the server to answer a login\n"
                                                  << server.screen();
  const Json record = tessal::utils::wire::parse(testing::read_file(dir.path() / "config.json"));
  // The files must hold the second answers, not the refused "n" and "y".
  EXPECT_EQ(record["api_off"], Json(true));
  EXPECT_EQ(record["debug"], Json(false));
  server.signal(SIGTERM);
  EXPECT_EQ(server.wait(kProcessWait), 0) << server.screen();
}

TEST(ConsoleOnTerminal, CtrlCAtTheTokenPromptRestoresEchoAndWritesNothing) {
  ServerDir dir("console-interrupt");
  TerminalServer server(dir);
  for (const auto& prompt : kPrompts) {
    ASSERT_TRUE(server.wait_for(prompt)) << "waited for the prompt " << prompt << "\n" << server.screen();
    // The token prompt is only waited for. Enter there would complete the questions, and the
    // interrupt has to come before that.
    if (prompt != "API Token: ") server.type("\r");
  }
  // The token prompt turns echo off; typing part of a token, then Ctrl+C.
  server.type("half-a-tok");
  // Byte 3 is the terminal's default interrupt character. The terminal turns it into SIGINT for
  // the foreground process only while signal keys are enabled, so the token prompt has to leave
  // them on when it turns echo off.
  server.type("\x03");
  const auto status = server.wait(kProcessWait);
  ASSERT_TRUE(status) << "waited for the server to end\n" << server.screen();
  EXPECT_NE(*status, 0);
  // Asked after the process has ended, so this is the state an operator's shell would be left
  // with.
  EXPECT_TRUE(server.echo_on());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "config.json"));
  // The temporary name is checked too, so that an interrupted start leaves no half-written
  // settings behind.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "config.json.tmp"));
}

TEST(SettingsFileMode, EveryFileThatMayHoldTheTokenIsPrivate) {
  struct Case {
    const char* name;
    std::string text;  // config.json as the operator left it, mode 0644
    const char* kept;  // the file that must be 0600 afterwards
  };
  // A damaged file whose questions find the end of input stays where it was
  // (it is kept aside only once new answers are in).
  const std::vector<Case> cases{
      {"corrupt", R"({"api_token": "s3cret", "port": )", "config.json"},
      {"bad-port", R"({"api_token": "s3cret", "port": "many"})", "config.json"},
      {"debug-open", R"({"api_token": "s3cret", "debug": true, "api_off": true, "port": 4999})",
       "config.json"},
      {"no-url", R"({"api_token": "s3cret", "api_off": false, "port": 4999})", "config.json"},
      {"not-an-object", R"(["s3cret"])", "config.json"},
  };
  // Each text contains the token, and each start must be refused, so the file's mode has to be
  // tightened even on the paths that end in an error.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ServerDir dir(std::string("mode-") + c.name);
    dir.write("config.json", c.text);
    // Set explicitly, so that the case starts from 0644 whatever the umask of the test run is.
    std::filesystem::permissions(dir.path() / "config.json", std::filesystem::perms::owner_read |
                                                                 std::filesystem::perms::owner_write |
                                                                 std::filesystem::perms::group_read |
                                                                 std::filesystem::perms::others_read);
    Process server(dir.exe(), {}, dir.path(), "server");
    server.close_stdin();  // a question finds the end of input
    const auto status = server.wait(kProcessWait);
    ASSERT_TRUE(status) << "waited for the server to refuse";
    EXPECT_NE(*status, 0);
    ASSERT_TRUE(std::filesystem::exists(dir.path() / c.kept));
    EXPECT_EQ(mode_of(dir.path() / c.kept), kPrivate);
    // The refusal may quote the setting at fault but never the token, not even when the whole file
    // cannot be parsed.
    EXPECT_EQ(server.err().find("s3cret"), std::string::npos);
  }
}

TEST(CommandLine, HelpUnknownAndVersionAskNothingAndWriteNothing) {
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* out;  // expected in standard output
    const char* err;  // expected in standard error
  };
  // An empty expected text is found in any output, so each case really checks only the stream it
  // names. The pair "--offline --help" shows that help wins over starting a server.
  const std::vector<Case> cases{
      {{"--help"}, 0, "--zombie-mode MODE", ""},
      {{"--offline", "--help"}, 0, "--performance-debug", ""},
      {{"--bogus"}, 2, "", "Unknown argument: --bogus"},
      {{"--offline", "--port=5000"}, 2, "", "--port PORT"},
      {{"--version"}, 0, "Duskward server ", ""},
  };
  for (const auto& c : cases) {
    // Names the case by its first and last argument, such as "--offline --help", or by the one
    // argument alone.
    SCOPED_TRACE(c.args.front() + (c.args.size() > 1 ? " " + c.args.back() : ""));
    ServerDir dir("command-line");
    Process server(dir.exe(), c.args, dir.path(), "server");
    const auto status = server.wait(kProcessWait);
    ASSERT_TRUE(status) << "waited for the server to answer and end";
    EXPECT_EQ(*status, c.status);
    EXPECT_NE(server.out().find(c.out), std::string::npos) << server.out();
    EXPECT_NE(server.err().find(c.err), std::string::npos) << server.err();
    EXPECT_EQ(server.out().find("Server name."), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "config.json"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "logs"));
  }
}

// A socket of this family can often be created where the loopback address is missing, so only a
// successful bind counts. The port stays 0, which lets the system pick a free one, so a busy port
// cannot look like missing IPv6.
bool ipv6_loopback_available() {
  const int fd = ::socket(AF_INET6, SOCK_DGRAM, 0);
  if (fd < 0) return false;
  sockaddr_in6 addr{};
  addr.sin6_family = AF_INET6;
  addr.sin6_addr = in6addr_loopback;
  const bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

TEST(Ipv6Loopback, DebugModeBindsBothSpellings) {
  if (!ipv6_loopback_available()) GTEST_SKIP() << "this machine has no IPv6 loopback";
  // The setting is accepted bare and in brackets. The client uses the bracketed form both times,
  // so only the server's reading of the setting differs between the rounds.
  for (const char* spelling : {"::1", "[::1]"}) {
    SCOPED_TRACE(spelling);
    ServerDir dir("ipv6");
    const auto port = testing::free_udp_port();
    dir.write("config.json",
              tessal::utils::wire::dump(
                  Json{{"port", port}, {"bind_address", spelling}, {"debug", true}, {"api_off", true}}));
    Process server(dir.exe(), {}, dir.path(), "server");
    EXPECT_TRUE(answers_a_login("[::1]", port)) << "waited for the server to answer a login\n"
                                                << server.err();
    server.signal(SIGTERM);
    EXPECT_EQ(server.wait(kProcessWait), 0) << server.err();
  }
}

}  // namespace
}  // namespace operator_e2e_test
}  // namespace game_server
