// The offline tutorial in the real client, run by duskward-headless on the
// stepped clock with its own application directory and a virtual game
// controller: the main menu's Tutorial entry, all fifteen steps played by a
// key and pad script, "Finish tutorial" and back to the main menu. ATTACK is
// bound to X, Z and the pad's south button (Space and the right trigger
// unbound), so the hints name exactly those.
//
// Evidence: the frame-stamped transcript (each instruction with its hint,
// "Well done!", the next instruction 120 frames later), the sound log (two
// pistol shots per target: impact then headshot; three knife strikes; the
// pursuit's steps, sprint voice and strike; the staggered idle steps of the
// final exercise), the rumble log and the network log (no session and no
// offline server child in any frame).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <sstream>

#include "game_client/tests/support/headless_run.hpp"

namespace tutorial_headless_test {
namespace {

namespace fs = std::filesystem;
using namespace headless_run;
using tessal::testing::TempDir;

constexpr int kFramesPerSecond = 60;

struct Spoken {
  long frame;
  std::string text;
};

std::vector<Spoken> timed_speech(const fs::path& app) {
  std::vector<Spoken> out;
  for (const auto& line : lines(app / "speech_frames.log")) {
    const auto tab = line.find('\t');
    if (tab == std::string::npos || line.rfind("frame", 0) == 0) continue;
    out.push_back({std::stol(line.substr(0, tab)), line.substr(tab + 1)});
  }
  return out;
}

struct Played {
  long frame;
  std::string name;
  std::string position;  // "x,y,z" of a placed sound, else empty
};

std::vector<Played> plays(const fs::path& app) {
  std::vector<Played> out;
  for (const auto& line : lines(app / "sounds.log")) {
    std::istringstream words(line);
    std::string frame, event, channel, name, volume, looping, position;
    std::getline(words, frame, '\t');
    std::getline(words, event, '\t');
    std::getline(words, channel, '\t');
    std::getline(words, name, '\t');
    std::getline(words, volume, '\t');
    std::getline(words, looping, '\t');
    std::getline(words, position, '\t');
    if (event == "play") out.push_back({std::stol(frame), name, position});
  }
  return out;
}

bool starts(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// The instructions, in order, each with the hint these bindings give.
const std::vector<std::string> kInstructions = {
    "Welcome to the tutorial. Practice each action in this safe room. Press Continue to begin.",
    "Move forward, backward or sideways. Take three steps. Controls: Up.",
    "Turn your character about 45 degrees to change the direction you face. Controls: Ctrl Right.",
    "Use the announce direction command to hear your current orientation. Controls: G, D-pad down.",
    "Use the face north command to reset your orientation. Controls: Ctrl Up, R3.",
    "Hold sprint and run for several steps. Controls: Shift, L3.",
    "Select weapon two or cycle weapons to equip your pistol. Controls: 2.",
    "A zombie is directly ahead. Listen to its voice and radar, then shoot it with your pistol. Controls: Z, X, South.",
    "A zombie is standing to your right. Turn or use auto aim, then shoot it. Controls: North.",
    "Use the announce ammunition command to hear how many rounds remain. Controls: D-pad left.",
    "Reload your pistol to refill its magazine from your reserve ammunition. Controls: R, West, Left trigger.",
    "A zombie is close ahead. Select weapon one and defeat it with your knife. Controls: 1.",
    "Listen as a zombie walks, then sprints toward you. Let it hit you to hear the attack and pain sounds. You cannot "
    "die here.",
    "Four zombies are spread around you. Locate and defeat them all. You can reload whenever needed. Controls: Z, X, "
    "South.",
    "Tutorial complete. You can now play offline or connect to a server.",
};

// Continue: the first Down reaches it, Return chooses it.
std::string next_item(const std::string& instruction, const std::string& item = "Continue") {
  return "wait speech " + instruction + "\nkey DOWN\nwait speech " + item + "\nkey RETURN\n";
}

std::string script() {
  std::string s =
      "cap 100000\n"
      "wait scene MainMenu\n"
      "cap 3000\n"
      "pad attach Harness Pad\n"
      "wait frames 5\n"
      "key DOWN\n"
      "wait speech Connect to server\n"
      "key DOWN\n"
      "key DOWN\n"
      "wait speech Tutorial\n"
      "key RETURN\n"
      "cap 100000\n"
      "wait scene TutorialMap\n"
      "cap 3000\n";
  const auto& I = kInstructions;
  s += next_item(I[0]);
  // move: three steps, each more than 260 ms after the last.
  s += next_item(I[1]) + "wait frames 30\nkey UP\nwait frames 20\nkey UP\nwait frames 20\nkey UP\nwait speech Well done!\n";
  // turn: the right stick held until the heading is 45 degrees away.
  s += next_item(I[2]) + "wait frames 30\npad axis rightx 1.0\nwait speech Well done!\npad axis rightx 0\n";
  // direction.
  s += next_item(I[3]) + "wait frames 30\nkey G\nwait speech Well done!\n";
  // north: R3.
  s += next_item(I[4]) + "wait frames 30\npad press rightstick\nwait frames 3\npad release rightstick\nwait speech Well done!\n";
  // sprint: L3 held with the stick forward.
  s += next_item(I[5]) +
       "wait frames 30\npad press leftstick\npad axis lefty -1.0\nwait speech Well done!\npad axis lefty 0\n"
       "pad release leftstick\n";
  // weapon: cycle to the pistol.
  s += next_item(I[6]) + "wait frames 30\npad press rightshoulder\nwait frames 3\npad release rightshoulder\n"
                         "wait speech Well done!\n";
  // front_target: X, then Z (the fire interval is 300 ms).
  s += next_item(I[7]) + "wait frames 30\nkey X\nwait frames 30\nkey Z\nwait speech Well done!\n";
  // side_target: auto-aim (the pad's north), then south and X.
  s += next_item(I[8]) +
       "wait frames 30\npad press y\nwait frames 3\npad release y\nwait frames 45\n"
       "pad press a\nwait frames 3\npad release a\nwait frames 30\nkey X\nwait speech Well done!\n";
  // ammo: the D-pad's left.
  s += next_item(I[9]) + "wait frames 30\npad press dpleft\nwait frames 3\npad release dpleft\nwait speech Well done!\n";
  // reload.
  s += next_item(I[10]) + "wait frames 30\nkey R\nwait speech Well done!\n";
  // melee: cycle to the knife, three strikes.
  s += next_item(I[11]) +
       "wait frames 30\npad press rightshoulder\nwait frames 3\npad release rightshoulder\nwait frames 10\n"
       "key X\nwait frames 30\nkey Z\nwait frames 30\nkey X\nwait speech Well done!\n";
  // pursuit: stand still until the strike.
  s += next_item(I[12]) + "wait speech Well done!\n";
  // final: ahead, then auto-aim to each of the others (a reload between).
  const std::string aim = "pad press y\nwait frames 3\npad release y\nwait frames 70\n";
  const std::string two_shots = "key X\nwait frames 30\nkey Z\nwait frames 30\n";
  s += next_item(I[13]) + "wait frames 30\n" + two_shots + aim + two_shots + "key R\nwait frames 120\n" + aim +
       two_shots + aim + two_shots + "wait speech Well done!\n";
  s += next_item(I[14], "Finish tutorial") + "wait scene MainMenu\nwait frames 30\n";
  return s;
}

TEST(TutorialHeadless, FifteenStepsFromTheWelcomeToTheMainMenuWithoutTheNetwork) {
  TempDir work;
  ::unsetenv("DUSKWARD_SPEECH_LOG");
  const auto app = work.path() / "app";
  work.write("app/config/game.conf",
             "[settings]\nfirst_start = False\nplay_logo_on_startup = False\n"
             "[input]\n[[keyboard]]\nspace = none\nz = attack\nx = attack\n"
             "[[gamepad]]\nsouth = attack\nright_trigger = none\n");
  ASSERT_EQ(run(work, "tutorial", app, script(), {}), 0) << diagnostics(work, "tutorial", app);

  // Transcript: every instruction once, in order; "Well done!" after each
  // exercise; the next instruction 120 frames (2 s) after it.
  const auto speech = timed_speech(app);
  std::vector<long> at;
  for (const auto& instruction : kInstructions) {
    const auto it = std::find_if(speech.begin(), speech.end(), [&](const Spoken& s) { return s.text == instruction; });
    ASSERT_NE(it, speech.end()) << "missing: " << instruction << "\n" << read(app / "speech_frames.log");
    if (!at.empty()) {
      EXPECT_GT(it->frame, at.back()) << instruction;
    }
    at.push_back(it->frame);
  }
  std::vector<long> well_done;
  for (const auto& s : speech) {
    if (s.text == "Well done!") well_done.push_back(s.frame);
  }
  // intro has no exercise and done none either: thirteen acknowledgements.
  ASSERT_EQ(well_done.size(), 13U) << read(app / "speech_frames.log");
  for (std::size_t i = 0; i < well_done.size(); ++i) {
    EXPECT_NEAR(static_cast<double>(at[i + 2] - well_done[i]), 2.0 * kFramesPerSecond, 1.0) << kInstructions[i + 2];
  }
  // intro advances at once: the move instruction follows its Continue without "Well done!".
  EXPECT_LT(at[1], well_done[0]);

  const auto played = plays(app);
  const auto first_at_or_after = [&](long frame, const std::string& prefix) -> std::optional<Played> {
    for (const auto& p : played) {
      if (p.frame >= frame && starts(p.name, prefix)) return p;
    }
    return std::nullopt;
  };
  const auto count_between = [&](long from, long to, const std::string& prefix) {
    return std::count_if(played.begin(), played.end(),
                         [&](const Played& p) { return p.frame >= from && p.frame < to && starts(p.name, prefix); });
  };
  // front_target (7) and side_target (8): two shots, an impact then the kill.
  for (const std::size_t step : {7U, 8U}) {
    SCOPED_TRACE(kInstructions[step]);
    const long from = at[step];
    const long to = well_done[step - 1] + 1;
    EXPECT_EQ(count_between(from, to, "m1911_shot"), 2);
    const auto impact = first_at_or_after(from, "bulletImpact");
    const auto kill = first_at_or_after(from, "headshot");
    ASSERT_TRUE(impact && kill);
    EXPECT_LT(impact->frame, kill->frame);
    EXPECT_LE(kill->frame, to);
  }
  // melee (11): three strikes, two hits and the kill.
  EXPECT_EQ(count_between(at[11], well_done[10] + 1, "knife_turnaround"), 3);
  EXPECT_EQ(count_between(at[11], well_done[10] + 1, "knife_hit"), 3);
  // pursuit (12): walking steps 0.75 s apart, the sprint voice with the
  // third step (2.0 s after Continue), then steps 0.5 s apart and the strike
  // (attack voice, pain, bite) 0.5 s after the fifth step, with "Well done!".
  // A tick comes in the first frame at or after its due time: one frame of slack.
  {
    std::vector<long> steps;
    std::optional<long> sprint, attack, pain, bite;
    for (const auto& p : played) {
      if (p.frame < at[12] || p.frame > well_done[11]) continue;
      if (starts(p.name, "zmb_step")) steps.push_back(p.frame);
      if (starts(p.name, "zmb_sprint") && !sprint) sprint = p.frame;
      if (starts(p.name, "zmb_atk") && !attack) attack = p.frame;
      if (starts(p.name, "man_hurt") && !pain) pain = p.frame;
      if (p.name == "bite" && !bite) bite = p.frame;
    }
    std::string pursuit;
    for (const auto& p : played)
      if (p.frame >= at[12] && p.frame <= well_done[11] + 2)
        pursuit += std::to_string(p.frame) + " " + p.name + " " + p.position + "\n";
    SCOPED_TRACE("pursuit sounds from frame " + std::to_string(at[12]) + ":\n" + pursuit);
    ASSERT_EQ(steps.size(), 5U);
    ASSERT_TRUE(sprint && attack && pain && bite);
    const auto near = [](long gap, long expected) { return gap >= expected && gap <= expected + 1; };
    EXPECT_PRED2(near, steps[1] - steps[0], 45);
    EXPECT_PRED2(near, steps[2] - steps[1], 30);
    // The sprint voice comes on its due frame; the step of that tick is
    // measured from the frame the last walking step actually came in, so it
    // may follow a frame or two later.
    EXPECT_GE(steps[2], *sprint);
    EXPECT_LE(steps[2] - *sprint, 2);
    EXPECT_PRED2(near, steps[3] - steps[2], 30);
    EXPECT_PRED2(near, steps[4] - steps[3], 30);
    EXPECT_PRED2(near, *attack - steps[4], 30);
    EXPECT_EQ(*pain, *attack);
    EXPECT_EQ(*bite, *attack);
    // The exercise is judged done on the frame after the strike.
    EXPECT_GE(well_done[11], *attack);
    EXPECT_LE(well_done[11] - *attack, 1);
  }
  // final (13): each waiting zombie steps every 0.6 s (36 frames) while the exercise runs.
  {
    std::map<std::string, std::vector<long>> idle;
    for (const auto& p : played) {
      if (p.frame >= at[13] && p.frame <= well_done[12] && starts(p.name, "zmb_step")) idle[p.position].push_back(p.frame);
    }
    EXPECT_GE(idle.size(), 3U) << read(app / "sounds.log");
    for (const auto& [where, frames] : idle) {
      for (std::size_t i = 1; i < frames.size(); ++i) {
        EXPECT_TRUE(frames[i] - frames[i - 1] == 36 || frames[i] - frames[i - 1] == 37) << where << " " << frames[i];
      }
    }
  }

  // Rumble: the controller felt the shots (0.01), the knife (0.35/0.55), the
  // hits (0.65/0.8) and the strike (0.7/0.55).
  std::vector<std::pair<double, double>> felt;
  for (const auto& line : lines(app / "rumble.log")) {
    std::istringstream words(line);
    long frame = 0;
    double low = 0.0, high = 0.0;
    if (words >> frame >> low >> high) felt.emplace_back(low, high);
  }
  for (const auto& [low, high] : std::vector<std::pair<double, double>>{{0.01, 0.01}, {0.35, 0.55}, {0.65, 0.8},
                                                                         {0.7, 0.55}, {0.2, 0.35}, {0.2, 0.5}}) {
    EXPECT_TRUE(std::any_of(felt.begin(), felt.end(), [&](const auto& f) {
      return std::abs(f.first - low) < 0.002 && std::abs(f.second - high) < 0.002;
    })) << low << " " << high << "\n" << read(app / "rumble.log");
  }
  // No network: no session and no offline server child in any frame.
  EXPECT_EQ(read(app / "network.log"), "session_frames\t0\nserver_child_frames\t0\n");
  EXPECT_TRUE(offline_children(app / "offline-server/server").empty());
}

}  // namespace
}  // namespace tutorial_headless_test
