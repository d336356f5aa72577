// The real `server` program, each in a directory of its own, driven by the
// real `probe` over loopback UDP.
#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "support/process.hpp"
#include "tessal/utils/wire.hpp"
#include "tessal_core/src/net/frame.hpp"
#include "tessal_core/src/net/native_client.hpp"

namespace game_server {
namespace e2e_test {
namespace {

using tessal::utils::Json;
using testing::Process;
using testing::ServerDir;

// Longest a program may take to start, answer or stop under a loaded
// sanitizer build.
constexpr double kProcessWait = 30.0;

// Builds the login as wire text that a script can carry on one "send" line. The language travels
// in "channel", and the script later expects command errors in that language. Every caller shares
// the same uuid and serial number, so players in a test differ by nickname and language. A stale
// version such as "1.0.0" is expected to bring update_client instead of logged.
std::string login(const std::string& nickname, const std::string& language,
                  const std::string& version = "2026.9.25") {
  return tessal::utils::wire::dump(Json{{"action", "account.login"},
                                        {"nickname", nickname},
                                        {"token", ""},
                                        {"version", version},
                                        {"uuid", "offline-player"},
                                        {"serial_number", "offline-player"},
                                        {"channel", language}});
}

// What a finished probe leaves behind: its exit status, or -1 when it did not end in time, and its
// captured output.
struct ProbeRun {
  int status;
  std::string out;
};

// Writes the script to a file named after the tag, runs the probe on it and blocks until it ends.
// A test that must act while the probe is still running, as Shutdown does, has to start its own
// Process instead.
ProbeRun run_probe(const ServerDir& dir, std::uint16_t port, const std::vector<std::string>& script,
                   const std::string& tag) {
  // The stream is a temporary, so it is flushed and closed at the end of this statement. The probe
  // started next therefore finds the whole script on disk.
  std::ofstream(dir.path() / (tag + ".script")) << [&] {
    std::string s;
    for (const auto& l : script) s += l + "\n";
    return s;
  }();
  Process probe(testing::kProbeExe,
                {"--port", std::to_string(port), (dir.path() / (tag + ".script")).string()}, dir.path(), tag);
  // An empty result means the probe was still running after 60 seconds. It becomes -1, so a
  // caller's check for status 0 fails on a hang as well.
  const auto status = probe.wait(kProcessWait * 2);
  return {status ? *status : -1, probe.out()};
}

// Counts occurrences, overlapping ones included, because each search resumes one byte after the
// last hit: "aa" in "aaa" is found at 0 and 1 and gives 2.
std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(EndToEnd, ProbeAgainstAnOfflineServer) {
  ServerDir dir("probe");
  const auto port = testing::free_udp_port();
  Process server(dir.exe(), {"--offline", "--port", std::to_string(port)}, dir.path(), "server");

  // The longest change_announce that still fits one datagram, in Cyrillic.
  Json change{{"action", "change_announce"}, {"values", Json::array({""})}};
  // Grows the text by one whole character until the dumped message, not just the text, passes the
  // payload limit. The length is thus right however dump writes Cyrillic, and no character is cut
  // in half.
  std::string motd;
  for (;;) {
    change["values"][0] = motd + "Щ";
    if (tessal::utils::wire::dump(change).size() > tessal_core::net::kMaxPayloadSize) break;
    motd += "Щ";
  }
  // The loop leaves the message holding the text that was one character too long, so the last one
  // that fitted is put back.
  change["values"][0] = motd;

  // The steps depend on their order. The refused login comes first, and the same session then logs
  // in with the current version. Three spellings of the announce request must give the same
  // welcome text, so they run before change_announce replaces it. The four bad actions must bring
  // en no announce, which is checked before the next request that does bring one. Only en sends
  // restart, yet es must hear it too, and there "show" is the string "0" rather than the number.
  const std::vector<std::string> script{
      "timeout 20",
      "session en",
      "session es",
      "session ru",
      "send en " + login("ana", "english", "1.0.0"),
      "expect en update_client",
      "send en " + login("ana", "english"),
      R"(expect en logged {"logged": true, "is_admin": true, "player_name": "ana"})",
      "send es " + login("bea", "spanish"),
      "expect es logged",
      "send ru " + login("вера", "russian"),
      "expect ru logged",
      R"(send en {"action": "announce"})",
      R"(expect en announce {"announce": "Welcome to Duskward!", "show": 0})",
      R"(send en {"action": "command", "command": "announce", "values": []})",
      R"(expect en announce {"announce": "Welcome to Duskward!", "show": 0})",
      R"(send en {"action": "announce.x.y"})",
      R"(expect en announce {"announce": "Welcome to Duskward!", "show": 0})",
      R"(send en {"action": "foo"})",
      R"(send en {"action": "foo.bar"})",
      R"(send en {"action": "commands.cmd_ban", "values": ["bea"]})",
      R"(send en {"action": "account.create_player"})",
      "expect_none en announce 1",
      R"(send en {"action": "command", "command": "foo", "values": []})",
      R"(expect en announce {"announce": "Invalid command"})",
      R"(send es {"action": "command", "command": "foo", "values": []})",
      R"(expect es announce {"announce": "Comando no válido"})",
      R"(send ru {"action": "command", "command": "foo", "values": []})",
      R"(expect ru announce {"announce": "Недопустимая команда"})",
      "send en " + tessal::utils::wire::dump(change),
      R"(expect en announce {"show": 0})",
      R"(expect en announce {"show": 0})",
      R"(send ru {"action": "announce"})",
      R"(expect ru announce {"show": 0})",
      R"(send en {"action": "restart"})",
      R"(expect en announce {"announce": "The server has been restarted.", "show": "0"})",
      R"(expect es announce {"announce": "The server has been restarted.", "show": "0"})",
      "raw en {}",
      "wait 0.5",
      R"(send en {"action": "announce"})",
      R"(expect en announce {"show": 0})",
  };
  const auto run = run_probe(dir, port, script, "probe");
  EXPECT_EQ(run.status, 0) << run.out;
  // Every message is printed with its session and channel.
  EXPECT_NE(
      run.out.find(R"(en ch0 {"action": "logged", "logged": true, "is_admin": true, "player_name": "ana"})"),
      std::string::npos)
      << run.out;
  // The long message of the day came back in pieces that joined are whole.
  std::string joined;
  // Limited to the ru session, since en receives the new text as well and would double it. The
  // numeric 0 leaves out the restart notice, whose "show" is a string. A further script step that
  // gives ru another announce with "show": 0 would add its text to the joined result and break the
  // comparison.
  std::regex piece(R"(ru ch0 (\{"action": "announce", "announce": "[^"]*", "show": 0\}))");
  for (auto it = std::sregex_iterator(run.out.begin(), run.out.end(), piece); it != std::sregex_iterator();
       ++it) {
    // Group 1 is the JSON without the "ru ch0 " prefix, so the size checked below is that of the
    // message alone.
    const Json m = tessal::utils::wire::parse((*it)[1].str());
    EXPECT_LE((*it)[1].str().size(), tessal_core::net::kMaxPayloadSize);
    joined += m["announce"].get<std::string>();
  }
  // Exact equality also catches a piece that is lost, repeated or out of order.
  EXPECT_EQ(joined, motd);

