// The real `server` (a dedicated one, web accounts off, names as typed)
// against real `probe` sessions: beside a live watcher and a live companion
// bot, names a listener would hear as theirs, or as nothing, are refused in
// words; a name with silent letters is taken cleaned; the bot's name is free
// again once the bot has gone.
#include <gtest/gtest.h>

#include "support/probe_script.hpp"
#include "support/process.hpp"
#include "tessal/utils/wire.hpp"

namespace game_server {
namespace names_held_e2e_test {
namespace {

using tessal::utils::Json;
using testing::command;
using testing::login;
using testing::Process;
using testing::send;
using testing::ServerDir;

constexpr double kProcessWait = 30.0;

constexpr const char* kInUse = "That player name is already in use on this server.";
constexpr const char* kSilent = "Your player name needs at least one letter or number.";
// U+3164 HANGUL FILLER, a letter no one hears; U+034F COMBINING GRAPHEME
// JOINER, a mark that shows and says nothing.
const std::string kFiller = "\xE3\x85\xA4";
const std::string kJoiner = "\xCD\x8F";

// The lines of a login by `who` as `name` that is refused with `reason`.
void refused(std::vector<std::string>& script, const std::string& who, const std::string& name,
             const std::string& reason) {
  script.push_back(login(who, name));
  script.push_back("expect " + who + " announce " + tessal::utils::wire::dump(Json{{"announce", reason}}));
  script.push_back("expect " + who + " auth_failed " + tessal::utils::wire::dump(Json{{"reason", reason}}));
}

TEST(NamesHeldEndToEnd, TwinsOfALivePlayerOrBotAndSilentNamesAreRefusedInWords) {
  ServerDir dir("names-held");
  const auto port = testing::free_udp_port();
  dir.write("config.json",
            tessal::utils::wire::dump(
                Json{{"port", port}, {"bind_address", "127.0.0.1"}, {"debug", false}, {"api_off", true}}));
  Process server(dir.exe(), {}, dir.path(), "server");
  std::vector<std::string> s{
      "timeout 20",
      "session w",
      "session t",
      "session h",
      "session m",
      "session z",
      login("w", "the watcher"),
      "expect w logged " + tessal::utils::wire::dump(Json{{"player_name", "the watcher"}}),
  };
  for (const std::string& twin : std::vector<std::string>{"the watcher ", "  the watcher", "the  watcher", "the" + kFiller + " watcher",
                                  "the watcher" + kJoiner,
                                  // full-width letters and an ideographic space
                                  std::string("\xEF\xBD\x94\xEF\xBD\x88\xEF\xBD\x85\xE3\x80\x80\xEF\xBD\x97\xEF\xBD"
                                              "\x81\xEF\xBD\x94\xEF\xBD\x83\xEF\xBD\x88\xEF\xBD\x85\xEF\xBD\x92")})
    refused(s, "t", twin, kInUse);
  for (const std::string& silent : std::vector<std::string>{kFiller, kFiller + kFiller + kFiller, kJoiner + " " + kJoiner})
    refused(s, "t", silent, kSilent);
  const std::vector<std::string> rest{
      // Silent letters inside a name are dropped: the player goes by the rest.
      login("t", "bo" + kFiller + "b"),
      "expect t logged " + tessal::utils::wire::dump(Json{{"player_name", "bob"}}),
      // A waiting match with a bot that a player who is not the host made.
      login("h", "host"),
      "expect h logged",
      login("m", "maker"),
      "expect m logged",
      send("h", Json{{"action", "safezone.join_safe_zone"}}),
      send("m", Json{{"action", "safezone.join_safe_zone"}}),
      // The lobby's welcome, taken here so the capture below finds the bot's
      // arrival, whenever the welcome comes.
      R"(expect h announce {"announce": "Welcome to Duskward!"})",
      command("h", "new_game", Json::array({"reel"})),
      "expect h player_connected",
      send("m", Json{{"action", "safezone.connect_to_private_map"}, {"password", "reel"}}),
      "expect m map_connected",
      "wait 0.5",
      "forget h",
      command("m", "addmate", Json::array({"50"})),
      // The bot is its character's name with " (AI)": the arrival names the
      // character first (a capture of a "create_object" could take a
      // player's, which may come late).
      "capture_word h CHARACTER announce announce 1",
      R"X(expect h create_object {"name": "${CHARACTER} (AI)"})X",
  };
  s.insert(s.end(), rest.begin(), rest.end());
  refused(s, "z", "${CHARACTER} (AI)", kInUse);
  refused(s, "z", " ${CHARACTER}  (AI) ", kInUse);
  const std::vector<std::string> after{
      // The host leaves the waiting match: it dissolves, and the bot with it.
      send("h", Json{{"action", "safezone.leave_game"}}),
      "expect m change_host",
      login("z", "${CHARACTER} (AI)"),
      R"X(expect z logged {"player_name": "${CHARACTER} (AI)"})X",
  };
  s.insert(s.end(), after.begin(), after.end());
  const auto run = testing::run_probe(dir, port, s, "names-held", kProcessWait * 2);
  EXPECT_EQ(run.status, std::optional<int>(0)) << run.out;
  server.signal(SIGTERM);
  EXPECT_EQ(server.wait(kProcessWait), 0) << server.err();
}

}  // namespace
}  // namespace names_held_e2e_test
}  // namespace game_server
