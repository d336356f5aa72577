// Health, death and revival as the server reports them; the guarded
// operations; requests; inventory (slots, grants, announcements); the input
// table's first-match rule; voice lines, radar and ping.
#include <gtest/gtest.h>

#include "game_client/game_components/entities/weapons/create_weapon.hpp"
#include "game_client/game_components/entities/weapons/manual.hpp"
#include "game_client/tests/support/player_fixture.hpp"

namespace game_client::testing {
namespace {

using gc::entities::MapCommand;
using gc::entities::weapons::Weapon;
using input::Action;

// Rows share one player. hurt takes the health the server reports, not a loss to subtract, so 30
// can follow 1 in another order and still be stored as it is.
TEST_F(PlayerWorldTest, HurtAppliesTheReportedHealthAndDiesAtOneOrLess) {
  std::vector<std::string> died;
  // The handler keeps a reference to died, so died is declared first and outlives the
  // subscription.
  tessal::utils::Subscription sub("die", [&](const tessal::utils::Kwargs& k) { died.push_back(k.get_string("player")); });
  struct Case {
    int hp;
    bool pain;
    std::vector<std::string> sounds;  // in order; "pain" = one of man_hurt1-4
    bool dies;
  };
  // 2 is the lowest health that survives and 1 the highest that kills. The last row also passes
  // pain as true, yet expects the death sound alone: dying replaces the pain and bite pair.
  const std::vector<Case> cases = {{30, true, {"pain", "bite"}, false},
                                   {2, true, {"pain", "bite"}, false},
                                   {30, false, {}, false},
                                   {1, true, {"death"}, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hp);
    // A row that dies leaves is_alive false, so each row starts from a living player whatever the
    // order of the table.
    player->is_alive = true;
    died.clear();
    engine->clear_calls();
    player->hurt(c.hp, c.pain);
    EXPECT_EQ(player->health, c.hp);
    auto names = played();
    // Fatal on a mismatch, because the loop below indexes c.sounds with positions taken from
    // names.
    ASSERT_EQ(names.size(), c.sounds.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (c.sounds[i] == "pain") {
        EXPECT_EQ(names[i].rfind("man_hurt", 0), 0U) << names[i];
      } else {
        EXPECT_EQ(names[i], c.sounds[i]);
      }
    }
    EXPECT_TRUE(engine->calls_named("play_3d").empty());  // the local player hears itself flat
    EXPECT_EQ(player->is_alive, !c.dies);
    // Comparing the whole list also catches a death announced twice, or one announced for a player
    // who survived.
    EXPECT_EQ(died, c.dies ? std::vector<std::string>{"ana"} : std::vector<std::string>{});
  }
}

// Another player's pain and bite go through play_3d, two calls for one hurt, where the local
// player's use none.
TEST_F(PlayerWorldTest, AnotherPlayersPainIsPlacedAndASecondHurtCutsTheFirstOff) {
  auto other = gc::entities::create_character("Yevgen", 60, map.get(), {3.0, 0.0, 4.0});
  map->add_entity(other);
  other->hurt(40);
  ASSERT_EQ(engine->calls_named("play_3d").size(), 2U);
  // The handle is copied before the second hurt, which puts a new sound in bite_. Without the
  // copy, the first channel could no longer be looked up.
  const auto first_bite = other->bite_;
  other->hurt(30);
  EXPECT_FALSE(engine->playing().contains(first_bite->channel_id()));
  EXPECT_TRUE(engine->playing().contains(other->bite_->channel_id()));
}

TEST_F(PlayerWorldTest, DownedPlayersGuardedOperationsDoNothingButRevivalAndTurningAct) {
  player->hurt(0);
  // Cleared after the fall, so that the check below sees just what the guarded calls send.
  sent.clear();
  player->move("up");
  player->attack();
  player->charge();
  player->speak_health();
  player->change_weapon(1);
  player->cycle_weapon();
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(player->active_weapon, 0);
  // A downed player needs perk_revive before the request goes out. A living one does not, as the
  // request test below shows.
  player->use_revival();
  EXPECT_TRUE(sent.empty());  // down without the perk
  player->perk_revive = true;
  player->use_revival();
  ASSERT_EQ(sent_of("maps.revive").size(), 1U);
  EXPECT_EQ(sent_of("maps.revive")[0]["player"], "ana");
  // Turning is not guarded by the life state: the new angle is stored while the player is still
  // down.
  player->_set_theta_after_turn(0, 30);
  EXPECT_DOUBLE_EQ(player->theta, 30.0);

  // Set so that its removal can be seen: finish_revival has to take both perks away as well as
  // restore full health.
  player->perk_ironbrew = true;
  player->finish_revival();
  EXPECT_TRUE(player->is_alive);
  EXPECT_EQ(player->health, player->max_health);
  EXPECT_FALSE(player->perk_revive);
  EXPECT_FALSE(player->perk_ironbrew);
}

// A reload names the held weapon, while the health and revive requests name the player. Whole JSON
// objects are compared, so an extra or renamed key fails as well as a missing one.
TEST_F(PlayerWorldTest, RequestsCarryTheNamesTheServerExpects) {
  player->active_weapon = 0;
  player->charge();  // a knife has no reload
  EXPECT_TRUE(sent.empty());
  player->active_weapon = 1;
  player->charge();
  player->speak_health();
  player->use_revival();
  ASSERT_EQ(sent.size(), 3U);
  EXPECT_EQ(sent[0], (Json{{"action", "maps.reload_weapon"}, {"weapon", "m1911"}}));
  EXPECT_EQ(sent[1], (Json{{"action", "maps.ask_health"}, {"player", "ana"}}));
  EXPECT_EQ(sent[2], (Json{{"action", "maps.revive"}, {"player", "ana"}}));
}

// Three states of the slot index: slot 0 holds the knife, slot 7 is past the end, and with the
// list cleared even slot 0 is past the end. The last two must answer false instead of reading the
// list.
TEST_F(PlayerWorldTest, ManualWeaponIsFalseWithoutWeaponsOrAnEmptySlot) {
  EXPECT_TRUE(player->manual_weapon());
  player->active_weapon = 7;
  EXPECT_FALSE(player->manual_weapon());
  player->weapons.clear();
  player->active_weapon = 0;
  EXPECT_FALSE(player->manual_weapon());
  player->attack();  // nothing to use
  EXPECT_TRUE(sent.empty());
}

TEST_F(PlayerWorldTest, GrantsFollowTheSlotRule) {
  struct Case {
    std::vector<std::string> start;  // registry names, slot 0 first
    int held;
    std::string grant;
    std::vector<std::string> expected;  // weapon names after the grant
    int held_after;
  };
  // Slot 0 is for the manual weapon and up to two firearms follow. With room left, a firearm is
  // appended. With both places taken it replaces the held firearm, or the last slot when the
  // manual weapon is held: corvane takes slot 1 in the second row and slot 2 in the third. A new
  // manual weapon replaces slot 0, and an owned or empty name changes nothing.
  const std::vector<Case> cases = {
      {{"manualWeapon", "m1911"}, 1, "ak47", {"knife", "m1911", "ak47"}, 1},
      {{"manualWeapon", "m1911", "ak47"}, 1, "corvane", {"knife", "corvane", "ak47"}, 1},
      {{"manualWeapon", "m1911", "ak47"}, 0, "corvane", {"knife", "m1911", "corvane"}, 0},
      {{"manualWeapon", "m1911"}, 0, "sword", {"sword", "m1911"}, 0},
      {{}, 0, "sword", {"sword"}, 0},
      {{"manualWeapon", "m1911"}, 1, "knife", {"knife", "m1911"}, 1},
      {{"manualWeapon", "m1911"}, 1, "", {"knife", "m1911"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.grant);
    player->weapons.clear();
    // Start uses registry names and expected uses the weapons' own names, which can differ:
    // "manualWeapon" creates a weapon named "knife".
    for (const auto& n : c.start) player->weapons.push_back(gc::entities::weapons::create_weapon(n));
    player->active_weapon = c.held;
    player->give_ammo(c.grant);
    std::vector<std::string> names;
    for (const auto& w : player->weapons) names.push_back(w->name);
    EXPECT_EQ(names, c.expected);
    // The held index stays put even when the weapon under it is exchanged, so in the second row
    // the player ends up holding the corvane.
    EXPECT_EQ(player->active_weapon, c.held_after);
  }
}

TEST_F(PlayerWorldTest, AGrantedFirearmIsFullAndAnOwnedOneGetsItsReserveBack) {
  // Set before the grant, since the 25 loaded and 100 in reserve expected below are the catalog's
  // figures.
  map->weapon_catalog = Json{{"ak47", {{"magazine", 25}, {"reserve", 100}}}};
  player->give_ammo("ak47");
  // With one firearm owned there is still room, so the ak47 is at the back. The cast is needed to
  // reach the ammunition counts of a firearm.
  auto ak = std::dynamic_pointer_cast<Weapon>(player->weapons.back());
  ASSERT_NE(ak, nullptr);
  EXPECT_EQ(ak->charged, 25);
  EXPECT_EQ(ak->count, 100);
  ak->count = 3;
  ak->charged = 4;
  // A second grant refills the reserve from 3 to 100 and leaves the 4 loaded rounds alone.
  player->give_ammo("ak47");
  EXPECT_EQ(ak->count, 100);
  EXPECT_EQ(ak->charged, 4);
}

TEST_F(PlayerWorldTest, TheInputTableRunsTheFirstPressedEntryWhoseConditionHolds) {
  struct Case {
    std::string map_type;
    std::initializer_list<Action> keys;
    std::vector<std::string> actions_sent;
    std::vector<MapCommand> commands;
  };
  // An entry whose condition fails lets the search go on; one that runs ends it. ANNOUNCE_HEALTH
  // with OPEN_CHAT therefore asks for health on "map" and opens the chat on "safe". Results land
  // in two places, requests in sent and local commands in map->commands, and both are compared so
  // that a second entry running shows up.
  const std::vector<Case> cases = {
      {"map", {Action::ANNOUNCE_HEALTH, Action::OPEN_CHAT}, {"maps.ask_health"}, {}},
      {"safe", {Action::ANNOUNCE_HEALTH, Action::OPEN_CHAT}, {}, {MapCommand::send_message}},
      {"safe", {Action::RELOAD, Action::REQUEST_PLAYER_LIST}, {"maps.players"}, {}},
      {"map", {Action::OPEN_DEBUG_MENU, Action::READ_LAST_MESSAGE}, {}, {}},
      {"map", {Action::INTERACT, Action::ANNOUNCE_POINTS}, {}, {MapCommand::interact}},
      {"map", {Action::ANNOUNCE_POINTS}, {"maps.get_points"}, {}},
      {"map", {Action::ANNOUNCE_KILLS}, {"maps.get_killed_zombies"}, {}},
      {"map", {Action::PLAYER_3_INFO}, {}, {MapCommand::get_player_info}},
      {"map", {Action::REVIVE}, {"maps.revive"}, {}},
      {"safe", {Action::REVIVE, Action::ASK_PLAYER_LIST}, {}, {MapCommand::ask_player_list}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.map_type + " " + std::to_string(c.keys.size()));
    map->type = c.map_type;
    sent.clear();
    map->commands.clear();
    player->input_processor(pressed(c.keys));
    std::vector<std::string> actions;
    for (const auto& m : sent) actions.push_back(m["action"]);
    EXPECT_EQ(actions, c.actions_sent);
    std::vector<MapCommand> commands;
    // The index paired with each command is dropped, so the PLAYER_3_INFO row checks the command
    // and not which player it names.
    for (const auto& [command, index] : map->commands) commands.push_back(command);
    EXPECT_EQ(commands, c.commands);
  }
  // The same keys did nothing in the table above without admin rights. The map type is still
  // "safe" here, left by the last row.
  admin = true;
  map->commands.clear();
  player->input_processor(pressed({Action::OPEN_DEBUG_MENU, Action::READ_LAST_MESSAGE}));
  ASSERT_EQ(map->commands.size(), 1U);
  EXPECT_EQ(map->commands[0].first, MapCommand::show_debug_menu);
}

TEST_F(PlayerWorldTest, WeaponKeysSpeakTheWeaponAndAMissingSlotIsEmpty) {
  map->update_frame(pressed({Action::WEAPON_1}));
  EXPECT_EQ(player->active_weapon, 0);
  map->update_frame(pressed({Action::WEAPON_2}));
  EXPECT_EQ(player->active_weapon, 1);
  // There are two weapons, so the third key finds no slot and the index falls back to 0 instead of
  // staying at 1.
  map->update_frame(pressed({Action::WEAPON_3}));
  EXPECT_EQ(player->active_weapon, 0);
  // Put back on the last slot, so that the first cycle has to wrap from 1 to 0.
  player->active_weapon = 1;
  player->cycle_weapon();
  EXPECT_EQ(player->active_weapon, 0);
  player->cycle_weapon();
  EXPECT_EQ(player->active_weapon, 1);
}

TEST_F(PlayerWorldTest, VoiceLinesFollowTheSchemaAndTheLifeState) {
  // The pair gives the first and last clip number, matching the ten names loaded below.
  map->voice_schema["halvorsen"]["kill_headshot"] = {1, 10};
  const std::uint8_t byte = 0;
  for (int i = 1; i <= 10; ++i) {
    sound::get_sound_manager().load_sound_from_memory("en_vrl_halvorsen_kill_headshot" + std::to_string(i), {&byte, 1});
  }
  auto voice = player->play_character_sound("kill_headshot");
  ASSERT_NE(voice, nullptr);
  // Just the prefix is compared, as the clip number is chosen by the call.
  EXPECT_EQ(voice->sound_name().rfind("en_vrl_halvorsen_kill_headshot", 0), 0U);
  EXPECT_EQ(player->play_character_sound("powerup_insta"), nullptr);
  player->is_alive = false;
  EXPECT_EQ(player->play_character_sound("kill_headshot"), nullptr);
  // The second argument lets a line play for a player who is not alive; without it the same call
  // returns null.
  EXPECT_NE(player->play_character_sound("kill_headshot", true), nullptr);
}

TEST_F(PlayerWorldTest, RadarAndPingKeepSeparateHandlesAndPingIsThrottled) {
  configuration::app()["settings"].set("turn_orientation_beeps", true);
  player->update_radar(90.0, 15.0);
  // Copied so that the blip's own channel can be checked after the mark beep. Turning from 44 to
  // 46 crosses 45 and so plays a beep of its own.
  const auto blip = player->radar_beep_;
  player->_set_theta_after_turn(44.0, 46.0);  // a mark beep must not cut the blip off
  ASSERT_NE(blip, nullptr);
  EXPECT_TRUE(engine->playing().contains(blip->channel_id()));
  // The radar call came first, so index 0 is the blip: a bearing of 90 puts it on the positive x
  // axis.
  EXPECT_NE(engine->calls_named("play_3d")[0].find("beep 3 0 0"), std::string::npos)
      << engine->calls_named("play_3d")[0];
  engine->clear_calls();
  player->ping();
  // Pings come at 0, 400 and 501 ms, and the second is refused. The third sounds though it is 101
  // ms after the refused one, so a refused ping does not restart the wait.
  advance_ms(400);
  player->ping();
  advance_ms(101);
  player->ping();
  const auto names = played();
  EXPECT_EQ(std::count(names.begin(), names.end(), "zmb_close"), 2);
}

TEST_F(PlayerWorldTest, CoordinatesBoxAndAmmunitionAreSpokenInTheirShortestForm) {
  // Only x and z are spoken; the middle coordinate, 5.0, appears in neither the position nor the
  // box line.
  player->position = {3.25, 5.0, 10.0};
  player->speak_coords();
  player->get_box_location();
  map->box = {12.0, 5.0, 30.0};
  player->get_box_location();
  player->active_weapon = 1;
  // Reserve and loaded rounds are spoken as one sum, 24 + 6 = 30, and the knife gives 0.
  player->weapons[1]->count = 24;
  player->weapons[1]->charged = 6;
  player->speak_ammunition();
  player->active_weapon = 0;
  player->speak_ammunition();
  map->update_frame(pressed({Action::WEAPON_1}));
  map->update_frame(pressed({Action::WEAPON_3}));
  player->weapons.clear();
  player->speak_ammunition();
  // One list in call order: the two key presses add "knife" and "Empty", and the cleared inventory
  // adds "No weapon".
  EXPECT_EQ(player_speech(), (std::vector<std::string>{"3.25, 10.0.", "There is no box at this moment",
                                                       "Box at 12.0, 30.0", "30", "0", "knife", "Empty",
                                                       "No weapon"}));
}

}  // namespace
}  // namespace game_client::testing