  // The log is read only after the server has exited, so entries written while stopping are
  // included. A wait that runs out yields no value, which does not equal 0 and fails the check.
  server.signal(SIGTERM);
  EXPECT_EQ(server.wait(kProcessWait), 0);
  const std::string errors = dir.log("error.log");
  EXPECT_NE(errors.find(R"(duskward-server - ERROR - invalid function: {"action": "foo"} - )"),
            std::string::npos)
      << errors;
  // A known module with an unknown function gets its own message, unlike the plain unknown action
  // above.
  EXPECT_NE(
      errors.find("duskward-server - ERROR - The function cmd_ban does not exists in module commands - "),
      std::string::npos);
  EXPECT_NE(errors.find(
                "duskward-server - ERROR - The function create_player does not exists in module account - "),
            std::string::npos);
  // A dotted action whose module is unknown leaves no trace in the error log, while the undotted
  // "foo" does.
  EXPECT_EQ(errors.find("foo.bar"), std::string::npos);
  // With the count of one below, this pins the only disconnection of the whole run on ana.
  EXPECT_NE(errors.find("Disconnecting player ana due to the following error"), std::string::npos);
  EXPECT_EQ(count(errors, "Disconnecting player"), 1u);  // the long announce disconnected nobody
}

// The parameter is the number of the signal sent to the server.
class Shutdown : public ::testing::TestWithParam<int> {};

TEST_P(Shutdown, EveryClientHearsItAndTheServerExitsCleanly) {
  ServerDir dir("shutdown");
  const auto port = testing::free_udp_port();
  Process server(dir.exe(), {"--offline", "--port", std::to_string(port)}, dir.path(), "server");
  const std::string script_path = (dir.path() / "probe.script").string();
  std::ofstream(script_path) << "timeout 30\nsession a\nsession b\n"
                             << "send a " << login("ana", "english") << "\nexpect a logged\n"
                             << "send b " << login("bo", "english") << "\nexpect b logged\n"
                             << "expect a server_shutdown {\"message\": \"Server is shutting down\"}\n"
                             << "expect b server_shutdown {\"message\": \"Server is shutting down\"}\n";
  // Started directly rather than through run_probe, because the signal has to arrive while both
  // sessions are waiting for server_shutdown.
  Process probe(testing::kProbeExe, {"--port", std::to_string(port), script_path}, dir.path(), "probe");
  auto& clock = tessal_core::system_clock();
  const double until = clock.monotonic() + kProcessWait;
  // Polls until both sessions have printed their login. The pattern starts after the session name
  // so that it matches a and b alike. A signal sent earlier could find a client that is not yet
  // logged in.
  while (count(probe.out(), "ch0 {\"action\": \"logged\"") < 2 && clock.monotonic() < until)
    clock.sleep_for(0.02);
  // The loop also ends at its deadline, so this stops the test before the signal when a login is
  // missing.
  ASSERT_EQ(count(probe.out(), "ch0 {\"action\": \"logged\""), 2u) << probe.out();
  server.signal(GetParam());
  EXPECT_EQ(server.wait(kProcessWait), 0) << server.err();
  EXPECT_EQ(probe.wait(kProcessWait), 0) << probe.out();
  // Exactly two: one notice for each client, with no repeats.
  EXPECT_EQ(count(probe.out(), "\"action\": \"server_shutdown\""), 2u);
}

// The console's interrupt, a termination, the terminal's hang-up and the
// quit key all end a server the same orderly way.
INSTANTIATE_TEST_SUITE_P(Signals, Shutdown, ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT),
                         [](const auto& info) { return "SIG" + std::string(sigabbrev_np(info.param)); });

// Each block has its own directory and processes, which are destroyed at its closing brace. A
// failed ASSERT leaves the whole test, so the blocks after it do not run.
TEST(EndToEnd, StartsThatMustFail) {
  // A second copy started in the folder of a running one (debug off): the
  // port is taken, one line on standard error naming the setting and its
  // file (no crash report), exit 3, and the running server's logs byte for
  // byte as they were.
  {
    ServerDir dir("second-start");
    const auto port = testing::free_udp_port();
    // Both copies start without arguments and read this one file, which is what makes them compete
    // for the same port.
    dir.write("config.json",
              tessal::utils::wire::dump(
                  Json{{"port", port}, {"bind_address", "127.0.0.1"}, {"debug", false}, {"api_off", true}}));
    Process first(dir.exe(), {}, dir.path(), "first");
    // Something in the running one's error.log: an unknown action.
    tessal_core::net::NativeClient client;
    client.connect("127.0.0.1", port);
    client.send(R"({"action": "foo"})", 0, true);
    auto& clock = tessal_core::system_clock();
    const double until = clock.monotonic() + kProcessWait;
    // The entry shows that the first server holds the port and is handling messages. Without this
    // wait the two copies could race for the port and the wrong one might be refused. It also
    // makes sure there is log content to compare.
    while (dir.log("error.log").find("invalid function") == std::string::npos && clock.monotonic() < until)
      clock.sleep_for(0.02);
    ASSERT_NE(dir.log("error.log").find("invalid function"), std::string::npos) << first.err();
    // Maps each file name to its full contents, so the comparison notices added bytes as well as
    // new or missing files, whatever order the directory is listed in.
    const auto logs_now = [&] {
      std::map<std::string, std::string> files;
      for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "logs"))
        files[entry.path().filename().string()] = testing::read_file(entry.path());
      return files;
    };
    const auto before = logs_now();

