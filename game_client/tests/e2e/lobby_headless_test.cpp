// Two players in the lobby end to end, on the real clock: a real online
// `server` on loopback resolving accounts through the server's web stand-in
// (HTTPS, a certificate this test makes), and two duskward-headless processes
// at once, each signed in through its own account stand-in and browser
// script, each with its own application directory (dialogs in English for
// Ann, in Spanish for Bob). The two scripts keep in step through trace files
// (`touch` / `wait file`) in the test's directory.
//
// Runs: private games (password, wrong and blank passwords, the host
// leaving, no public game open), the ranking split over several messages,
// profile names, an administrator's ban and a server that dies; and a public
// game created, joined and started into Velvet Reel for both.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <regex>
#include <thread>

#include "game_client/tests/e2e/render.hpp"
#include "game_client/tests/e2e/sound_log.hpp"
#include "game_client/tests/e2e/two_clients.hpp"

namespace {

namespace fs = std::filesystem;
using namespace headless_run;
using two_clients::kGamesMenu;
using two_clients::kIntoLobby;
using two_clients::kOpenLobbyMenu;
using two_clients::Player;
using tessal::utils::Json;

const Player kAnn{"Ann", 1, true, "en", {"Ann Player", "access-ann-51d0", "refresh-ann-77e1"}};
const Player kBob{"Bob", 2, false, "es", {"Bob Player", "access-bob-0c9b", "refresh-bob-3a42"}};

class LobbyHeadless : public two_clients::TwoClients {
 protected:
  LobbyHeadless() : TwoClients(kAnn, kBob, {"client-lobby", "srv-key-lobby", "lobby", true}) {}

  // The client's logs, every file of its logs folder.
  std::string client_logs(const Player& p) const {
    std::string text;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(app_of(p) / "logs", ec)) text += read(entry.path());
    return text;
  }

  std::string evidence(const std::string& tag) const {
    std::string out;
    for (const auto* p : {&kAnn, &kBob}) {
      out += "===== " + p->name + "\n" + diagnostics(work, tag + "-" + p->name, app_of(*p)) + "--- sounds.log (end)\n" +
             tail(read(app_of(*p) / "sounds.log")) + "--- client logs (end)\n" + tail(client_logs(*p));
    }
    return out + "===== server\n" + (dir ? tail(read_dir_logs()) : std::string()) +
           (server ? tail(server->out() + server->err()) : std::string());
  }
  std::string read_dir_logs() const {
    std::string text;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir->path() / "logs", ec)) text += read(entry.path());
    return text;
  }

  static std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
  }
};

std::string create_private(const std::string& typed) {
  return kGamesMenu +
         "key DOWN\n"
         "wait speech Create a private game\n"
         "key RETURN\n"
         "wait speech Choose a password for your private game\n"
         "type " + typed + "\n"
         "key RETURN\n";
}

std::string join_private(const std::string& typed) {
  return kGamesMenu +
         "key DOWN\n"
         "key DOWN\n"
         "key DOWN\n"
         "wait speech Join a private game\n"
         "key RETURN\n"
         "wait speech Type the password for the private game you want to join\n"
         "type " + typed + "\n"
         "key RETURN\n";
}

// The host's room: the last item leaves the game.
const std::string kHostLeaves =
    "wait frames 30\n"
    "key END\n"
    "wait speech Leave game\n"
    "key RETURN\n";

// Ranking lines with Cyrillic names, enough to pass the server's payload
// limit several times over: the server sends them in parts.
Json ranking_body() {
  Json list = Json::array();
  for (int i = 1; i <= 40; ++i) {
    list.push_back(Json{{"name", "Игрок Ночной Совы " + std::to_string(i)}, {"total_points", 5000 - i}});
  }
  return list;
}
std::string ranking_line(int i) { return "Игрок Ночной Совы " + std::to_string(i) + ": " + std::to_string(5000 - i); }

constexpr const char* kScriptedReason = "That name is already waiting for approval.";
constexpr const char* kBanText = "You've been banned in this game. You aren't welcome";
constexpr const char* kConnectionError = "Connection error. Try again later";

