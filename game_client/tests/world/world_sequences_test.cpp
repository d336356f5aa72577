// Timed sequences on the map's timers: the mystery box's spin and the perk
// machine's drinking sequence, frame by frame on the fake clock. Nothing
// blocks, the input lock is released on every path, every wait ends, and a
// map destroyed mid-sequence leaves nothing running and no voice.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "game_client/game_components/entities/interactive/area.hpp"
#include "game_client/game_components/entities/interactive/mistery_box.hpp"
#include "game_client/game_components/entities/interactive/perk_tonic.hpp"
#include "game_client/game_components/sequence.hpp"
#include "game_client/tests/world/support/world_fixture.hpp"

namespace {

namespace interactive = game_client::game_components::entities::interactive;
namespace sequence = game_client::game_components::sequence;
using game_client::testing::WorldTest;
using tessal::maps::Position;

// Gives the sounds fixed lengths, so the expected time of each step can be worked out by adding
// them up.
class Sequences : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    // This table decides when a started voice ends; a name taken out of it plays on until
    // something stops it.
    lengths = {{"box_open", 1.0},      {"box_music", 6.0},     {"box_close", 1.5},   {"perk_dispense", 1.2},
               {"perk_opened", 0.8},   {"perk_swallow", 2.0},  {"perk_belch", 0.6},  {"perk_break", 0.7},
               {"mus_ironbrew_sting", 3.0}, {"mus_revive_sting", 3.0}, {"get_ironbrew", 1.0}};
    // The map gets its own copy, which is what a sequence can ask for as a sound's expected
    // length. Keeping the two apart lets a test hold a voice beyond the length the map knows.
    for (const auto& [name, seconds] : lengths) map->lengths[name] = seconds;
  }

  // Jingle and sting are the same for every type, so tests look for the ironbrew names even when
  // the machine sells something else.
  std::shared_ptr<interactive::PerkTonic> machine(const std::string& type) {
    auto perk = std::make_shared<interactive::PerkTonic>(Position{5, 0, 5}, "mus_ironbrew_jingle",
                                                         "mus_ironbrew_sting", type, "Ironbrew");
    map->spawn(perk);
    perk->in_use = false;  // the reply handler clears it before the effect
    return perk;
  }

  // When the named voice first started (among voices from `from` on), or a negative number.
  double started(const std::string& name, std::size_t from = 0) {
    // Voices of earlier cases stay in the list, so a caller passes its earlier size as the start
    // to find only its own. The negative result cannot be mistaken for a time on the clock.
    const auto all = voices();
    for (std::size_t i = from; i < all.size(); ++i) {
      if (all[i].name == name) return all[i].started_at;
    }
    return -1.0;
  }
};

TEST_F(Sequences, TheBoxPlaysThreeSoundsInTurnAtItsCurrentPlaceThenCompletes) {
  auto box = std::make_shared<interactive::MysteryBox>();
  EXPECT_EQ(box->name, "Mystery Box");
  EXPECT_TRUE(box->has_tag("box"));
  box->position = {10, 0, 10};
  bool done = false;
  const double t0 = clock.monotonic();
  box->use_box(*map, [&] { done = true; });
  play_for(0.5);
  box->position = {20, 0, 30};  // moved while "box_open" plays
  // Together with the first half second this makes 9.5 seconds, enough for the 1.0 + 6.0 + 1.5 =
  // 8.5 of the three sounds.
  play_for(9.0);
  ASSERT_TRUE(done);
  const auto v = voices();
  ASSERT_EQ(v.size(), 3U);
  EXPECT_EQ(v[0].name, "box_open");
  EXPECT_EQ(v[1].name, "box_music");
  EXPECT_EQ(v[2].name, "box_close");
  // The position is read as each sound starts: the opening sound keeps the old place, and the two
  // that follow the move use the new one.
  EXPECT_EQ(v[0].x, 10);
  EXPECT_EQ(v[1].x, 20);
  EXPECT_EQ(v[2].z, 30);
  // Each starts within a frame of the previous one's end: never two at once.
  EXPECT_NEAR(v[1].started_at - t0, 1.0, 0.05);
  // The closing sound is due after 1.0 + 6.0 = 7.0 seconds. The tolerance is wider than above
  // because each wait can end up to a frame late.
  EXPECT_NEAR(v[2].started_at - t0, 7.0, 0.1);
  box->disable();
  // Disabling does not remove the box, it moves it to the off-map position.
  EXPECT_EQ(box->position, interactive::kBoxOffMap);
}

