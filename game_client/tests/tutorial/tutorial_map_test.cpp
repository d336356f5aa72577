// The offline tutorial's scene on a fake clock: the step sequence, the
// exercises' completion tests, the attacks that only rumble, the chase and
// its pause, and leaving from every state with nothing of the room running
// afterwards. The controller runs on the fake clock (its frame scheduler
// carries the weapons' reload scenes); the frame's input is set by the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "game_client/game_components/maps/tutorial/tutorial_map.hpp"
#include "game_client/tests/support/player_fixture.hpp"
#include "tessal/utils/topics.hpp"

namespace game_client::testing {
namespace {

using input::Action;
using tessal::platform::Event;
using tessal::platform::EventType;
using tessal::platform::Key;
namespace tut = game_client::game_components::maps::tutorial;

// One rumble request as the hooks receive it: two strengths and a duration. The defaulted
// comparison is exact on doubles, so an expected value has to be the very number the code passes
// on, not a rounded one.
struct Felt {
  double low, high, seconds;
  bool operator==(const Felt&) const = default;
};

// Runs a real TutorialMap against recorders: sounds end up in the fake engine's call list, speech
// in player_speech(), rumble in felt, messages for the server in sent and scene changes in scenes.
// Tests put the map into a step with present or practise, then move time with frame or frames_for.
// Since time stands still between frames, a direct call such as trigger_func can be checked before
// any update runs.
class TutorialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    // Each test speaks into this recorder, whatever an earlier test of the
    // process installed.
    tessal::core::output::set_factory(
        []() -> std::unique_ptr<tessal::core::output::SpeechOutput> { return std::make_unique<PlayerSpeechRecorder>(); });
    // The recorder's list is shared by the process, so lines from an earlier test would otherwise
    // be counted here.
    player_speech().clear();
    configuration::setup(dir.path() / "game.conf",
                         std::filesystem::path(TESSAL_SOURCE_DIR) / "game_client/app-configuration.defaults");
    engine = std::make_shared<tessal::audio::testing::FakeEngine>();
    sound::setup({engine, true});
    // One byte is enough for each sound, as the tests look at the names in the engine's calls and
    // not at audio.
    const std::uint8_t byte = 0;
    std::vector<std::string> names = kFixtureSounds;
    for (const char* extra : {"accept", "quiet_room", "safezone_ambient", "bulletImpact", "headshot1", "headshot2",
                              "knife_hit1", "knife_hit2", "knife_hit3", "zmb_step1", "zmb_step2", "zmb_step3",
                              "fall_1", "fall_2", "fall_3"}) {
      names.emplace_back(extra);
    }
    // Numbered variants, zmb_amb1 to zmb_amb16 and so on for each stem, 64 names in all.
    for (const char* stem : {"zmb_amb", "zmb_sprint", "zmb_atk", "zmb_death"}) {
      for (int i = 1; i <= 16; ++i) names.push_back(stem + std::to_string(i));
    }
    for (const auto& name : names) sound::get_sound_manager().load_sound_from_memory(name, {&byte, 1});
    // The scheduler must share the fixture's clock, or reload scenes and the select pause would
    // not follow the time that frame adds.
    vadavoru::setup({&clock});
    // Messages are recorded instead of sent. Several tests expect the list to stay empty: the
    // tutorial's movement and attacks must not reach a server.
    gc::entities::set_session_link_for_tests({[this](const Json& m) {
                                                sent.push_back(m);
                                                return true;
                                              },
                                              [] { return false; }});
    switched = tessal::utils::subscribe("change-game-object", [this](const tessal::utils::Kwargs& k) {
      scenes.push_back(k.get_string("game_object_name"));
    });
    build();
  }

  // The map goes first, while the clock, scheduler and sound it uses still exist. The subscription
  // and the session link hold lambdas that capture this fixture, so both must be removed before it
  // is destroyed.
  void TearDown() override {
    map.reset();
    tessal::utils::unsubscribe(switched);
    gc::entities::set_session_link_for_tests({});
    vadavoru::shutdown();
    sound::close();
  }

  void build() {
    // The old map is released before the new one is made, so two rooms do not exist at once when a
    // test builds again.
    map.reset();
    gc::maps::GameMapServices services;
    services.clock = &clock;
    map = gc::maps::GameMap::create<tut::TutorialMap>(services);
    // Hands out the address of the fixture's input, so a new value set by frame is seen without
    // connecting the source again.
    map->input_source = [this] { return &input; };
    map->rumble = [this](double l, double h, double s) { felt.push_back({l, h, s}); };
    // The player has a rumble hook of its own beside the map's. Both write to the same list, so
    // felt keeps the order in which rumbles came.
    map->tutorial_player->rumble = [this](double l, double h, double s) { felt.push_back({l, h, s}); };
    // Sounds made during construction are dropped here, but speech is kept, since the welcome is
    // spoken while the map is being built.
    engine->clear_calls();
  }

