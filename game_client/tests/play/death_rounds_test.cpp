// Death, revival, the exit menu, rounds, power-ups and game over.
#include <gtest/gtest.h>

#include "game_client/game_components/entities/weapons/shooting.hpp"
#include "game_client/tests/play/support/play_fixture.hpp"

namespace game_client::testing {
namespace {

// Plays through dying, being revived, rounds, power-ups and the end of a game by moving the test
// clock with frame and run_for. die_player starts the death loop, and both revive and gameover
// stop it. The death countdown and the way out of a finished game are polled, so the tests call
// check_death_countdown and _advance_gameover_transition themselves after moving the clock;
// power-ups and the exit pause end as time runs. Most limits are tested just before and just after
// the moment they fall due.
class DeathRoundsTest : public PlayTest {};

TEST_F(DeathRoundsTest, DeathReportsLoopsAndTheCountdownFollowsTwentySecondsWithSecondWind) {
  auto p = add_local("ana", {0.0, 0.0, 0.0});
  p->perk_revive = true;
  // Another player's death is not reported from here; each client speaks for its own player.
  play->die_player("bo");
  EXPECT_TRUE(map->sent.empty());
  p->hurt(0);  // publishes "die"; the map's wiring calls die_player
  play->die_player("ana");
  ASSERT_EQ(sent_of("maps.die").size(), 1u);
  EXPECT_EQ(sent_of("maps.die")[0]["player"], "ana");
  EXPECT_TRUE(is_playing("deathloop"));
  run_for(20.0);
  play->check_death_countdown();
  EXPECT_FALSE(is_playing("countdown-timer")) << "not before more than 20 s";
  frame(0.05);
  // At 20.05 s the first call starts the timer, and the second must notice that and not start it
  // again.
  play->check_death_countdown();
  play->check_death_countdown();
  const auto names = played_names();
  EXPECT_EQ(std::count(names.begin(), names.end(), "countdown-timer"), 1);
}

TEST_F(DeathRoundsTest, RevivalRearmsAndBringsTheLocalPlayerBack) {
  auto p = add_local("ana", {0.0, 0.0, 0.0});
  auto other = add_other("Bo", {1.0, 0.0, 1.0});
  p->hurt(0);
  play->die_player("ana");
  // "nothing" is not a weapon to hand out, so the revived player gets the m1911 in the slot after
  // the knife.
  play->revive(Json{{"player", "bo"}, {"weapon", "nothing"}});
  EXPECT_TRUE(is_playing("deathloop")) << "another's revival leaves the local loop";
  ASSERT_EQ(other->weapons.size(), 2u);
  EXPECT_EQ(other->weapons[1]->name, "m1911");
  play->revive(Json{{"player", "ana"}, {"weapon", "m16"}});
  EXPECT_TRUE(p->is_alive);
  EXPECT_EQ(p->active_weapon, 0);
  EXPECT_EQ(p->weapons[0]->name, "knife");
  EXPECT_EQ(p->weapons[1]->name, "m16");
  EXPECT_EQ(p->weapons[1]->count, 80);
  EXPECT_FALSE(is_playing("deathloop"));
  // Clearing this flag lets the countdown run again at the next death.
  EXPECT_FALSE(play->executed_death_counter);
}

TEST_F(DeathRoundsTest, TheExitMenuGuardAndTheExitsPause) {
  add_local("ana", {0.0, 0.0, 0.0});
  play->show_exit_menu();
  EXPECT_TRUE(host->focus);
  host->focus.reset();
  frame(0.3);
  play->show_exit_menu();
  EXPECT_FALSE(host->focus) << "0.3 s after the last opening is still guarded";
  // The refused press did not restart the guard: this one comes 0.31 s after the first opening but
  // only 0.01 s after the refusal.
  frame(0.01);
  play->show_exit_menu();
  EXPECT_TRUE(host->focus) << "0.31 s after it opens";
  play->_on_exit();
  EXPECT_EQ(host->events, (std::vector<std::string>{"clear", "disconnect"}));
  // The connection is dropped at once, but the menu follows half a second later: not yet at 0.49
  // s, and done by 0.51 s.
  run_for(0.49);
  EXPECT_EQ(host->events.size(), 2u);
  run_for(0.02);
  EXPECT_EQ(host->events.back(), "scene MainMenu");
}

TEST_F(DeathRoundsTest, RoundsClearZombiesAndTellTheTally) {
  add_local("ana", {0.0, 0.0, 0.0});
  for (int i = 0; i < 4; ++i) add_zombie("z" + std::to_string(i), {1.0, 0.0, 1.0});
  play->start_round(Json{{"round", 3}});
  EXPECT_TRUE(map->get_entities_by_tag("enemy")->empty());
  EXPECT_EQ(play->current_round, 3);
  EXPECT_EQ(play->chat_categories[0].messages.back(), "Round 3 has started!");
  EXPECT_EQ(played_names(), std::vector<std::string>{"round_start"});
  // The leading line break yields no empty chat line: the tally is one heading and two players.
  play->finish_round(Json{{"stats", "\nana: 12\nbo: 4"}});
  EXPECT_EQ(std::vector<std::string>(play->chat_categories[0].messages.end() - 3, play->chat_categories[0].messages.end()),
            (std::vector<std::string>{"Zombies killed: ", "ana: 12", "bo: 4"}));
  // An empty tally adds nothing, not even the heading, so the history stays at the round's line
  // plus three.
  play->finish_round(Json{{"stats", ""}});
  EXPECT_EQ(play->chat_categories[0].messages.size(), 4u);
}

TEST_F(DeathRoundsTest, TimedPowerupsLastFortyFiveSecondsAndAreNotExtended) {
  auto p = add_local("ana", {0.0, 0.0, 0.0});
  play->powerup(Json{{"type", "instakill"}});
  EXPECT_TRUE(play->instakill);
  EXPECT_TRUE(is_playing("instakill_loop"));
  run_for(10.0);
  // This second pick-up at 10 s is ignored. The effect is still on at 44.9 s and gone at 45.1 s;
  // had the time been extended, it would last until 55 s.
  play->powerup(Json{{"type", "instakill"}});
  play->powerup(Json{{"type", "carpenter"}});
  run_for(34.9);
  EXPECT_TRUE(play->instakill);
  run_for(0.2);
  EXPECT_FALSE(play->instakill);
  EXPECT_FALSE(is_playing("instakill_loop"));
  const auto names = played_names();
  EXPECT_EQ(std::count(names.begin(), names.end(), "en_ann_instakill"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "instakill_stop"), 1);
  // Fire sales: the long announcement once per map.
  play->powerup(Json{{"type", "firesale"}});
  // The first sale must have ended, or the next one would be ignored like the second instakill.
  run_for(45.1);
  EXPECT_FALSE(play->firesale);
  play->powerup(Json{{"type", "firesale"}});
  EXPECT_EQ(played_names().back(), "mus_short_firesale");
  EXPECT_EQ(played_names()[played_names().size() - 2], "en_firesale_short");
  // Max ammo refills reserves only.
  auto gun = std::dynamic_pointer_cast<gc::entities::weapons::Weapon>(p->weapons[1]);
  gun->count = 12;
  gun->charged = 3;
  play->powerup(Json{{"type", "max_ammo"}});
  EXPECT_EQ(gun->count, gun->max_ammo);
  EXPECT_EQ(gun->charged, 3);
}

TEST_F(DeathRoundsTest, GameOverWaitsForItsMusicAtMostTwentyFiveSeconds) {
  // Offline play ends in the main menu after a disconnect; online play goes back to the safe zone
  // and stays connected.
  struct Case {
    bool offline;
    std::vector<std::string> events;
  } cases[] = {{false, {"clear", "unstick", "scene SafeZone"}},
               {true, {"clear", "unstick", "disconnect", "scene MainMenu"}}};
  for (const auto& c : cases) {
    reset();
    auto p = add_local("ana", {0.0, 0.0, 0.0});
    host->offline = c.offline;
    p->hurt(0);
    play->die_player("ana");
    play->gameover();
    EXPECT_FALSE(is_playing("deathloop"));
    EXPECT_TRUE(map->is_input_locked());
    run_for(10.0);
    play->gameover();  // ignored: the deadline is not moved
    // 100 frames of 0.149 s after the first 10 s make 24.9 s, and the next 0.2 s passes the limit.
    // A deadline moved by the second gameover call would be at 35 s.
    for (int i = 0; i < 100; ++i) {
      frame(0.149);
      play->_advance_gameover_transition();
    }
    EXPECT_EQ(host->events.size(), 1u) << "the music still plays before 25 s";
    frame(0.2);
    play->_advance_gameover_transition();
    EXPECT_EQ(host->events, c.events);
    EXPECT_FALSE(is_playing("mus_gameover"));
  }
  // The music ending leaves at once.
  reset();
  add_local("ana", {0.0, 0.0, 0.0});
  play->gameover();
  // No time passes here, so only the end of the music can release the transition.
  finish("mus_gameover");
  play->_advance_gameover_transition();
  EXPECT_EQ(host->events.back(), "scene SafeZone");
}

}  // namespace
}  // namespace game_client::testing