TEST_F(LobbyHeadless, PrivateGamesRankingNamesBanAndALostServer) {
  if (!fs::exists(game_server::testing::kServerExe)) GTEST_SKIP() << "no server program";
  web->script("ranking/", {200, tessal::utils::wire::dump(ranking_body()), 0, ""});
  web->script_for_token("user/name/change-request/", kBob.account.access_token,
                        {409, tessal::utils::wire::dump(Json{{"error", kScriptedReason}}), 0, ""});
  start_server();
  ASSERT_FALSE(HasFatalFailure());

  const std::string ann =
      kIntoLobby +
      // The ranking the server split: one menu, its lines exact; Escape
      // leaves it as "Go back" does.
      kOpenLobbyMenu +
      "key DOWN\n"
      "wait speech Ranking\n"
      "key RETURN\n"
      "wait speech Top players\n"
      "key HOME\n"
      "wait speech Top players\n"
      "key DOWN\n"
      "wait speech " + ranking_line(1) + "\n"
      "key END\n"
      "wait speech Go back\n"
      "key UP\n"
      "wait speech Hide menu\n"
      "key UP\n"
      "wait speech " + ranking_line(40) + "\n"
      "key ESCAPE\n"
      // Profile names: too short is refused here; a padded one goes trimmed.
      + kOpenLobbyMenu +
      "key DOWN\n"
      "key DOWN\n"
      "wait speech Change player profile name\n"
      "key RETURN\n"
      "wait speech Enter the new player profile name\n"
      "type ab\n"
      "key RETURN\n"
      "wait speech Player names must contain between 3 and 100 characters.\n" +
      kOpenLobbyMenu +
      "key DOWN\n"
      "key DOWN\n"
      "wait speech Change player profile name\n"
      "key RETURN\n"
      "wait speech Enter the new player profile name\n"
      "type \"  Grey Lantern  \"\n"
      "key RETURN\n"
      "wait speech Submitting your profile name change request...\n"
      "wait speech Your request to change your player profile name to Grey Lantern was submitted. An administrator "
      "must approve it before the name changes.\n"
      "touch " + flag("ann-ready") + "\n"
      "wait file " + flag("bob-ready") + "\n"
      // A private game with a spaced password; Bob joins; the host leaves.
      + create_private("night owl") +
      "touch " + flag("private-1") + "\n"
      "wait speech Bob Has joined this game\n" +
      kHostLeaves +
      "wait file " + flag("cancelled-1") + "\n"
      // A blank password (spaces only) works the same way.
      + create_private("\"   \"") +
      "touch " + flag("private-2") + "\n"
      "wait speech Bob Has joined this game\n" +
      kHostLeaves +
      "wait file " + flag("cancelled-2") + "\n"
      "touch " + flag("no-games") + "\n"
      "wait file " + flag("none-heard") + "\n"
      // An administrator's ban, typed in the chat.
      "wait frames 30\n"
      "key M\n"
      "wait speech Write your message here\n"
      "type /ban 2\n"
      "key RETURN\n"
      "wait file " + flag("banned") + "\n"
      "touch " + flag("kill") + "\n"
      // The session notices the dead server within its 25 s of silence.
      "cap 4000\n"
      "wait speech " + kConnectionError + "\n"
      "wait scene MainMenu\n"
      "quit\n";

  const std::string bob =
      kIntoLobby +
      // A reason the service gives is spoken as it came.
      kOpenLobbyMenu +
      "key DOWN\n"
      "key DOWN\n"
      "wait speech Change player profile name\n"
      "key RETURN\n"
      "wait speech Enter the new player profile name\n"
      "type Bright Comet\n"
      "key RETURN\n"
      "wait speech Submitting your profile name change request...\n"
      "wait speech " + std::string(kScriptedReason) + "\n"
      "touch " + flag("bob-ready") + "\n"
      "cap 6000\n"
      "wait file " + flag("private-1") + "\n"
      "cap 3000\n"
      // A wrong password finds nothing; the right one joins.
      + join_private("night cat") +
      "wait speech This game is unavailable, either it has been cancelled or started\n" + join_private("night owl") +
      "wait speech Bob Has joined this game\n"
      "wait speech Ann has left the game\n"
      "wait speech The host has cancelled this game.\n"
      "touch " + flag("cancelled-1") + "\n"
      "wait file " + flag("private-2") + "\n" + join_private("\"   \"") +
      "wait speech Bob Has joined this game\n"
      "wait speech Ann has left the game\n"
      "wait speech The host has cancelled this game.\n"
      "touch " + flag("cancelled-2") + "\n"
      "wait file " + flag("no-games") + "\n"
      // No public game is open.
      + kGamesMenu +
      "key DOWN\n"
      "key DOWN\n"
      "wait speech Join a public game\n"
      "key RETURN\n"
      "wait speech There are no available games.\n"
      "touch " + flag("none-heard") + "\n"
      "wait speech " + kBanText + "\n"
      "wait scene MainMenu\n"
      // Long enough for a second, wrong report to be spoken.
      "wait frames 120\n"
      "touch " + flag("banned") + "\n"
      "quit\n";

  std::thread killer([&] {
    // Bounded: the scripts' caps end the runs long before.
    for (int i = 0; i < 6000 && !fs::exists(flag("kill")); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (fs::exists(flag("kill"))) server->signal(SIGKILL);
  });
  const auto [ann_status, bob_status] = run_both("private", ann, bob);
  // A run that failed before the kill leaves the killer waiting: let it go.
  std::ofstream(flag("kill")).flush();
  killer.join();
  EXPECT_EQ(ann_status, 0) << evidence("private");
  EXPECT_EQ(bob_status, 0) << evidence("private");

  const std::string ann_speech = read(app_of(kAnn) / "speech.log");
  const std::string bob_speech = read(app_of(kBob) / "speech.log");
  // One ranking menu from all its parts: its title spoken once when it
  // opened and once more on Home (a menu rebuilt per part would say it again
  // for each part).
  EXPECT_EQ(count(ann_speech, "Top players\n"), 2u) << ann_speech;
  // Too short: nothing sent. The padded name went trimmed, once.
  std::vector<std::string> names;
  for (const auto& r : web->requests_to("user/name/change-request/")) {
    names.push_back(tessal::utils::wire::parse(r.body).value("name", Json("")).get<std::string>());
  }
  // (The two clients ask in either order.)
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Bright Comet", "Grey Lantern"}));
  // The ban ended Bob's session with its own text only.
  EXPECT_EQ(count(bob_speech, kBanText), 1u) << bob_speech;
  EXPECT_EQ(bob_speech.find(kConnectionError), std::string::npos) << bob_speech;
  EXPECT_EQ(count(ann_speech, kConnectionError), 1u) << ann_speech;
  // No password anywhere: transcripts (stars only), sound and input logs,
  // the clients' logs, the harness's.
  for (const auto* p : {&kAnn, &kBob}) {
    const fs::path app = app_of(*p);
    for (const auto& text : {read(app / "speech.log"), read(app / "sounds.log"), read(app / "input.log"),
                             read(app / "harness.log"), client_logs(*p)}) {
      EXPECT_EQ(text.find("night owl"), std::string::npos) << p->name;
      EXPECT_EQ(text.find("night cat"), std::string::npos) << p->name;
      EXPECT_EQ(text.find("owl"), std::string::npos) << p->name;
    }
  }
  EXPECT_NE(ann_speech.find("*\n"), std::string::npos) << "a password field echoes stars";
}

// A lobby step rings about 6 frames; nothing else may start within 7 of it
// for the render to say it was heard, rising over the frames before by this.
// A cue rings about 8 frames; nothing else may start within 10 of it for the
// render to judge it, and it rises this much over the frames before. The
// chat cue's lower tone (Hz).
constexpr std::uint64_t kCueClear = 10;
constexpr std::size_t kCueBlocks = 8;
constexpr double kCueRise = 2.0;
constexpr double kChatTone = 1046.0;
// What Bob writes to his team in the match.
constexpr const char* kTeamMessage = "Behind you";
constexpr std::uint64_t kLobbyStepClear = 7;
constexpr std::size_t kLobbyStepBlocks = 6;
constexpr double kLobbyStepRise = 1.5;
constexpr double kLobbyStepBandHz = 700.0;
constexpr double kLobbyStepBandPerTakeHz = 180.0;

// Health no round-1 zombie takes away in a run, set by an administrator's
// chat command once the player's match record is there.
constexpr const char* kSturdyHealth = "100000";
const std::string kSturdySpoken = std::string("Server: Your health has been set to ") + kSturdyHealth;
std::string sturdy(const std::string& who) {
  return "wait player\n"
         "key M\n"
         "wait speech Write your message here\n"
         "type /life " + std::string(kSturdyHealth) + " " + who + "\n"
         "key RETURN\n";
}

TEST_F(LobbyHeadless, APublicGameIsJoinedAndStartsVelvetReelForBoth) {
  if (!fs::exists(game_server::testing::kServerExe)) GTEST_SKIP() << "no server program";
  start_server();
  ASSERT_FALSE(HasFatalFailure());

  // Both: the start, the loading, Velvet Reel with its loops, round 1.
  const std::string into_match =
      "cap 6000\n"
      "wait speech Loading resources, please wait...\n"
      "wait scene VelvetReel\n"
      "wait sound zombie_teather\n"
      "wait sound zombie_music\n"
      "wait sound round_start\n"
      // The characters' first-round lines come with the round's start.
      "wait frames 30\n";
  const std::string ann = kIntoLobby + kGamesMenu +
                          "key RETURN\n"
                          "touch " + flag("public") + "\n"
                          "wait speech Bob Has joined this game\n"
                          "wait frames 30\n"
                          "key END\n"
                          "wait speech Leave game\n"
                          "key UP\n"
                          "wait speech Start game\n"
                          "key RETURN\n" +
                          into_match +
                          // Ann, an administrator, makes both sturdy first: on a
                          // loaded machine round 1's zombies would otherwise
                          // down both before the message is written.
                          sturdy("Ann") + "wait speech " + kSturdySpoken + "\n" + sturdy("Bob") +
                          "touch " + flag("ann-in-match") + "\n" +
                          // A teammate's message is heard, and so is his leaving.
                          "wait sound chat\n"
                          "touch " + flag("ann-heard-chat") + "\n"
                          "wait sound disconnect\n"
                          "touch " + flag("ann-done") + "\n"
                          "quit\n";
  const std::string bob = kIntoLobby + "cap 6000\nwait file " + flag("public") + "\ncap 3000\n" + kGamesMenu +
                          "key DOWN\n"
                          "key DOWN\n"
                          "wait speech Join a public game\n"
                          "key RETURN\n"
                          "wait speech Velvet reel with Ann\n"
                          "key HOME\n"
                          "wait speech Velvet reel with Ann\n"
                          "key RETURN\n"
                          "wait speech Bob Has joined this game\n" +
                          into_match + "wait file " + flag("ann-in-match") + "\n" +
                          "wait speech " + kSturdySpoken + "\n"
                          "key M\n"
                          "wait speech Write your message here\n"
                          "type " + kTeamMessage + "\n"
                          "key RETURN\n"
                          "wait file " + flag("ann-heard-chat") + "\n"
                          "touch " + flag("bob-done") + "\n"
                          "quit\n";
  const auto [ann_status, bob_status] = run_both("public", ann, bob);
  ASSERT_EQ(ann_status, 0) << evidence("public");
  ASSERT_EQ(bob_status, 0) << evidence("public");

  for (const auto* p : {&kAnn, &kBob}) {
    SCOPED_TRACE(p->name);
    const std::string logs = client_logs(*p);
    // Each loads the dialog packs of its own language.
    for (const auto& pack :
         std::vector<std::string>{"common.zip.enc", "map_vrl_" + p->dialogs + ".zip.enc", "map_vrl_common.zip.enc"}) {
      EXPECT_NE(logs.find("sounds from " + pack), std::string::npos) << pack << "\n" << tail(logs);
    }
    const std::string other = p->dialogs == "en" ? "es" : "en";
    EXPECT_EQ(logs.find("sounds from map_vrl_" + other + ".zip.enc"), std::string::npos);
    // The match's loops play looping; round 1 plays a character's opening
    // line in the player's dialog language.
    const auto sounds = lines(app_of(*p) / "sounds.log");
    bool teather = false, music = false, level_start = false;
    const std::regex line("^[0-9]+\tplay\t[0-9]+\t" + p->dialogs +
                          "_vrl_(halvorsen|brodie|kenji|yevgen)_level_start[1-5]\t.*");
    for (const auto& s : sounds) {
      const bool looping_play = s.find("\tplay\t") != std::string::npos && s.find("\ttrue\t") != std::string::npos;
      teather = teather || (looping_play && s.find("\tzombie_teather\t") != std::string::npos);
      music = music || (looping_play && s.find("\tzombie_music\t") != std::string::npos);
      level_start = level_start || std::regex_match(s, line);
    }
    EXPECT_TRUE(teather && music) << tail(read(app_of(*p) / "sounds.log"));
    EXPECT_TRUE(level_start) << tail(read(app_of(*p) / "sounds.log"));
    // The lobby's floor on this first visit: the walk to the menu spot steps
    // on its water, from the pack loaded before the lobby, and is heard.
    const auto rows = sound_log::read(app_of(*p) / "sounds.log");
    const auto steps = sound_log::plays(rows, "water_step[1-4]");
    ASSERT_FALSE(steps.empty()) << tail(read(app_of(*p) / "sounds.log"));
    const auto render = render::Render::read(app_of(*p) / "sound.wav");
    bool heard = false;
    std::string judged;
    for (const auto& step : steps) {
      EXPECT_NE(step.channel, 0u) << step.name << " refused: not in a loaded pack";
      // The turn's slide starts with a step that changes direction; it lies
      // below the step's band, so it is let be.
      if (!render::clear_of_other_starts(rows, step, kLobbyStepClear, kLobbyStepClear, "slide")) {
        judged += step.name + " at frame " + std::to_string(step.frame) + ": overlapped\n";
        continue;
      }
      // Each take splashes around its own band: 700 Hz + 180 Hz a take.
      const int take = std::stoi(step.name.substr(std::string("water_step").size()));
      const auto out = render::stands_out(render, step.frame, kLobbyStepBlocks, kLobbyStepRise,
                                          render::Measure::at_tone(kLobbyStepBandHz + kLobbyStepBandPerTakeHz * take));
      judged += step.name + " at frame " + std::to_string(step.frame) + ": " + out.message() + "\n";
      heard = heard || out;
    }
    EXPECT_TRUE(heard) << "no lobby step stood out of the render\n" << judged;
  }
  {
    SCOPED_TRACE("Ann hears her teammate write, then leave");
    const auto rows = sound_log::read(app_of(kAnn) / "sounds.log");
    const auto chats = sound_log::plays(rows, "chat");
    const auto left = sound_log::plays(rows, "disconnect");
    ASSERT_FALSE(chats.empty()) << tail(read(app_of(kAnn) / "sounds.log"));
    ASSERT_FALSE(left.empty()) << tail(read(app_of(kAnn) / "sounds.log"));
    EXPECT_NE(chats[0].channel, 0u);
    EXPECT_NE(left[0].channel, 0u);
    EXPECT_GT(left[0].frame, chats[0].frame);
    EXPECT_NE(read(app_of(kAnn) / "speech.log").find(kTeamMessage), std::string::npos);
    const auto render = render::Render::read(app_of(kAnn) / "sound.wav");
    if (render::clear_of_other_starts(rows, chats[0], kCueClear, kCueClear, "$^")) {
      EXPECT_TRUE(render::stands_out(render, chats[0].frame, kCueBlocks, kCueRise, render::Measure::at_tone(kChatTone)));
    }
    if (render::clear_of_other_starts(rows, left[0], kCueClear, kCueClear, "$^")) {
      EXPECT_TRUE(render::stands_out(render, left[0].frame, kCueBlocks, kCueRise, render::Measure::level()));
    }
  }
}

}  // namespace