  // Presents step `id` as the sequence would.
  void present(std::string_view id) {
    // An id that is not in STEPS gives the index past the last step, so ids must be spelled
    // exactly as in the table.
    map->step_index = static_cast<std::size_t>(std::find(tut::STEPS.begin(), tut::STEPS.end(), id) - tut::STEPS.begin());
    // As the sequence does before presenting: no acknowledgement pending.
    map->next_dialog_at = 0.0;
    // The step's own announcements are cleared right after it is shown, so a test counts just what
    // follows.
    map->_show_step();
    engine->clear_calls();
    felt.clear();
    player_speech().clear();
  }
  // Presenting alone leaves the step's menu open and the exercise idle. Continue is what starts
  // the practice.
  void practise(std::string_view id) {
    present(id);
    map->_continue();
  }

  // One frame in the order input, time, scheduled work, map update. The extra 0.0001 ms keeps
  // rounding from leaving the clock just short of a due time: 60 frames add up to slightly more
  // than one second, never less.
  void frame(const input::PlayerInput& in = {}, double ms = 1000.0 / 60.0) {
    input = in;
    clock.advance((ms + 1e-4) / 1000.0);
    vadavoru::gamecontroller().scheduler().run_due();
    // The last test goes on running frames after dropping its map, so that leftover scheduled work
    // would get its chance to run.
    if (map) map->update();
  }
  void frames_for(double seconds, const input::PlayerInput& in = {}) {
    // Adding 0.5 rounds to the nearest frame, so that a product such as 1.9 * 60 cannot be cut to
    // 113 instead of 114.
    for (int i = 0; i < static_cast<int>(seconds * 60.0 + 0.5); ++i) frame(in);
  }

  // Takes the second word of each play call. If nothing follows the name, find returns npos and
  // substr simply takes the rest of the line.
  std::vector<std::string> played() const {
    std::vector<std::string> names;
    for (const auto& line : engine->calls()) {
      if (line.rfind("play_sound ", 0) == 0 || line.rfind("play_3d ", 0) == 0) {
        const auto start = line.find(' ') + 1;
        names.push_back(line.substr(start, line.find(' ', start) - start));
      }
    }
    return names;
  }
  // Matches by prefix because variants are numbered: "headshot" counts headshot1 and headshot2
  // alike.
  long count_played(const std::string& prefix) const {
    const auto names = played();
    return std::count_if(names.begin(), names.end(), [&](const std::string& n) { return n.rfind(prefix, 0) == 0; });
  }
  long count_spoken(const std::string& text) const {
    return std::count(player_speech().begin(), player_speech().end(), text);
  }
  void press_escape() { map->handle_event(Event(EventType::KEY_DOWN, {.key = Key::ESCAPE})); }
  bool any_zombie_registered() const { return !map->get_entities_by_tag("enemy")->empty(); }

  tessal::testing::TempDir dir;
  // Starting well above zero keeps real times apart from 0.0, which next_dialog_at holds when no
  // acknowledgement is pending.
  tessal_core::FakeClock clock{1000.0};
  std::shared_ptr<tessal::audio::testing::FakeEngine> engine;
  std::vector<Json> sent;
  std::vector<std::string> scenes;
  std::vector<Felt> felt;
  tessal::utils::SubscriptionId switched{};
  input::PlayerInput input;
  std::shared_ptr<tut::TutorialMap> map;
};

TEST_F(TutorialTest, ConstructionSpeaksTheWelcomeAndContinueAtIntroAdvancesAtOnce) {
  build();
  EXPECT_EQ(map->step(), "intro");
  ASSERT_NE(map->object_with_focus(), nullptr);
  EXPECT_EQ(map->tutorial_player->name, "tutorial-player");
  EXPECT_EQ(map->tutorial_player->position, tut::START_POSITION);
  EXPECT_EQ(map->pistol->charged, map->pistol->bullets_in_chamber);
  // The intro has no exercise to complete, so Continue moves straight on, without the praise, the
  // accept sound or the pause that follow a finished exercise.
  map->_continue();
  EXPECT_EQ(map->step(), "move");
  EXPECT_FALSE(map->practicing);
  EXPECT_EQ(count_played("accept"), 0);
  EXPECT_EQ(count_spoken("Well done!"), 0);
  EXPECT_EQ(map->next_dialog_at, 0.0);
}

