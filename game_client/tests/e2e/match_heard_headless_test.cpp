// What a player hears in an offline match that the packs once lacked, on the
// real clock: duskward-headless beside the real `server --offline` child it
// starts, a probe signed in to that child as an administrator (an offline
// server makes every player one).
//
// A door asked for without the points is refused aloud ("deny", heard in the
// render at its buzz); with the points the probe then gives, the door opens
// and the walk goes on through it: the foyer's steps were concrete, Screen
// One's are carpet, and the two are different sounds in the render too.
//
// A new player who picks Spanish or Russian on the first start and then the
// same language for the player dialogs in the settings hears the round's
// start, a down and a self-revive in that language: the characters' own
// lines from the language's pack, none in English.
#include <gtest/gtest.h>

#include <chrono>
#include <tuple>
#include <future>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "game_client/application.hpp"
#include "game_client/tests/e2e/admin_probe.hpp"
#include "game_client/tests/e2e/match_legs.hpp"
#include "game_client/tests/e2e/render.hpp"
#include "game_client/tests/e2e/request_log.hpp"
#include "game_client/tests/e2e/sound_log.hpp"
#include "game_client/tests/support/headless_run.hpp"
#include "game_client/tests/support/menu_walk.hpp"
#include "tessal/utils/wire.hpp"