TEST_F(Sequences, WaitsEndWhenAVoiceDoesNotStartOrNeverEnds) {
  struct Case {
    const char* what;
    bool voices_start;
    bool voices_end;
    double within;
  };
  // The second limit adds up the capped waits: 1.0 + 0.5, 6.0 + 0.5 and 1.5 + 0.5 make 10 seconds,
  // plus 0.2 for frames.
  const Case cases[] = {
      {"no voice counts as ended", false, true, 0.1},
      // Three sounds held to their length + 0.5 s each.
      {"stuck voices are capped", true, false, 1.5 + 6.5 + 2.0 + 0.2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    engine->start_no_voices(!c.voices_start);
    // Only the fixture's table is emptied, so voices no longer end, while the map still knows the
    // lengths from which the caps are worked out.
    if (!c.voices_end) lengths.clear();
    auto box = std::make_shared<interactive::MysteryBox>("box", Position{1, 0, 1});
    bool done = false;
    box->use_box(*map, [&] { done = true; });
    const double t0 = clock.monotonic();
    while (!done && clock.monotonic() - t0 < 30.0) play_for(1.0 / 60);
    EXPECT_TRUE(done);
    EXPECT_LE(clock.monotonic() - t0, c.within);
  }
}

// An exception in a step must not escape into the frame loop or skip the cleanup; it ends the
// sequence, and the steps after it are dropped.
TEST_F(Sequences, ASequenceWhoseStepFailsEndsAndStillCleansUp) {
  int ran = 0;
  bool cleaned = false;
  sequence::Sequence::start(map->timers(),
                            {sequence::Step::wait(0.5), sequence::Step::run([] { throw std::runtime_error("x"); }),
                             sequence::Step::run([&] { ++ran; })},
                            [&] { cleaned = true; });
  // The sequence is still in its first wait, so a cleanup at this point would have come too early.
  EXPECT_FALSE(cleaned);
  map->run_for(1.0);
  EXPECT_TRUE(cleaned);
  EXPECT_EQ(ran, 0);
  // A failed sequence must not leave a timer behind that could wake it again.
  EXPECT_EQ(map->timers().pending(), 0U);
}

TEST_F(Sequences, PerkPurchasesLockInputFromDispenseToBreakAndGrantOnTime) {
  struct Case {
    std::string type;
    double grant_after_unlock;
    const char* line;
  };
  // Type "q" is granted 2 seconds after the unlock and "j" 32 seconds after it. An unknown type
  // still runs the whole sequence but grants nothing.
  const Case cases[] = {{"q", 2.0, "perk_revive"}, {"j", 32.0, "perk_ironbru"}, {"x", -1.0, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    // A new map for each case starts with no lock changes and a blank recipient, so the counts
    // below belong to this purchase alone.
    map = std::make_unique<game_client::testing::WorldMapStandIn>(clock);
    map->place_player({5, 0, 5});
    map->recipient.area = "hall";
    // The area's name has to match the recipient's, since the ironbrew effect looks up the
    // player's area to change its step sounds.
    map->add_area(std::make_shared<interactive::Area>(0, 50, 0, 50, "hall", "preset", "OFF", "concrete"));
    for (const auto& [name, seconds] : lengths) map->lengths[name] = seconds;
    auto perk = machine(c.type);
    const std::size_t before = voices().size();
    perk->activate_(*map);
    ASSERT_EQ(map->lock_changes.size(), 1U);
    EXPECT_TRUE(map->is_input_locked());
    const double locked_at = map->lock_changes[0].first;
    // The longest case needs about 7.2 seconds to the unlock and 32 more to the grant, 39.2 in
    // all.
    play_for(45.0);
    ASSERT_EQ(map->lock_changes.size(), 2U);
    const double unlocked_at = map->lock_changes[1].first;
    EXPECT_FALSE(map->is_input_locked());
    // Sting and dispense start together, with the lock.
    const auto v = voices();
    EXPECT_EQ(v[before].name, "mus_ironbrew_sting");
    EXPECT_EQ(v[before + 1].name, "perk_dispense");
    EXPECT_NEAR(started("perk_dispense", before), locked_at, 1e-9);
    // The unlock comes right after "perk_break" starts: three sounds + 3.2 s.
    EXPECT_NEAR(started("perk_break", before), unlocked_at, 1e-9);
    // Dispensing, opening and swallowing take 1.2 + 0.8 + 2.0 = 4.0 seconds, and fixed pauses of
    // 3.2 bring the lock to 7.2. The lengths of the belch and the break do not enter into it.
    EXPECT_NEAR(unlocked_at - locked_at, 1.2 + 0.8 + 2.0 + 3.2, 0.1);
    const auto& player = map->recipient;
    if (c.line == nullptr) {
      EXPECT_TRUE(player.lines.empty());
      EXPECT_FALSE(player.revive || player.ironbrew);
      continue;
    }
    EXPECT_EQ(player.lines, (std::vector<std::string>{c.line}));
    if (c.type == "q") {
      EXPECT_TRUE(player.revive);
    } else {
      EXPECT_TRUE(player.ironbrew);
      EXPECT_EQ(player.running_energy, 10);
      EXPECT_EQ(player.steps, (std::vector<std::string>{"ironbrew_step1", "ironbrew_step2"}));
      // Walking and running get the same list of sounds.
      EXPECT_EQ(player.sprint_steps, player.steps);
      EXPECT_NEAR(started("get_ironbrew", before) - unlocked_at, c.grant_after_unlock, 0.05);
    }
  }
}

// With no area of that name the lookup gives null. The step sounds then stay as they were, but the
// rest of the effect must still be applied.
TEST_F(Sequences, IronbrewOutsideAnyKnownAreaStillSetsTheEnergy) {
  map->place_player({5, 0, 5});
  map->recipient.area = "nowhere";
  map->recipient.steps = {"water_step1"};
  auto perk = machine("j");
  perk->activate_(*map);
  play_for(45.0);
  EXPECT_EQ(map->recipient.running_energy, 10);
  EXPECT_EQ(map->recipient.steps, (std::vector<std::string>{"water_step1"}));
}

TEST_F(Sequences, AMachineInUseIgnoresTheEffectAndStaysSilentUntilEnabled) {
  // Built directly rather than through the helper, because the helper clears the in-use flag and
  // this test needs the machine as it is first created.
  auto perk = std::make_shared<interactive::PerkTonic>(Position{5, 0, 5}, "mus_revive_jingle", "mus_revive_sting",
                                                       "q", "Second wind");
  map->spawn(perk);
  map->run_for(1.0);
  perk->activate_(*map);
  EXPECT_TRUE(voices().empty());
  EXPECT_TRUE(map->lock_changes.empty());
  // Enabling plays the sounds and clears the flag, after which the machine's own updates keep the
  // jingle going.
  map->enable_perks();
  EXPECT_EQ(playing_names(), (std::vector<std::string>{"mus_revive_jingle", "perk_machine"}));
  finish("mus_revive_jingle");
  map->frame();
  EXPECT_EQ(playing_names(), (std::vector<std::string>{"mus_revive_jingle", "perk_machine"}));
  // Two starts of two sounds each. Still only two are playing, so the restart replaced the old
  // ambient loop instead of adding to it.
  EXPECT_EQ(voices().size(), 4U) << "a jingle that ended restarts with its ambient loop";
  perk->activate(*map);
  EXPECT_EQ(map->sent.back().dump(), R"({"action":"maps.perk","position":[5.0,0.0,5.0],"type":"q"})");
}

// A jingle that cannot start looks the same as one that has ended. Without a limit, the machine
// would restart its ambient loop in each of the 60 frames run here.
TEST_F(Sequences, AJingleMissingFromThePacksIsTriedOnceMoreNotEveryFrame) {
  auto perk = std::make_shared<interactive::PerkTonic>(Position{5, 0, 5}, "mus_unpacked_jingle", "mus_revive_sting",
                                                       "q", "Second wind");
  map->spawn(perk);
  map->enable_perks();
  map->run_for(1.0);
  // The first start and one retry, each with its ambient loop; then nothing.
  const auto started = started_names();
  EXPECT_EQ(std::count(started.begin(), started.end(), "perk_machine"), 2);
  EXPECT_TRUE(is_playing("perk_machine"));
}

TEST_F(Sequences, ClearingTheMapSilencesTheMachineButTheSequenceFinishes) {
  map->place_player({5, 0, 5});
  auto perk = machine("q");
  perk->play_sound();
  perk->activate_(*map);
  // Stops inside the drinking part, which lasts until 7.2 seconds, so clear arrives while the
  // input is still locked.
  play_for(2.0);
  perk->clear(*map);
  play_for(20.0);
  EXPECT_FALSE(map->is_input_locked());
  // The unlock and the grant run on the map's timers, not on the machine's sounds, so clearing the
  // machine must not cancel them; the 22 seconds in total cover the grant at about 9.2.
  EXPECT_TRUE(map->recipient.revive);
  EXPECT_FALSE(is_playing("mus_ironbrew_jingle"));
}

TEST_F(Sequences, ADestroyedMapEndsItsSequencesWithTheirVoices) {
  struct Case {
    const char* what;
    double after;
  };
  // The times fall into different stages: 1.5 is between dispensing and swallowing, 5.0 is in the
  // pauses before the unlock at 7.2, and 10.0 is after the unlock but before the grant at 39.2.
  for (const Case c : {Case{"mid drink", 1.5}, Case{"during the settle", 5.0}, Case{"before the grant", 10.0}}) {
    SCOPED_TRACE(c.what);
    // The new map starts with an empty table of lengths; the one filled during setup belonged to
    // the map it replaces.
    map = std::make_unique<game_client::testing::WorldMapStandIn>(clock);
    map->place_player({5, 0, 5});
    auto perk = machine("j");
    auto box = std::make_shared<interactive::MysteryBox>("box", Position{2, 0, 2});
    bool box_done = false;
    perk->activate_(*map);
    box->use_box(*map, [&] { box_done = true; });
    lengths.erase("box_music");  // the spin music plays on as long as the map lives
    play_for(c.after);
    // Destroying the map takes its timers with it, and the sequences they drive must let go of
    // their voices at that moment.
    map.reset();
    // Only the machine's own sting may still sound; nothing of a sequence does.
    for (const auto& name : playing_names()) {
      EXPECT_TRUE(name == "mus_ironbrew_sting") << name;
    }
    // The sting belongs to the machine, which the test still holds, so it has to be stopped and
    // released separately.
    perk->stop();
    perk->handle.reset();
    EXPECT_TRUE(playing_names().empty());
    // Restored for the next case, which uses the same fixture table.
    lengths["box_music"] = 6.0;
    map = std::make_unique<game_client::testing::WorldMapStandIn>(clock);
    map->run_for(1.0);  // a fresh map's frames run nothing of the old one
    // A sequence cut off by the end of its map must not report completion, neither at that moment
    // nor later from the new map's frames.
    EXPECT_FALSE(box_done);
    EXPECT_TRUE(map->lock_changes.empty());
  }
}

}  // namespace