TEST_F(TutorialTest, EscapeInAnyStepMenuLeavesForTheMainMenu) {
  for (const auto id : {"intro", "move", "front_target", "pursuit", "final", "done"}) {
    SCOPED_TRACE(id);
    // Leaving ends a map for good, so each step needs a fresh one.
    build();
    scenes.clear();
    present(id);
    press_escape();
    frames_for(0.5);  // the select pause
    EXPECT_TRUE(map->left);
    EXPECT_EQ(scenes, std::vector<std::string>{"MainMenu"});
    EXPECT_FALSE(any_zombie_registered());
    EXPECT_TRUE(map->training_zombies.empty());
  }
}

TEST_F(TutorialTest, TwoCompletionsInThePauseGiveOneWellDoneAndOneAdvance) {
  practise("direction");
  map->_complete_step();
  frame();
  // The step is already complete and waiting to advance. This second completion must neither
  // praise again nor restart or double the advance.
  map->_complete_step();
  EXPECT_EQ(count_spoken("Well done!"), 1);
  EXPECT_EQ(count_played("accept"), 1);
  // With the frame above this makes 115 frames, about 1.92 s, and the next 12 bring it to about
  // 2.12 s. The advance must fall between the two.
  frames_for(1.9);
  EXPECT_EQ(map->step(), "direction");
  frames_for(0.2);
  EXPECT_EQ(map->step(), "north");
  // Long enough for a second, wrongly queued advance to show itself by moving past "north".
  frames_for(3.0);
  EXPECT_EQ(map->step(), "north");
}

TEST_F(TutorialTest, WrongKindPausedAndIdleAttacksOnlyRumble) {
  struct Case {
    const char* step;
    bool knife;
    bool practising;
    bool hits;
  };
  // The first six attacks must do no harm: a weapon the step does not count, a step shown but not
  // yet started, or a room without targets. The last two use the right weapon in a running
  // exercise and prove that the same set-up can hit.
  const std::vector<Case> cases = {
      {"front_target", true, true, false},  {"side_target", true, true, false}, {"final", true, true, false},
      {"melee", false, true, false},        {"front_target", false, false, false}, {"move", false, true, false},
      {"front_target", false, true, true},  {"melee", true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.step) + (c.knife ? " knife" : " pistol") + (c.practising ? "" : " presented"));
    if (c.practising) {
      practise(c.step);
    } else {
      present(c.step);
    }
    auto& player = *map->tutorial_player;
    player.active_weapon = c.knife ? 0 : 1;
    // Face the first zombie of the step (the side target is to the right).
    if (std::string_view(c.step) == "side_target") player.theta = 90.0;
    const int before = map->training_zombies.empty() ? 0 : map->training_zombies[0]->health;
    // Fires the weapon directly, with no frame in between, so a change of health can come from
    // this attack alone.
    player.weapons[static_cast<std::size_t>(player.active_weapon)]->trigger_func(1);
    ASSERT_FALSE(felt.empty());
    // The rumble is the same whether or not the attack counts. The pistol's 0.04 s is the shortest
    // duration the tutorial allows, and the knife's numbers are the defaults.
    EXPECT_EQ(felt.front(), c.knife ? (Felt{0.35, 0.55, 0.08}) : (Felt{0.01, 0.01, 0.04}));
    if (map->training_zombies.empty()) continue;
    const int after = map->training_zombies[0]->health;
    if (c.hits) {
      EXPECT_LT(after, before);
    } else {
      EXPECT_EQ(after, before);
    }
  }
}

TEST_F(TutorialTest, PistolShotsImpactThenKillAndKnifeStrikesTakeThree) {
  practise("front_target");
  auto& player = *map->tutorial_player;
  const auto zombie = map->training_zombies.at(0);
  player.weapons[1]->trigger_func(1);
  // A range, since the damage of a shot may vary. Whatever it was, the second shot has to kill.
  EXPECT_GE(zombie->health, 25);
  EXPECT_LE(zombie->health, 30);
  EXPECT_EQ(count_played("bulletImpact"), 1);
  player.weapons[1]->trigger_func(1);
  EXPECT_FALSE(zombie->is_alive);
  EXPECT_EQ(count_played("headshot"), 1);
  EXPECT_FALSE(any_zombie_registered());
  EXPECT_EQ(map->training_zombies.size(), 1U);  // kept, not alive, until the next step
  frame();
  EXPECT_EQ(count_spoken("Well done!"), 1);

  // The praise for the shooting step is still pending here. Presenting the next step resets
  // next_dialog_at, so that old advance cannot move the test off "melee".
  practise("melee");
  const auto close = map->training_zombies.at(0);
  std::vector<int> health;
  for (int i = 0; i < 3; ++i) {
    map->tutorial_player->weapons[0]->trigger_func(1);
    health.push_back(close->health);
  }
  // Each strike takes 25: 35, then 10, and the third stops at 0 instead of going to -15.
  EXPECT_EQ(health, (std::vector<int>{35, 10, 0}));
  EXPECT_FALSE(close->is_alive);
}