    Process second(dir.exe(), {}, dir.path(), "second");
    const auto status = second.wait(kProcessWait);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 3);
    EXPECT_EQ(count(second.err(), " - CRITICAL - "), 0u) << second.err();
    EXPECT_NE(second.err().find("Refusing to start: cannot listen on 127.0.0.1:" + std::to_string(port) +
                                ", which the setting \"port\" in " + (dir.path() / "config.json").string() +
                                " names: another program is using that port\n"),
              std::string::npos)
        << second.err();
    // Compared before the first server is told to stop, as stopping may itself add to the logs.
    EXPECT_EQ(logs_now(), before);
    EXPECT_TRUE(first.running());
    first.signal(SIGTERM);
    EXPECT_EQ(first.wait(kProcessWait), 0);
  }
  // Debug mode on an address others can reach is refused.
  {
    ServerDir dir("debug-open");
    // No bind_address is given, so the default applies, and that is expected to count as reachable
    // by others. The block above names 127.0.0.1.
    dir.write("config.json", tessal::utils::wire::dump(Json{
                                 {"port", testing::free_udp_port()}, {"debug", true}, {"api_off", true}}));
    Process server(dir.exe(), {}, dir.path(), "server");
    const auto status = server.wait(kProcessWait);
    ASSERT_TRUE(status);
    EXPECT_NE(*status, 0);
    EXPECT_NE(server.err().find("allowed only on a loopback address"), std::string::npos) << server.err();
  }
  // An offline port below 1024.
  {
    ServerDir dir("low-port");
    // 1023 is the highest port below the permitted range, so it tests the exact boundary.
    Process server(dir.exe(), {"--offline", "--port", "1023"}, dir.path(), "server");
    const auto status = server.wait(kProcessWait);
    ASSERT_TRUE(status);
    EXPECT_NE(*status, 0);
    EXPECT_NE(server.err().find("--port must be between 1024 and 65535"), std::string::npos) << server.err();
  }
}

