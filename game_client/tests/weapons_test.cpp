// Weapons on the stepped clock: the registry, pull acceptance, bursts,
// reserve warnings, reloads and their scenes, melee swings, the catalogue
// checks, and that a held trigger starts no thread.
#include <gtest/gtest.h>

#include <dirent.h>

#include "game_client/game_components/entities/weapons/create_weapon.hpp"
#include "game_client/game_components/entities/weapons/manual.hpp"
#include "game_client/game_components/timing.hpp"
#include "game_client/tests/support/player_fixture.hpp"

namespace game_client::testing {
namespace {

using gc::entities::weapons::create_weapon;
using gc::entities::weapons::HeldWeapon;
using gc::entities::weapons::Weapon;
using input::Action;

// Linux lists one entry per thread of the process under /proc/self/task, so counting the entries
// counts the threads. The result is 0 when the directory cannot be opened.
std::size_t thread_count() {
  std::size_t n = 0;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (const dirent* e = ::readdir(d)) {
      // readdir also returns "." and "..", which are not threads. Thread entries are named by
      // number, so the test on the first character drops none of them.
      if (e->d_name[0] != '.') ++n;
    }
    ::closedir(d);
  }
  return n;
}

// Adds a loaded-weapon helper and a record of every player_attack message to the player's world.
// The subscription is declared after the vector it fills, so it is destroyed first and its
// callback cannot write to a dead vector.
class WeaponsTest : public PlayerWorldTest {
 protected:
  // Appends the weapon and makes it the active one, so a test that calls this in a loop gets a
  // fresh weapon, with its own pull timing, for each case. The cast result is used unchecked: the
  // name must be a registered one that builds a Weapon.
  std::shared_ptr<Weapon> equip(const std::string& registry_name) {
    auto weapon = std::dynamic_pointer_cast<Weapon>(create_weapon(registry_name));
    // A weapon comes out of the registry with charged at 0, and a pull on an empty magazine is
    // refused, so the magazine is filled here.
    weapon->charged = weapon->bullets_in_chamber;
    weapon->count = weapon->max_ammo;
    player->weapons.push_back(weapon);
    player->active_weapon = static_cast<int>(player->weapons.size()) - 1;
    return weapon;
  }
  std::vector<tessal::utils::Kwargs> attacks;
  tessal::utils::Subscription recorder{"player_attack",
                                       [this](const tessal::utils::Kwargs& k) { attacks.push_back(k); }};
};

TEST(WeaponRegistry, NamesAreExactAndEveryCallBuildsANewWeapon) {
  struct Case {
    const char* name;
    const char* weapon_name;  // null: not registered
  };
  // The lookup key and the weapon's own name are separate: "manualWeapon" builds the one named
  // "knife", while "knife" itself finds nothing. Case and blanks count too, as "Ak47" and "m1911 "
  // show; "M1911" works because it is accepted as a key of its own.
  for (const Case c : {Case{"m1911", "m1911"}, Case{"M1911", "m1911"}, Case{"manualWeapon", "knife"},
                       Case{"sword", "sword"}, Case{"corvane", "corvane"}, Case{"weapon", ""}, Case{"knife", nullptr},
                       Case{"Ak47", nullptr}, Case{"m1911 ", nullptr}, Case{"", nullptr}}) {
    const auto weapon = create_weapon(c.name);
    if (c.weapon_name == nullptr) {
      EXPECT_EQ(weapon, nullptr) << c.name;
    } else {
      ASSERT_NE(weapon, nullptr) << c.name;
      EXPECT_EQ(weapon->name, c.weapon_name);
      EXPECT_EQ(weapon->charged, 0);
    }
  }
  // Changing one m16 must leave the other at 0, which would fail if the registry handed out a
  // shared object.
  auto a = create_weapon("m16");
  auto b = create_weapon("m16");
  a->charged = 9;
  EXPECT_EQ(b->charged, 0);
  EXPECT_EQ(std::dynamic_pointer_cast<Weapon>(create_weapon("corvane"))->path, "corvane72");
}

TEST_F(WeaponsTest, PullsAreAcceptedOnlyAfterMoreThanTheFireInterval) {
  auto pistol = equip("m1911");
  pistol->use();
  EXPECT_EQ(attacks.size(), 1U);
  // The m1911's interval is 300 ms and the comparison is strict: a pull at exactly 300 ms is
  // refused, the one at 301 ms accepted. Two accepted pulls take the magazine from 8 to 6.
  advance_ms(300);
  pistol->use();
  EXPECT_EQ(attacks.size(), 1U);
  advance_ms(1);
  pistol->use();
  EXPECT_EQ(attacks.size(), 2U);
  EXPECT_EQ(pistol->charged, 6);
  const auto names = played();
  EXPECT_EQ(names.size(), 2U);
  // rfind with start position 0 can match only at the beginning, so this is a prefix test and
  // leaves room for a suffix after "m1911_shot".
  EXPECT_EQ(names[0].rfind("m1911_shot", 0), 0U);
  EXPECT_EQ(attacks[0].get_int("shots"), 1);
  EXPECT_FALSE(attacks[0].get_bool("manual"));
  EXPECT_EQ(sent_of("maps.fire_weapon").size(), 2U);
}

TEST_F(WeaponsTest, RefusedPullsPlayAndPublishNothing) {
  struct Case {
    const char* why;
    std::function<void(Weapon&)> prepare;
  };
  const std::vector<Case> cases = {
      {"empty magazine", [](Weapon& w) { w.charged = 0; }},
      {"reloading", [](Weapon& w) { w.is_charging = true; }},
      {"burst running", [](Weapon& w) { w.in_use = true; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    auto w = equip("m1911");
    // Runs after equip, so it spoils exactly one condition of a weapon that would otherwise fire.
    c.prepare(*w);
    engine->clear_calls();
    attacks.clear();
    w->use();
    EXPECT_TRUE(played().empty());
    EXPECT_TRUE(attacks.empty());
    EXPECT_EQ(w->atk, 0);
  }
}

TEST_F(WeaponsTest, TheM16BurstSpacesItsShotsAndPublishesAfterTheLastPause) {
  struct Case {
    std::int64_t magazine;
    std::size_t shots_heard;
    bool published;
  };
  // With 30 rounds, shots fall at 0, 70 and 140 ms and the attack is published at 210 ms, after
  // one more pause. With 2 rounds the third shot has nothing to fire: two sounds are heard and no
  // attack is published, yet in_use must still be cleared or the rifle would refuse each later
  // pull.
  for (const Case c : {Case{30, 3, true}, Case{2, 2, false}}) {
    SCOPED_TRACE(c.magazine);
    auto rifle = equip("m16");
    rifle->charged = c.magazine;
    engine->clear_calls();
    attacks.clear();
    rifle->use();
    EXPECT_EQ(played().size(), 1U);  // the first shot at once
    EXPECT_TRUE(rifle->in_use);
    advance_ms(69);
    EXPECT_EQ(played().size(), 1U);
    advance_ms(1);
    EXPECT_EQ(played().size(), std::min<std::size_t>(2, c.shots_heard));
    // These two steps reach 140 and then 210 ms, the third shot's moment and the end of the pause
    // after it.
    advance_ms(70);
    advance_ms(70);
    EXPECT_EQ(played().size(), c.shots_heard);
    EXPECT_EQ(attacks.size(), c.published ? 1U : 0U);
    if (c.published) {
      EXPECT_EQ(attacks[0].get_int("shots"), 3);
    }
    EXPECT_FALSE(rifle->in_use);
    EXPECT_EQ(rifle->pending_entries(), 0U);
  }
}

// A pull with no shots still counts as completed: the magazine stays at 8, the attack goes out
// with shots 0, and the empty reserve is reported.
TEST_F(WeaponsTest, ZeroShotsStillPublishAndWarn) {
  auto w = equip("m1911");
  w->shoots = 0;
  w->count = 0;
  w->use();
  EXPECT_TRUE(played().empty());
  ASSERT_EQ(attacks.size(), 1U);
  EXPECT_EQ(attacks[0].get_int("shots"), 0);
  EXPECT_EQ(w->charged, 8);
  EXPECT_EQ(sent_of("maps.ammo_out").size(), 1U);
}

TEST_F(WeaponsTest, TheReserveWarnsAfterEveryCompletedPull) {
  struct Case {
    std::int64_t reserve;
    std::size_t out, low;
  };
  // The two warnings exclude each other: 0 gives ammo_out, 1 and 29 give ammo_low, and 30 is the
  // first value that gives neither. The magazine is full in each case, so the reserve alone
  // decides.
  for (const Case c : {Case{0, 1, 0}, Case{29, 0, 1}, Case{1, 0, 1}, Case{30, 0, 0}}) {
    SCOPED_TRACE(c.reserve);
    auto w = equip("m1911");
    w->count = c.reserve;
    sent.clear();
    w->use();
    EXPECT_EQ(sent_of("maps.ammo_out").size(), c.out);
    EXPECT_EQ(sent_of("maps.ammo_low").size(), c.low);
    if (c.out + c.low > 0) {
      EXPECT_EQ(sent.back()["name"], "ana");
    }
  }
}

TEST_F(WeaponsTest, LocalReloadMovesWhatTheReserveHolds) {
  struct Case {
    std::int64_t reserve, magazine, reserve_after, magazine_after;
    bool charging;
  };
  // A reload moves the smaller of the reserve and the free room in the magazine. With 5 in reserve
  // and 2 of 8 loaded, room is 6, so 5 move and 7 are loaded; with 100 in reserve, 6 move and 94
  // remain. An empty reserve, a full magazine or a reload already running moves nothing and stays
  // silent.
  for (const Case c : {Case{5, 2, 0, 7, false}, Case{100, 2, 94, 8, false}, Case{0, 2, 0, 2, false},
                       Case{10, 8, 10, 8, false}, Case{10, 2, 10, 2, true}}) {
    auto w = equip("m1911");
    w->count = c.reserve;
    w->charged = c.magazine;
    w->is_charging = c.charging;
    engine->clear_calls();
    w->charge();
    EXPECT_EQ(w->count, c.reserve_after);
    EXPECT_EQ(w->charged, c.magazine_after);
    const bool reloaded = c.magazine_after != c.magazine;
    EXPECT_EQ(played().empty(), !reloaded);
    w->cancel();
  }
}

// The key only sends the request. The scene starts when a weapon_state message reports reloading
// as true, and that message also sets magazine and reserve.
TEST_F(WeaponsTest, TheServersReloadStartsOneSceneWithItsSoundsAtTheirPauses) {
  player->active_weapon = 1;
  map->update_frame(pressed({Action::RELOAD}));
  ASSERT_EQ(sent_of("maps.reload_weapon").size(), 1U);
  EXPECT_TRUE(played().empty());  // the key alone plays nothing
  const Json state{{"weapon", "m1911"}, {"magazine", 8}, {"reserve", 72}, {"reloading", true}};
  tessal::utils::publish("weapon_state", {{"data", state}});
  tessal::utils::publish("weapon_state", {{"data", state}});  // a second report starts no second scene
  auto pistol = std::dynamic_pointer_cast<Weapon>(player->weapons[1]);
  EXPECT_EQ(pistol->charged, 8);
  EXPECT_EQ(pistol->count, 72);
  std::vector<std::pair<std::string, double>> heard;
  double elapsed = 0;
  // Stamps each new sound with the elapsed time, then clears the engine's record so that the next
  // call does not count it again.
  auto collect = [&] {
    for (const auto& n : played()) heard.emplace_back(n, elapsed);
    engine->clear_calls();
  };
  // Needed before the clock moves, or the first sound would be stamped 50 instead of 0.
  collect();
  // The expected times are multiples of the 50 ms step, so each sound is stamped with its exact
  // time. Whole numbers this small are exact in a double, which makes the == comparisons reliable.
  while (elapsed < 1500) {
    advance_ms(50);
    elapsed += 50;
    collect();
    if (elapsed == 1350) {
      EXPECT_TRUE(pistol->is_charging);
    }
  }
  EXPECT_FALSE(pistol->is_charging);
  const std::vector<std::pair<std::string, double>> expected = {{"m1911_charge1", 0},    {"m1911_charge2", 400},
                                                                {"m1911_charge3", 800},  {"m1911_charge4", 1100},
                                                                {"m1911_charge5", 1400}};
  EXPECT_EQ(heard, expected);
  ASSERT_NE(pistol->charge_, nullptr);
  // The last sound is still playing although is_charging is already false: the end of the reload
  // does not wait for the sound to end.
  EXPECT_TRUE(engine->playing().contains(pistol->charge_->channel_id()));
}

TEST_F(WeaponsTest, SwingsAreLimitedAndTheKnifeHitsAZombieInFront) {
  map->spawn_enemy("z7", {10.0, 0.0, 12.0});
  player->active_weapon = 0;
  auto knife = player->weapons[0];
  // Swings at 0, 300 and 301 ms: the second is refused at exactly the interval, so two are heard,
  // published and reported as hits.
  knife->use();
  advance_ms(300);
  knife->use();
  advance_ms(1);
  knife->use();
  const auto names = played();
  EXPECT_EQ(names, (std::vector<std::string>{"knife_turnaround1", "knife_turnaround1"}));
  ASSERT_EQ(attacks.size(), 2U);
  EXPECT_EQ(attacks[0].get_int("damage"), 25);
  EXPECT_TRUE(attacks[0].get_bool("manual"));
  EXPECT_EQ(sent_of("maps.shoot").size(), 2U);
  const auto hits = sent_of("maps.attack_zombie");
  ASSERT_EQ(hits.size(), 2U);
  EXPECT_EQ(hits[0]["zombies"], Json::array({"z7"}));
  EXPECT_EQ(hits[0]["points"], 45);

  auto sword = create_weapon("sword");
  // The sword follows the same strict rule with 900 ms: the swings at 0 and 901 ms are accepted
  // and raise the total from 2 to 4.
  sword->use();
  advance_ms(900);
  sword->use();
  advance_ms(1);
  sword->use();
  EXPECT_EQ(attacks.size(), 4U);
}

TEST_F(WeaponsTest, AHeldAutomaticTriggerStartsNoThreadAndPullsAtMostEvery100Ms) {
  auto ak = equip("ak47");
  ak->count = 500;
  ak->charged = 30;
  const std::size_t threads = thread_count();
  std::vector<std::int64_t> pulls;
  tessal::utils::Subscription times("player_attack",
                                    [&](const tessal::utils::Kwargs&) { pulls.push_back(gc::timing::now_ms()); });
  for (int i = 0; i < 180; ++i) frame(held({Action::ATTACK}));
  EXPECT_EQ(thread_count(), threads);
  // Without a minimum number of pulls, the gap check below would pass on an empty or one-element
  // list.
  ASSERT_GE(pulls.size(), 20U);
  for (std::size_t i = 1; i < pulls.size(); ++i) EXPECT_GT(pulls[i] - pulls[i - 1], 100);
  EXPECT_EQ(sent_of("maps.fire_weapon").size(), pulls.size());
}

TEST_F(WeaponsTest, AnAttackFirstReportsAFacingTheThrottleHeldBack) {
  player->active_weapon = 1;
  player->_set_theta_after_turn(0.0, 10.0);
  advance_ms(20);
  player->_set_theta_after_turn(10.0, 12.0);  // held back: within 100 ms of the last report
  ASSERT_TRUE(player->facing_pending());
  // Drops the first facing report, so that sent[0] is the first message attack() itself causes.
  // The held-back 12.0 must precede the shot, or the server would receive the shot while it still
  // had the older facing.
  sent.clear();
  player->attack();
  ASSERT_GE(sent.size(), 2U);
  EXPECT_EQ(sent[0], (Json{{"action", "maps.set_facing"}, {"theta", 12.0}}));
  EXPECT_EQ(sent[1]["action"], "maps.fire_weapon");
}

TEST_F(WeaponsTest, CatalogueEntriesAreCheckedWholeBeforeAnyFieldChanges) {
  const Json m16_entry = Json::parse(
      R"({"type": "firearm", "magazine": 30, "reserve": 120, "max_shots": 3, "max_targets": 3,
          "fire_cone_degrees": 10.0, "fire_interval": 0.45, "min_damage": 20, "max_damage": 25, "range": 11,
          "reload_seconds": 2.2})");
  auto w = std::dynamic_pointer_cast<Weapon>(create_weapon("weapon"));
  w->count = 5;
  w->charged = 1;
  // The profile sets limits, not current ammunition: count and charged stay at 5 and 1 although
  // the entry gives 120 and 30. Intervals arrive in seconds and are kept in milliseconds, 0.45
  // becoming 450.
  w->apply_server_profile(m16_entry);
  EXPECT_EQ(w->bullets_in_chamber, 30);
  EXPECT_EQ(w->max_ammo, 120);
  EXPECT_EQ(w->shoots, 3);
  EXPECT_EQ(w->max_targets, 3);
  EXPECT_DOUBLE_EQ(w->fire_cone_degrees, 10.0);
  EXPECT_EQ(w->fire_interval_ms, 450);
  EXPECT_EQ(w->min_damage, 20);
  EXPECT_EQ(w->max_damage, 25);
  EXPECT_DOUBLE_EQ(w->max_distance, 11.0);
  EXPECT_EQ(w->count, 5);
  EXPECT_EQ(w->charged, 1);

  auto texts = std::dynamic_pointer_cast<Weapon>(create_weapon("weapon"));
  // Numbers written as text are accepted if they fit the field's kind, and a whole number serves
  // as seconds.
  texts->apply_server_profile(Json{{"magazine", "12"}, {"range", "7.5"}, {"fire_interval", 2}});
  EXPECT_EQ(texts->bullets_in_chamber, 12);
  EXPECT_DOUBLE_EQ(texts->max_distance, 7.5);
  EXPECT_EQ(texts->fire_interval_ms, 2000);

  struct Case {
    const char* why;
    Json entry;
  };
  // Several entries pair a good field with a bad one. For {"reserve", 10} with {"magazine", 0},
  // max_ammo must remain 80: a field-by-field update would already have stored the 10.
  const std::vector<Case> refused = {
      {"magazine 0", {{"reserve", 10}, {"magazine", 0}}},
      {"negative reserve", {{"magazine", 5}, {"reserve", -1}}},
      {"no shots", {{"magazine", 5}, {"max_shots", 0}}},
      {"no targets", {{"magazine", 5}, {"max_targets", 0}}},
      {"inverted damage", {{"magazine", 5}, {"min_damage", 50}, {"max_damage", 40}}},
      {"interval beyond a minute", {{"magazine", 5}, {"fire_interval", 61}}},
      {"negative interval", {{"magazine", 5}, {"fire_interval", -0.1}}},
      {"decimal text for an integer", {{"magazine", "5.5"}}},
      {"word", {{"magazine", 5}, {"range", "far"}}},
      {"boolean", {{"magazine", true}}},
      {"nan text", {{"magazine", 5}, {"range", "nan"}}},
      {"list", {{"magazine", 5}, {"max_shots", Json::array({1})}}},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.why);
    auto fresh = std::dynamic_pointer_cast<Weapon>(create_weapon("m1911"));
    fresh->apply_server_profile(c.entry);
    EXPECT_EQ(fresh->bullets_in_chamber, 8);
    EXPECT_EQ(fresh->max_ammo, 80);
    EXPECT_EQ(fresh->shoots, 1);
    EXPECT_EQ(fresh->fire_interval_ms, 300);
    EXPECT_DOUBLE_EQ(fresh->max_distance, 8.0);
    EXPECT_EQ(fresh->min_damage, 30);
  }
}

TEST_F(WeaponsTest, TeardownCancelsABurstInFlight) {
  auto rifle = equip("m16");
  rifle->use();
  EXPECT_GT(rifle->pending_entries(), 0U);
  // The shared scheduler must shrink as well, which shows that the burst's entries were removed
  // there and not merely forgotten by the rifle.
  const auto pending_before = vadavoru::gamecontroller().scheduler().pending();
  player->cancel_pending();
  EXPECT_EQ(rifle->pending_entries(), 0U);
  EXPECT_LT(vadavoru::gamecontroller().scheduler().pending(), pending_before);
  // 500 ms is well past the 210 ms a burst takes, so any surviving step would have been heard or
  // published by now.
  advance_ms(500);
  EXPECT_EQ(played().size(), 1U);
  EXPECT_TRUE(attacks.empty());
}

}  // namespace
}  // namespace game_client::testing