TEST_F(TutorialTest, ReloadCompletesWhenItsSceneEndsNotWhenItStarts) {
  practise("reload");
  EXPECT_EQ(map->pistol->charged, tut::RELOAD_STEP_ROUNDS);
  frame(pressed({Action::RELOAD}));
  // The rounds are back at once while the reload scene is still playing. A completion test based
  // on the round count alone would therefore praise too early.
  EXPECT_EQ(map->pistol->charged, map->pistol->bullets_in_chamber);
  EXPECT_TRUE(map->pistol->is_charging);
  frames_for(1.0);
  EXPECT_EQ(count_spoken("Well done!"), 0);
  // The scene ends somewhere in this second, between about 1.02 s and 2.02 s after the key was
  // pressed.
  frames_for(1.0);
  EXPECT_FALSE(map->pistol->is_charging);
  EXPECT_EQ(count_spoken("Well done!"), 1);
  // Reloading does nothing in the ammo and melee exercises.
  for (const auto id : {"ammo", "melee"}) {
    practise(id);
    // Below a full load, so a reload that wrongly went through would change the number.
    map->pistol->charged = 2;
    frame(pressed({Action::RELOAD}));
    EXPECT_EQ(map->pistol->charged, 2) << id;
  }
}

TEST_F(TutorialTest, TurnCountsTheShorterWayAcrossNorth) {
  struct Case {
    double from, to;
    bool done;
  };
  // The turn needed is 45 degrees. From 10 to 325 is 45 the short way and counts, while 10 to 330
  // is just 40, although the plain difference of 320 would pass. From 350 to 35 crosses north the
  // other way and is 45 again.
  for (const Case c : {Case{10, 325, true}, Case{10, 330, false}, Case{350, 35, true}, Case{0, 44.9, false},
                       Case{0, 315, true}}) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    practise("turn");
    // Set after practise, so that starting the step cannot overwrite the chosen heading.
    map->start_theta = c.from;
    map->tutorial_player->theta = c.to;
    frame();
    EXPECT_EQ(count_spoken("Well done!"), c.done ? 1 : 0);
  }
}

TEST_F(TutorialTest, SprintNeedsFiveRunningStepsAndOneSecond) {
  practise("sprint");
  const auto run = held({Action::SPRINT}, 0.0, 1.0);
  double completed_at = 0.0;
  const double started = clock.monotonic();
  // Gives up after 180 frames, about 3 s. In that case completed_at stays 0.0 and the duration
  // check below fails.
  for (int i = 0; i < 180 && completed_at == 0.0; ++i) {
    frame(run);
    if (count_spoken("Well done!") == 1) completed_at = clock.monotonic() - started;
  }
  const auto& player = *map->tutorial_player;
  EXPECT_GE(player.training_sprint_steps, 5);
  EXPECT_EQ(player.training_steps, player.training_sprint_steps);
  // The second is measured from the first sprinting step, not from the moment the exercise
  // started.
  EXPECT_GE(completed_at - (player.first_sprint_step_at - started), 1.0);
  EXPECT_LT(completed_at, 1.2);
  EXPECT_TRUE(sent.empty());
}

TEST_F(TutorialTest, RadarLetsOneBeepThroughASecond) {
  auto& player = *map->tutorial_player;
  // With the clock at 1000 this puts the last beep far in the past, so the first call is free to
  // sound.
  player._last_training_radar = 0.0;
  player.update_radar(0.0, 6.0);
  clock.advance(0.5);
  player.update_radar(0.0, 6.0);
  EXPECT_EQ(count_played("beep"), 1);
  clock.advance(0.5);
  // Exactly one second after the first beep, which is enough. It also shows that the refused call
  // half a second ago did not start the wait anew.
  player.update_radar(0.0, 6.0);
  EXPECT_EQ(count_played("beep"), 2);
}

