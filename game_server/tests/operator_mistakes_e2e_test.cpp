// The real `server` started with an operator's mistakes: each is one line on
// standard error naming the option, or the setting and its file (exit 2 for
// the command line, 3 for the settings, the port and the folders), never a
// crash report or a program's own type names. A setting nothing reads is
// warned about and the server starts.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "support/probe_script.hpp"
#include "support/process.hpp"
#include "tessal/utils/wire.hpp"

namespace game_server {
namespace operator_mistakes_e2e_test {
namespace {

using tessal::utils::Json;
using testing::Process;
using testing::ServerDir;

constexpr double kProcessWait = 30.0;

// A UDP port another program holds for as long as the object lives.
class HeldPort {
 public:
  // The port is left at 0, so the system picks a free one, and `getsockname` then tells which.
  // SOCK_CLOEXEC keeps the servers started by the test from inheriting the descriptor.
  HeldPort() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~HeldPort() { ::close(fd_); }
  // A copy would close the same descriptor a second time and could release the port while the
  // other object still counts on it.
  HeldPort(const HeldPort&) = delete;
  HeldPort& operator=(const HeldPort&) = delete;
  std::uint16_t port() const { return port_; }

 private:
  int fd_;
  std::uint16_t port_ = 0;
};

// Words only a program's internals would say.
void expect_no_internals(const std::string& err) {
  for (const char* word : {"Uncaught", "std::", "tessal_core::", "spdlog::", "__cxx11", "Traceback"})
    EXPECT_EQ(err.find(word), std::string::npos) << word << " in:\n" << err;
}

// True only for a complete line: it must begin at the start of the text or after a newline, and
// end with a newline. "port taken" is not found in "error: port taken\n", so a prefix added to a
// message fails the test.
bool has_line(const std::string& text, const std::string& line) {
  return text.rfind(line + "\n", 0) == 0 || text.find("\n" + line + "\n") != std::string::npos;
}

// Settings that start a server on loopback without debug mode or the web API. Entries in `more`
// replace or extend them, so a case differs from a working file only by its own mistake.
Json dedicated(std::uint16_t port, Json more = Json::object()) {
  Json c{{"port", port}, {"bind_address", "127.0.0.1"}, {"debug", false}, {"api_off", true}};
  for (const auto& [k, v] : more.items()) c[k] = v;
  return c;
}

TEST(OperatorMistakes, EachIsOneLineNamingTheOptionOrTheSettingAndItsFile) {
  // Declared before the cases and kept to the end of the test, so the port stays taken while each
  // server tries to bind it.
  const HeldPort taken;
  const std::string held = std::to_string(taken.port());
  // Picked once and shared by the cases; they run one after another, each waiting for its server
  // to end.
  const std::string free = std::to_string(testing::free_udp_port());
  struct Case {
    std::string name;
    std::vector<std::string> args;
    Json config;            // written as config.json unless null
    std::string blocker;    // a regular file made at this name in the folder
    std::string data_dir;   // DUSKWARD_SERVER_DATA_DIR, below the folder
    int status;
    std::string line;       // FILE: the config.json path; DIR: the folder
  };
  // Stops right before the offending value, which each case adds in quotes.
  const std::string bind_rule =
      "Refusing to start: The setting \"bind_address\" in FILE must be an IP address to listen on, such as "
      "0.0.0.0, 127.0.0.1 or ::1, without a port; it holds ";
  // Port 0 in a `dedicated` call is a placeholder that the loop replaces with the free port. FILE,
  // DIR and PORT in the expected lines are marks filled in once the case's folder is known.
  const std::vector<Case> cases{
      {"zombie-mode-word", {"--offline", "--zombie-mode", "extreme"}, nullptr, "", "", 2,
       "--zombie-mode must be easy, normal or hard; it was given \"extreme\""},
      {"zombie-mode-empty", {"--offline", "--zombie-mode", ""}, nullptr, "", "", 2,
       "--zombie-mode must be easy, normal or hard; it was given \"\""},
      {"zombie-mode-none", {"--offline", "--zombie-mode"}, nullptr, "", "", 2, "--zombie-mode requires a value"},
      {"port-twice", {"--offline", "--port", free, "--port", "abc"}, nullptr, "", "", 2,
       "--port is given more than once"},
      {"port-spaced", {"--offline", "--port", " " + free}, nullptr, "", "", 2,
       "--port must be an integer; it was given \" " + free + "\""},
      {"offline-port-taken", {"--offline", "--port", held}, nullptr, "", "", 2,
       "Refusing to start: cannot listen on 127.0.0.1:" + held +
           ", which the option --port names: another program is using that port"},
      {"bind-name", {}, dedicated(0, Json{{"bind_address", "localhost"}}), "", "", 3, bind_rule + "\"localhost\""},
      {"bind-range", {}, dedicated(0, Json{{"bind_address", "999.1.1.1"}}), "", "", 3, bind_rule + "\"999.1.1.1\""},
      {"bind-port", {}, dedicated(0, Json{{"bind_address", "127.0.0.1:4200"}}), "", "", 3,
       bind_rule + "\"127.0.0.1:4200\""},
      {"port-taken", {}, dedicated(taken.port()), "", "", 3,
       "Refusing to start: cannot listen on 127.0.0.1:" + held + ", which the setting \"port\" in FILE names: "
       "another program is using that port"},
      {"address-elsewhere", {}, dedicated(0, Json{{"bind_address", "192.0.2.7"}}), "", "", 3,
       "Refusing to start: cannot listen on 192.0.2.7:PORT, which the setting \"bind_address\" in FILE names: "
       "that address is not one of this machine's"},
      {"logs-a-file", {"--offline", "--port", free}, nullptr, "logs", "", 3,
       "Refusing to start: cannot write the server's logs: DIR/logs is a file, not a folder"},
      {"data-under-a-file", {"--offline", "--port", free}, nullptr, "afile", "afile/data", 3,
       "Refusing to start: cannot write the server's logs: DIR/afile/data: Not a directory"},
      {"config-a-folder", {}, nullptr, "", "", 3,
       "Refusing to start: The configuration file FILE is not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ServerDir dir("mistake-" + c.name);
    const std::string file = (dir.path() / "config.json").string();
    std::string port_text = free;
    if (!c.config.is_null()) {
      Json config = c.config;
      // Works on a copy, as the cases are const. A case with a real port, such as "port-taken",
      // keeps it.
      if (config["port"] == Json(0)) config["port"] = std::stoi(free);
      port_text = std::to_string(config["port"].get<int>());
      dir.write("config.json", tessal::utils::wire::dump(config));
    }
    // A folder cannot be described by the text in `config`, so this case is recognised by its
    // name.
    if (c.name == "config-a-folder") std::filesystem::create_directory(dir.path() / "config.json");
    if (!c.blocker.empty()) dir.write(c.blocker, "in the way\n");
    // The variable belongs to the test process and is inherited by the server, so it has to be set
    // before the server starts. It is removed again before the first assertion that can leave the
    // test, or later servers would inherit it.
    if (!c.data_dir.empty()) ::setenv("DUSKWARD_SERVER_DATA_DIR", (dir.path() / c.data_dir).c_str(), 1);
    Process server(dir.exe(), c.args, dir.path(), "server");
    server.close_stdin();
    const auto status = server.wait(kProcessWait);
    ::unsetenv("DUSKWARD_SERVER_DATA_DIR");
    ASSERT_TRUE(status) << "waited for the server to refuse";
    EXPECT_EQ(*status, c.status) << server.err();
    std::string line = c.line;
    for (const auto& [mark, value] :
         std::vector<std::pair<std::string, std::string>>{{"FILE", file}, {"DIR", dir.path().string()},
                                                          {"PORT", port_text}}) {
      // Replaces the first occurrence of each mark, and lines without it stay as they are.
      // "DIR/logs is a file" becomes the full path of the case's folder followed by "/logs is a
      // file".
      if (const auto at = line.find(mark); at != std::string::npos) line.replace(at, mark.size(), value);
    }
    EXPECT_TRUE(has_line(server.err(), line)) << "expected the line\n" << line << "\nin:\n" << server.err();
    expect_no_internals(server.err());
  }
}

TEST(OperatorMistakes, ASettingNothingReadsIsWarnedAboutAndTheServerStarts) {
  ServerDir dir("mistake-unused");
  const auto port = testing::free_udp_port();
  // Both extra settings hold a text, yet neither may stop the start. The exact warning is checked
  // below for "address".
  dir.write("config.json", tessal::utils::wire::dump(dedicated(port, Json{{"address", "x"}, {"sleep_time", "fast"}})));
  Process server(dir.exe(), {}, dir.path(), "server");
  // A completed login proves that the server really runs with the odd file, not merely that it has
  // not exited yet.
  const auto run = testing::run_probe(dir, port,
                                      {"timeout 20", "session a", testing::login("a", "ana"), "expect a logged"},
                                      "unused", kProcessWait);
  EXPECT_EQ(run.status, std::optional<int>(0)) << run.out;
  server.signal(SIGTERM);
  // The error output is examined only after the server has ended, so the warning is looked for in
  // the output of the whole run.
  EXPECT_EQ(server.wait(kProcessWait), 0);
  const std::string file = (dir.path() / "config.json").string();
  EXPECT_NE(server.err().find("config - WARNING - The setting \"address\" in " + file +
                              " is read by nothing and is ignored; it should be a whole number but holds a text"),
            std::string::npos)
      << server.err();
  expect_no_internals(server.err());
}

}  // namespace
}  // namespace operator_mistakes_e2e_test
}  // namespace game_server