namespace match_heard {

namespace fs = std::filesystem;
using namespace headless_run;
using tessal::utils::Json;
using sound_log::Row;

// The points the probe gives once the door was refused.
constexpr const char* kPoints = "10000";
// The foyer's m14 on the west wall, and a walking step's pace in frames (a
// walk takes a step per 260 ms; a press sooner is not taken).
constexpr const char* kM14Place = "2;20";
constexpr const char* kWalkEvery = "17";
// Between two presses of the interact key while it is still ignored.
constexpr std::size_t kRetryFrames = 30;
// The foyer's east wall, where Screen One begins (map units).
constexpr double kScreenOneWestX = 20.0;
// The refusal's buzz (its square wave's fundamental, Hz), and how far over
// the blocks before it the render rises at that tone while it plays.
constexpr double kDenyTone = 160.0;
constexpr double kDenyRise = 3.0;
constexpr std::size_t kDenyBlocks = 15;
// A step rings for about 7 frames; nothing else may start that close.
constexpr std::uint64_t kStepClearBefore = 7;
constexpr std::uint64_t kStepClearAfter = 7;
constexpr std::size_t kStepBlocks = 6;
// A power-up lasts this long (s), and its end may come a frame or a busy
// machine's moment off.
constexpr double kPowerupSeconds = 45.0;
constexpr double kPowerupSlackSeconds = 2.0;
// A weapon's sound, alone, lifts the render's level this much.
constexpr double kHeardRise = 1.5;
// How long after the down the revive key may bring a self-revive (the
// server's 30 s and a margin).
constexpr auto kSelfReviveAfterDown = std::chrono::milliseconds(31000);
// The player's health for a quick down: a round-1 bite takes 20, and the
// client counts 1 left as down.
constexpr const char* kOneBite = "21";

// ",Y" `frames` times: a key bound to nothing, the pause between presses.
std::string idle_frames(std::size_t frames) {
  std::string out;
  for (std::size_t i = 0; i < frames; ++i) out += ",Y";
  return out;
}

std::string announced(const std::string& text) {
  return "expect warden announce " + tessal::utils::wire::dump(Json{{"announce", text}}) + "\n";
}

class MatchHeardHeadless : public admin_probe::OfflineMatchRun {
 protected:
  std::string evidence(const std::string& name) const {
    return OfflineMatchRun::evidence(name, {"guard", "gift", "powerup"});
  }
};

// Refused, then bought, then walked through: the refusal heard, and the two
// rooms' floors heard apart.
TEST_F(MatchHeardHeadless, ADoorWithoutPointsIsRefusedAloudAndScreenOneStepsAreNotTheFoyers) {
  if (!fs::exists(kServer)) GTEST_SKIP() << "no server program beside the client";
  if (!fs::exists(admin_probe::kProbe)) GTEST_SKIP() << "no probe program";
  const std::string script =
      admin_probe::into_the_match() + "touch " + flag("in-match").string() + "\n" +
      "wait speech " + admin_probe::kSturdySpoken + "\n" + "cap 3600\n" +
      // East along the south wall to the foyer's east wall, north to the door
      // at (20, 10), and the interact key with no points to pay.
      match_legs::leg("RIGHT", "19\\.0, [0-9]+\\.0\\.") + match_legs::leg("UP", "(18|19)\\.0, (9|10)\\.0\\.") +
      "key RETURN\n"
      "wait sound deny\n"
      "touch " + flag("refused").string() + "\n" +
      "wait speech Server: You've received " + kPoints + " points\n" +
      // The interact key again (the map ignores it for a moment after the
      // last), until the door opens.
      "repeat RETURN" + idle_frames(kRetryFrames) + " every 1 until sound-match door_open_wood[1-5]\n" +
      // Through the doorway into Screen One, onto its carpet.
      match_legs::leg("RIGHT", "2[4-9]\\.0, [0-9]+\\.0\\.") +
      "wait sound-match carpet_step[1-4]\n"
      "wait frames 30\n"
      "quit\n";
  auto probes = std::async(std::launch::async, [this] {
    const int guard = admin_probe::run_when(work, app, "in-match", "guard", admin_probe::sturdy_script(), "guarded");
    const int gift = admin_probe::run_when(
        work, app, "refused", "gift",
        admin_probe::signed_in() +
            admin_probe::warden_command("points", {kPoints, "player"}) +
            "wait 1\n",
        "given");
    return std::make_pair(guard, gift);
  });
  const int status = run_match("heard", script, {"in-match", "refused"});
  const auto [guard, gift] = probes.get();
  ASSERT_EQ(status, 0) << evidence("heard");
  EXPECT_EQ(guard, 0) << evidence("heard");
  EXPECT_EQ(gift, 0) << evidence("heard");

  const auto rows = sound_log::read(app / "sounds.log");
  const auto render = render::Render::read(app / "sound.wav");
  const auto requests = request_log::read(app / "requests.log");
  {
    SCOPED_TRACE("the refusal");
    const auto asked = request_log::sent(requests, "open_door");
    ASSERT_GE(asked.size(), 2u) << "the door asked for twice";
    const auto denied = sound_log::plays(rows, "deny");
    ASSERT_EQ(denied.size(), 1u) << "refused once, bought on the next request";
    EXPECT_GE(denied[0].ms, asked[0].ms);
    EXPECT_LT(denied[0].ms, asked.back().ms);
    if (render::clear_of_other_starts(rows, denied[0], kStepClearBefore, kDenyBlocks, "(concrete|carpet)_step[0-9]+")) {
      EXPECT_TRUE(render::stands_out(render, denied[0].frame, kDenyBlocks, kDenyRise, render::Measure::at_tone(kDenyTone)));
    }
  }
  {
    SCOPED_TRACE("the floors");
    std::vector<Row> foyer, screen_one;
    // The player's own steps: a zombie's (zmb_step) sound the same on every
    // floor, and round 1's zombies reach a walk that a loaded machine slows.
    for (const auto& step : sound_log::plays(rows, "(?!zmb_)[a-z]+_step[0-9]+")) {
      const auto listener = sound_log::listener_at_start(rows, step);
      ASSERT_TRUE(listener && listener->x) << step.name;
      (*listener->x < kScreenOneWestX ? foyer : screen_one).push_back(step);
    }
    ASSERT_FALSE(foyer.empty());
    ASSERT_FALSE(screen_one.empty());
    for (const auto& s : foyer) EXPECT_TRUE(sound_log::named(s, "concrete_step[1-4]")) << s.name << " in the foyer";
    for (const auto& s : screen_one) EXPECT_TRUE(sound_log::named(s, "carpet_step[1-4]")) << s.name << " in Screen One";
    // In the render: concrete is bright (its high band rises), carpet dull
    // (its level rises while the high band stays nearly as it was).
    std::vector<double> concrete_brightness, carpet_brightness;
    const auto brightness = [&](const Row& s) {
      const auto f = static_cast<std::size_t>(s.frame);
      const double edge = render.mean(f, f + kStepBlocks, render::Measure::edge());
      const double level = render.mean(f, f + kStepBlocks, render::Measure::level());
      return level > 0 ? edge / level : 0.0;
    };
    for (const auto& s : foyer) {
      if (render::clear_of_other_starts(rows, s, kStepClearBefore, kStepClearAfter, "$^")) {
        concrete_brightness.push_back(brightness(s));
      }
    }
    for (const auto& s : screen_one) {
      if (render::clear_of_other_starts(rows, s, kStepClearBefore, kStepClearAfter, "$^")) {
        carpet_brightness.push_back(brightness(s));
      }
    }
    if (!concrete_brightness.empty() && !carpet_brightness.empty()) {
      const double concrete = *std::min_element(concrete_brightness.begin(), concrete_brightness.end());
      const double carpet = *std::max_element(carpet_brightness.begin(), carpet_brightness.end());
      EXPECT_GT(concrete, carpet) << "the dullest concrete step is no brighter than the brightest carpet step";
    }
  }
}

// The m14 bought on the foyer's wall (on its exact place), drawn, fired and
// reloaded; then the sword a probe gives, drawn and swung; then an Instakill
// the probe gives, announced and, 45 s later, ended.
TEST_F(MatchHeardHeadless, TheWallsM14ShootsAndReloadsAndTheSwordSwings) {
  if (!fs::exists(kServer)) GTEST_SKIP() << "no server program beside the client";
  if (!fs::exists(admin_probe::kProbe)) GTEST_SKIP() << "no probe program";
  const std::string script =
      admin_probe::into_the_match() + "touch " + flag("in-match").string() + "\n" +
      "wait speech Server: You've received " + kPoints + " points\n" + "cap 3600\n" +
      // From the spawn in the south-west corner north to the m14's row, then
      // east onto its place at (2, 20).
      // A bite turns the player toward the zombie, so a step pressed just
      // after one may go aside: the sprint ends on the row whatever the
      // column, and the walk onto the place heads for it from wherever the
      // player stands, as a player turned aside walks back.
      match_legs::leg("UP", "[0-9]+\\.0, 1[5-8]\\.0\\.") + "repeat toward@" + kM14Place + " every " + kWalkEvery +
      " until place " + kM14Place + "\n" +
      "key RETURN\n"
      "wait sound wpn_pickup\n"
      "key 3\n"
      "wait speech m14\n"
      "key SPACE\n"
      "wait sound-match m14_shot[0-4]\n"
      "wait frames 30\n"
      "key R\n"
      "wait sound m14_charge1\n"
      "wait sound m14_charge4\n"
      "touch " + flag("armed").string() + "\n" +
      "wait sound sword_take\n"
      "key 1\n"
      "wait speech sword\n"
      "key SPACE\n"
      "wait sound-match sword_turnaround[1-4]\n"
      // An Instakill given by the probe: announced, its loop, and its end
      // 45 s later.
      "touch " + flag("swung").string() + "\n"
      "wait sound en_ann_instakill\n"
      "wait sound instakill_stop\n"
      "wait frames 30\n"
      "quit\n";
  auto probes = std::async(std::launch::async, [this] {
    const int guard = admin_probe::run_when(
        work, app, "in-match", "guard",
        admin_probe::sturdy_script() +
            admin_probe::warden_command("points", {kPoints, "player"}) +
            "wait 1\n",
        "guarded");
    const int gift = admin_probe::run_when(
        work, app, "armed", "gift",
        admin_probe::signed_in() +
            admin_probe::warden_command("weapon", {"sword", "player"}) +
            "wait 2\n",
        "given");
    const int powerup = admin_probe::run_when(
        work, app, "swung", "powerup",
        admin_probe::signed_in() +
            admin_probe::warden_command("powerup", {"instakill", "player"}) +
            announced("Gave instakill in the match of player"),
        "powered");
    return std::make_tuple(guard, gift, powerup);
  });
  const int status = run_match("weapons", script, {"in-match", "armed", "swung"});
  const auto [guard, gift, powerup] = probes.get();
  ASSERT_EQ(status, 0) << evidence("weapons");
  EXPECT_EQ(guard, 0) << evidence("weapons");
  EXPECT_EQ(gift, 0) << evidence("weapons");
  EXPECT_EQ(powerup, 0) << evidence("weapons");

  const auto rows = sound_log::read(app / "sounds.log");
  const auto render = render::Render::read(app / "sound.wav");
  for (const char* pattern : {"m14_shot[0-4]", "m14_charge[1-4]", "sword_turnaround[1-4]"}) {
    SCOPED_TRACE(pattern);
    const auto played = sound_log::plays(rows, pattern);
    ASSERT_FALSE(played.empty());
    EXPECT_NE(played[0].channel, 0u) << "refused: not in a loaded pack";
    // Heard: the render rises over what the blocks before it held.
    if (render::clear_of_other_starts(rows, played[0], kStepClearBefore, kStepClearAfter, "$^")) {
      EXPECT_TRUE(render::stands_out(render, played[0].frame, kStepBlocks, kHeardRise, render::Measure::level()));
    }
  }
  EXPECT_EQ(sound_log::plays(rows, "m14_charge[1-4]").size(), 4u) << "the reload's four steps";
  {
    SCOPED_TRACE("the Instakill");
    const auto announced_at = sound_log::plays(rows, "en_ann_instakill");
    const auto loop = sound_log::plays(rows, "instakill_loop");
    const auto ended = sound_log::plays(rows, "instakill_stop");
    ASSERT_EQ(announced_at.size(), 1u);
    ASSERT_EQ(loop.size(), 1u);
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_TRUE(loop[0].looping);
    for (const auto* r : {&announced_at[0], &loop[0], &ended[0]}) EXPECT_NE(r->channel, 0u) << r->name;
    // Its end follows the announcement by the power-up's 45 s.
    EXPECT_NEAR((ended[0].ms - announced_at[0].ms) / 1000.0, kPowerupSeconds, kPowerupSlackSeconds);
    if (render::clear_of_other_starts(rows, ended[0], kStepClearBefore, kStepClearAfter, "$^")) {
      EXPECT_TRUE(render::stands_out(render, ended[0].frame, kStepBlocks, kHeardRise, render::Measure::level()));
    }
  }
}

// What a new player hears and says on the way from a first start to an
// offline match in another language: the interface language picked on the
// first start (its list is in English), the donation dialog and the menus
// then spoken in it, and the dialog language picked in the settings.
struct FirstStart {
  const char* code;
  // The language's place in the first start's list (English first).
  int listed_at;
  const char* listed_as;
  // The prompts in that language, as its translation catalogue has them.
  const char* thanks;  // the donation dialog's first words
  const char* continue_to_game;
  const char* connect;
  const char* settings;
  const char* dialogs_item;
  const char* dialogs_header;
  const char* dialogs_choice;  // the language's own name in the dialog list
  int dialogs_choice_at;  // its place there: English, Spanish, Russian
  const char* go_back;
  const char* play_offline;
  const char* starting;
};

void PrintTo(const FirstStart& f, std::ostream* os) { *os << f.code; }

const FirstStart kSpanish{"es", 3, "Spanish", "Gracias por elegir tu idioma\\..*", "Continuar al juego",
                          "Conectar a un servidor", "Opciones", "Idioma de los diálogos de los jugadores",
                          "Selecciona el idioma de los diálogos de los jugadores", "Español", 2, "Volver",
                          "Jugar sin conexión", "Iniciando el juego sin conexión..."};
const FirstStart kRussian{"ru", 10, "Russian", "Спасибо, что выбрали язык\\..*", "Перейти к игре",
                          "Подключиться к серверу", "Настройки", "Язык диалогов игроков",
                          "Выберите язык диалогов игроков", "Русский", 3, "Назад", "Играть офлайн",
                          "Запуск офлайн-игры..."};

// From the first start to the match with the local player's record, every
// key pressed once its prompt has been spoken. A fresh menu's first DOWN says
// its first line again (the welcome, a heading, the first item).
std::string first_start_into_the_match(const FirstStart& f) {
  return "cap 100000\n"
         "wait scene FirstStartHandler\n"
         "cap 6000\n"
         "wait speech-match It seems this is the first time you open Duskward\\..*\n" +
         menu_walk::presses("DOWN", f.listed_at + 2) + "wait speech " + f.listed_as + "\n" +
         "key RETURN\n"
         "wait speech-match " + f.thanks + "\n" +
         "expect setting settings.language " + f.code + "\n" + menu_walk::presses("DOWN", 3) +
         "wait speech " + f.continue_to_game + "\n" +
         "key RETURN\n"
         "wait scene MainMenu\n"
         "key DOWN\n"
         "wait speech " + f.connect + "\n" + menu_walk::presses("DOWN", 6) + "wait speech " + f.settings + "\n" +
         "key RETURN\n"
         "wait scene SettingsMenu\n" + menu_walk::presses("DOWN", 2) + "wait speech " + f.dialogs_item + "\n" +
         "key RETURN\n"
         "wait scene DialogLanguageMenu\n"
         "wait speech " + f.dialogs_header + "\n" + menu_walk::presses("DOWN", 1 + f.dialogs_choice_at) +
         "wait speech " + f.dialogs_choice + "\n" +
         "key RETURN\n"
         "wait scene SettingsMenu\n"
         "expect setting settings.dialogs_language " + f.code + "\n" + menu_walk::presses("DOWN", 10) +
         "wait speech " + f.go_back + "\n" +
         "key RETURN\n"
         "wait scene MainMenu\n" + menu_walk::presses("DOWN", 2) + "wait speech " + f.play_offline + "\n" +
         "key RETURN\n"
         "wait speech " + f.starting + "\n" +
         "wait scene VelvetReel\n"
         "wait sound wind1\n"
         "wait player\n";
}

class FirstStartInALanguage : public MatchHeardHeadless, public ::testing::WithParamInterface<FirstStart> {};

// A first start in the language, then a match: the round's start, a down
// and a self-revive are the characters' lines in that language, from its
// pack, and no English line plays.
TEST_P(FirstStartInALanguage, TheMatchsRoundStartDownAndReviveAreSpokenInIt) {
  if (!fs::exists(kServer)) GTEST_SKIP() << "no server program beside the client";
  if (!fs::exists(admin_probe::kProbe)) GTEST_SKIP() << "no probe program";
  const FirstStart& f = GetParam();
  const std::string language = f.code;
  // A machine the game never started on: no first_start, no dialog language.
  work.write("app/config/game.conf", "[settings]\nplay_logo_on_startup = False\noffline_zombie_mode = easy\n");
  const std::string line = language + "_vrl_[a-z]+_";
  const std::string script = first_start_into_the_match(f) + "touch " + flag("in-match").string() + "\n" +
                             "wait speech Server: Your health has been set to " + kOneBite + "\n"
                             "cap 100000\n"
                             "wait sound-match " + line + "revive_down[0-9]+\n"
                             "touch " + flag("downed").string() + "\n"
                             "wait file " + flag("revive-now").string() + "\n"
                             "key U\n"
                             "wait sound-match " + line + "revive_up[0-9]+\n"
                             "wait frames 30\n"
                             "quit\n";
  auto probe = std::async(std::launch::async, [this] {
    const int status = admin_probe::run_when(
        work, app, "in-match", "guard",
        admin_probe::signed_in() +
            admin_probe::warden_command("perk", {"second_wind", "player"}) +
            announced("player received Second Wind perk") +
            admin_probe::warden_command("life", {kOneBite, "player"}) +
            announced(std::string("Set health of player to ") + kOneBite),
        "guarded");
    if (wait_for("downed")) std::this_thread::sleep_for(kSelfReviveAfterDown);
    work.write("revive-now", "");
    return status;
  });
  const int status = run_match("dialogs", script, {"in-match", "downed"});
  const int probe_status = probe.get();
  ASSERT_EQ(status, 0) << evidence("dialogs");
  EXPECT_EQ(probe_status, 0) << evidence("dialogs");

  const auto rows = sound_log::read(app / "sounds.log");
  for (const char* kind : {"level_start", "revive_down", "revive_up"}) {
    SCOPED_TRACE(kind);
    const auto spoken = sound_log::plays(rows, line + kind + "[0-9]+");
    ASSERT_FALSE(spoken.empty()) << "no " << language << " " << kind << " line";
    // Played, not refused: a loaded pack holds it.
    EXPECT_NE(spoken[0].channel, 0u);
  }
  EXPECT_TRUE(sound_log::plays(rows, "en_vrl_.*").empty()) << "an English line in a " << language << " match";
  // The packs the match loaded: the language's own, not the English one.
  std::string log;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(app / "logs", ec)) log += read(entry.path());
  EXPECT_NE(log.find("sounds from map_vrl_" + language + ".zip.enc"), std::string::npos)
      << "the client's logs hold no load of the " << language << " pack";
  EXPECT_EQ(log.find("sounds from map_vrl_en.zip.enc"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(SpanishAndRussian, FirstStartInALanguage, ::testing::Values(kSpanish, kRussian),
                         [](const ::testing::TestParamInfo<FirstStart>& info) { return std::string(info.param.code); });

}  // namespace match_heard