TEST_F(TutorialTest, ForwardWithStrafeTakesOneStepPerIntervalUnlessForwardIsRefused) {
  practise("move");
  auto& player = *map->tutorial_player;
  frame(axes(1.0, 1.0, 0.0));
  EXPECT_EQ(player.training_steps, 1);
  // One cell forward from z 15 and none along x: with both axes full, the forward step wins.
  EXPECT_EQ(player.position, (Position3D{15.0, 0.0, 16.0}));
  frames_for(0.2, axes(1.0, 1.0, 0.0));
  EXPECT_EQ(player.training_steps, 1);
  // At the room's edge the forward step is refused and the sideways one taken.
  map->move_entity(map->tutorial_player, Position3D{15.0, 0.0, 30.0});
  player.t = 0;
  frame(axes(1.0, 1.0, 0.0));
  // Forward would leave the room at z 30, so x goes from 15 to 16 and z stays.
  EXPECT_EQ(player.position, (Position3D{16.0, 0.0, 30.0}));
  EXPECT_TRUE(sent.empty());
}

TEST_F(TutorialTest, TheExitConfirmationPausesTheChaseAndNoResumesIt) {
  practise("pursuit");
  const auto chaser = map->chaser;
  ASSERT_NE(chaser, nullptr);
  frames_for(1.0);
  EXPECT_EQ(chaser->position.z, 20.0);  // one walking step at 0.75 s
  frame(pressed({Action::OPEN_EXIT_MENU}));
  ASSERT_NE(map->object_with_focus(), nullptr);
  frames_for(3.0);
  EXPECT_EQ(chaser->position.z, 20.0);
  // Without the pause, three seconds would have been enough for the chaser to arrive and strike.
  EXPECT_EQ(map->tutorial_player->health, 60);
  EXPECT_TRUE(map->practicing);
  map->clear_menu();  // No
  frame();
  // Just one cell, although several ticks went by during the pause: missed ticks are not made up.
  EXPECT_EQ(chaser->position.z, 19.0);  // the overdue tick at once (now sprinting)
  // Half-second ticks take the chaser to 18, 17 and 16, and the next one strikes, 60 to 50. The
  // praise shows that being hit completes this exercise.
  frames_for(2.0);
  EXPECT_EQ(map->tutorial_player->health, 50);
  EXPECT_EQ(count_spoken("Well done!"), 1);
  EXPECT_TRUE(sent.empty());
}

TEST_F(TutorialTest, LeavingFromEveryStateLeavesNothingRunning) {
  enum class State { presented, practising, acknowledging, paused, reloading, right_after_a_hit };
  for (const State state : {State::presented, State::practising, State::acknowledging, State::paused,
                            State::reloading, State::right_after_a_hit}) {
    SCOPED_TRACE(static_cast<int>(state));
    build();
    scenes.clear();
    // A separate reference keeps the pistol alive after its map is gone, so that it can be fired
    // at the end.
    const auto pistol = map->pistol;
    switch (state) {
      case State::presented: present("final"); break;
      case State::practising: practise("final"); break;
      case State::acknowledging:
        practise("direction");
        map->_complete_step();
        break;
      case State::paused:
        practise("pursuit");
        frames_for(0.5);  // past the exit menu's reopening guard
        frame(pressed({Action::OPEN_EXIT_MENU}));
        ASSERT_NE(map->object_with_focus(), nullptr);
        break;
      case State::reloading:
        practise("reload");
        frame(pressed({Action::RELOAD}));
        ASSERT_TRUE(pistol->is_charging);
        break;
      case State::right_after_a_hit:
        practise("front_target");
        map->tutorial_player->weapons[1]->trigger_func(1);
        map->tutorial_player->weapons[1]->trigger_func(1);  // the kill: a body fall is pending
        break;
    }
    map->_on_exit();
    // Checked without running a frame: unlike Escape in a step menu, _on_exit changes the scene at
    // once.
    EXPECT_EQ(scenes, std::vector<std::string>{"MainMenu"});
    EXPECT_FALSE(any_zombie_registered());
    // The scene is gone; nothing of it runs later and a later attack reaches nothing.
    std::weak_ptr<tut::TutorialMap> gone = map;
    map.reset();
    // The fixture held the last reference. If a scheduled task or callback still owned the map, it
    // would live on and this would fail.
    EXPECT_TRUE(gone.expired());
    felt.clear();
    engine->clear_calls();
    // Loaded again, because the reload and hit cases leave different counts and an empty pistol
    // would prove nothing.
    pistol->charged = 8;
    pistol->trigger_func(1);
    // Longer than a reload scene, so a pending reload sound or body fall would be heard within
    // this time.
    frames_for(3.0);
    EXPECT_TRUE(felt.empty());
    EXPECT_EQ(count_played("m1911_charge"), 0);
    EXPECT_EQ(count_played("fall_"), 0);
    EXPECT_TRUE(sent.empty());
  }
}

}  // namespace
}  // namespace game_client::testing