TEST(EndToEnd, InteractiveConfiguration) {
  // Eight empty answers: the prompts in order, the defaults written 0600.
  {
    ServerDir dir("eight-answers");
    Process server(dir.exe(), {}, dir.path(), "server");
    // One newline for each question. The input stays open afterwards, unlike in the blocks below.
    server.write_stdin(std::string(8, '\n'));
    auto& clock = tessal_core::system_clock();
    const double until = clock.monotonic() + kProcessWait;
    while (!std::filesystem::exists(dir.path() / "config.json") && clock.monotonic() < until)
      clock.sleep_for(0.02);
    // The file may exist before its contents are complete, so it is read only once the server has
    // ended. The exit status is not checked here.
    server.signal(SIGTERM);
    server.wait(kProcessWait);
    ASSERT_TRUE(std::filesystem::exists(dir.path() / "config.json")) << server.out() << server.err();
    // The mask keeps just the nine permission bits; read and write for the owner make 0600.
    EXPECT_EQ(std::filesystem::status(dir.path() / "config.json").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const Json record = tessal::utils::wire::parse(testing::read_file(dir.path() / "config.json"));
    std::vector<std::string> keys;
    for (const auto& [k, v] : record.items()) keys.push_back(k);
    // Order counts too: the list is not alphabetical, so it matches only if the keys keep the
    // order they have in the file.
    EXPECT_EQ(keys,
              (std::vector<std::string>{"address", "sleep_time", "zombie_mode", "performance_debug",
                                        "server_name", "server_description", "server_address", "port",
                                        "debug", "beta", "api_off", "api_url", "api_server", "api_token"}));
    const std::string out = server.out();
    std::size_t at = 0;
    for (const char* prompt :
         {"Creating config.json because it does not exist...", "Server name.", "Server description.",
          "Server address.", "Listen in port [4200]: ", "Enable beta server?",
          "Disable Duskward's API Server?", "Enable debug information?", "API Token: "}) {
      // Each search starts where the previous prompt was found, so a prompt printed too early is
      // missed and fails the test. The first entry is a notice; the eight questions follow it.
      const auto found = out.find(prompt, at);
      ASSERT_NE(found, std::string::npos) << prompt << "\n" << out;
      at = found;
    }
  }
  // A broken file brings the questions again; when they cannot be answered
  // (a service without a console) the file stays where it was, so the next
  // start says again what is wrong instead of finding no file at all.
  {
    ServerDir dir("broken-file");
    dir.write("config.json", "{ this is not json");
    Process server(dir.exe(), {}, dir.path(), "server");
    // With nothing written beforehand, the very first question meets the end of input.
    server.close_stdin();
    const auto status = server.wait(kProcessWait);
    ASSERT_TRUE(status);
    EXPECT_NE(*status, 0);
    EXPECT_NE(server.out().find("Error: config.json is corrupted. Creating a new one..."), std::string::npos);
    EXPECT_NE(server.out().find("Server name."), std::string::npos);
    EXPECT_EQ(testing::read_file(dir.path() / "config.json"), "{ this is not json");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "config.json.corrupt"));
  }
  // End of input: a clear error, nothing written.
  {
    ServerDir dir("end-of-input");
    Process server(dir.exe(), {}, dir.path(), "server");
    // Answers the first question only, so input ends partway through. The answer already given
    // must not lead to a partly filled config.json.
    server.write_stdin("my server\n");
    server.close_stdin();
    const auto status = server.wait(kProcessWait);
    ASSERT_TRUE(status);
    EXPECT_NE(*status, 0);
    EXPECT_NE(server.err().find("End of input"), std::string::npos) << server.err();
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "config.json"));
  }
}

}  // namespace
}  // namespace e2e_test
}  // namespace game_server
