// The real `server` relaying names and chat between two real `probe`
// sessions: a nickname at the bound reaches the other player, one letter
// more is refused, and chat reaches the others without the characters that
// would move or hide what their screen readers speak.
#include <gtest/gtest.h>

#include "game_server/contents/account.hpp"
#include "support/probe_script.hpp"
#include "support/process.hpp"
#include "tessal/utils/wire.hpp"
#include "tessal_core/src/net/frame.hpp"

namespace game_server {
namespace names_chat_e2e_test {
namespace {

using tessal::utils::Json;
using testing::Process;
using testing::ServerDir;

constexpr double kProcessWait = 30.0;

// A letter outside the Basic Multilingual Plane (MATHEMATICAL SCRIPT CAPITAL
// A): the longest escaping the wire gives a letter, two \uXXXX.
std::string letters(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += "\xF0\x9D\x92\x9C";
  return s;
}

TEST(NamesAndChat, NicknameBoundAndCleanRelays) {
  ServerDir dir("names-chat");
  const auto port = testing::free_udp_port();
  // A dedicated server (chat is off on an offline one) with its web API off.
  dir.write("config.json",
            tessal::utils::wire::dump(
                Json{{"port", port}, {"bind_address", "127.0.0.1"}, {"debug", false}, {"api_off", true}}));
  Process server(dir.exe(), {}, dir.path(), "server");
  const std::size_t bound = contents::account::kNicknameMaxLetters;
  const std::string longest = letters(bound);
  const std::string dirty = std::string("he\nl\rl\x07o") + '\0' + " \xE2\x80\xAEworld";
  const std::vector<std::string> script{
      "timeout 20",
      "session a",
      "session b",
      "session c",
      testing::login("a", longest),
      "expect a logged",
      testing::login("b", "bo"),
      "expect b logged",
      testing::send("a", Json{{"action", "safezone.join_safe_zone"}}),
      testing::send("b", Json{{"action", "safezone.join_safe_zone"}}),
      "expect b create_object " + tessal::utils::wire::dump(Json{{"object", "player"}, {"name", longest}}),
      "max_size b create_object " + std::to_string(tessal_core::net::kMaxPayloadSize),
      testing::login("c", letters(bound + 1)),
      "expect c announce " +
          tessal::utils::wire::dump(Json{
              {"announce", "Your player name is too long: at most " + std::to_string(bound) + " letters."}}),
      "expect c auth_failed",
      testing::send("a", Json{{"action", "com.message"}, {"channel", "general"}, {"message", dirty}}),
      "expect b message " + tessal::utils::wire::dump(Json{{"message", "hello world"}, {"who", longest}}),
      testing::send("a", Json{{"action", "com.private_message"}, {"who", "bo"}, {"message", dirty}}),
      "expect b private_message " +
          tessal::utils::wire::dump(Json{{"message", "hello world"}, {"sender", longest}}),
  };
  const auto run = testing::run_probe(dir, port, script, "names", kProcessWait * 2);
  EXPECT_EQ(run.status, std::optional<int>(0)) << run.out;
  server.signal(SIGTERM);
  EXPECT_EQ(server.wait(kProcessWait), 0) << server.err();
}

// With the web API off, on an offline server and on a dedicated one, the
// typed nickname is the player's name: a second session asking for a name
// that a live session holds, in other letters' case, is refused and may take
// another; the holder keeps its name and its character.
TEST(NamesAndChat, TwoSessionsNeverShareANameWithTheWebApiOff) {
  const std::string in_use = "That player name is already in use on this server.";
  for (const bool offline : {true, false}) {
    SCOPED_TRACE(offline ? "offline server" : "dedicated server, web API off");
    ServerDir dir(offline ? "one-name-offline" : "one-name-dedicated");
    const auto port = testing::free_udp_port();
    std::vector<std::string> arguments;
    if (offline) {
      arguments = {"--offline", "--port", std::to_string(port)};
    } else {
      dir.write("config.json", tessal::utils::wire::dump(Json{
                                   {"port", port}, {"bind_address", "127.0.0.1"}, {"debug", false}, {"api_off", true}}));
    }
    Process server(dir.exe(), arguments, dir.path(), "server");
    const std::vector<std::string> script{
        "timeout 20",
        "session a",
        "session b",
        testing::login("a", "Ann"),
        "expect a logged " + tessal::utils::wire::dump(Json{{"player_name", "Ann"}}),
        testing::login("b", "aNN"),
        "expect b announce " + tessal::utils::wire::dump(Json{{"announce", in_use}}),
        "expect b auth_failed " + tessal::utils::wire::dump(Json{{"reason", in_use}}),
        "expect_none b logged 1",
        testing::login("b", "Bo"),
        "expect b logged " + tessal::utils::wire::dump(Json{{"player_name", "Bo"}}),
        testing::send("a", Json{{"action", "safezone.join_safe_zone"}}),
        testing::send("b", Json{{"action", "safezone.join_safe_zone"}}),
        "expect b create_object " + tessal::utils::wire::dump(Json{{"object", "player"}, {"name", "Ann"}}),
        "expect a create_object " + tessal::utils::wire::dump(Json{{"object", "player"}, {"name", "Bo"}}),
    };
    const auto run = testing::run_probe(dir, port, script, "one-name", kProcessWait * 2);
    EXPECT_EQ(run.status, std::optional<int>(0)) << run.out;
    server.signal(SIGTERM);
    EXPECT_EQ(server.wait(kProcessWait), 0) << server.err();
  }
}

}  // namespace
}  // namespace names_chat_e2e_test
}  // namespace game_server
