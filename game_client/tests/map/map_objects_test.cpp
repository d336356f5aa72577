// Server-driven objects: record shapes, lookups, movements and snapshots,
// the refusal of malformed records, and the zombie debug dump.
#include <gtest/gtest.h>

#include "game_client/game_components/entities/interactive/item.hpp"
#include "game_client/game_components/entities/static/window.hpp"
#include "game_client/game_components/entities/weapons/shooting.hpp"
#include "game_client/game_components/entities/zombie.hpp"
#include "game_client/tests/map/support/map_fixture.hpp"

namespace game_client::testing {
namespace {

namespace entities = game_components::entities;
using tessal::maps::Position;

// Collects the text of every "chat-box" message on the bus, which is where the zombie debug dump
// arrives.
class MapObjectsTest : public MapTest {
 protected:
  std::vector<std::string> chat_messages() {
    std::vector<std::string> texts;
    for (const auto& m : chat) texts.push_back(m);
    return texts;
  }
  void SetUp() override {
    MapTest::SetUp();
    // The handler captures this fixture and writes to `chat`, so it may stay subscribed only as
    // long as the fixture is alive.
    subscription = std::make_unique<tessal::utils::Subscription>(
        bus, "chat-box", [this](const Kwargs& kw) { chat.push_back(kw.get_string("msg")); });
  }
  void TearDown() override {
    // The subscription ends before the base fixture tears down, because the bus it is attached to
    // belongs to that fixture.
    subscription.reset();
    MapTest::TearDown();
  }
  std::vector<std::string> chat;
  // Declared after `chat`, so it is destroyed first and the handler cannot write to a list that is
  // already gone.
  std::unique_ptr<tessal::utils::Subscription> subscription;
};

TEST_F(MapObjectsTest, TheLocalPlayerGetsKnifeAndPistolWithTheCatalogue) {
  // The catalogue gives the pistol a magazine of 7, but the player's record says 5 are loaded, and
  // the record wins in the check below.
  game_map->weapon_catalog = {{"m1911", {{"magazine", 7}}}};
  game_map->create_object_data(Json{{"type", "player"}, {"name", "ana"}, {"character", "Kenji"},
                                    {"position", {10.0, 0.0, 10.0}}, {"weapon_states", {{"m1911", {{"magazine", 5}}}}}});
  auto me = game_map->local();
  ASSERT_TRUE(me);
  // The character name is stored in lower case, whatever the spelling in the record.
  EXPECT_EQ(me->player_name, "kenji");
  EXPECT_EQ(me->health, 60);
  EXPECT_TRUE(me->head_relative);
  ASSERT_EQ(me->weapons.size(), 2u);
  EXPECT_EQ(me->weapons[0]->name, "knife");
  auto pistol = std::dynamic_pointer_cast<entities::weapons::Weapon>(me->weapons[1]);
  ASSERT_TRUE(pistol);
  EXPECT_EQ(pistol->charged, 5);
  EXPECT_EQ(pistol->count, 80);
  EXPECT_TRUE(started_names().empty());  // no sound for the local player
}

// Player names are matched without regard to case, both when creating and when looking up. A
// record for a known player adds no second one and plays no connect sound.
TEST_F(MapObjectsTest, OtherPlayersCaseAndConnectCue) {
  create_local();
  // Equal to the own name only without case: another player.
  game_map->create_object_data(Json{{"type", "player"}, {"name", "ANA"}, {"position", {1.0, 0.0, 1.0}}});
  EXPECT_EQ(game_map->get_players().size(), 1u);  // "ana" exists: created once, whatever the case
  // A null character is not an error: the player is created with the default class, "brodie".
  game_map->create_object_data(Json{{"type", "player"}, {"name", "Bo"}, {"character", nullptr}, {"position", {1.0, 0.0, 1.0}}});
  auto bo = game_map->get_object("bo");
  ASSERT_TRUE(bo);
  EXPECT_EQ(bo->player_name, "brodie");
  EXPECT_TRUE(game_map->connect_);
  // The log holds a single cue, which belongs to Bo; the repeated record for "ANA" made no sound.
  EXPECT_EQ(started_names(), (std::vector<std::string>{"connect"}));
  game_map->create_object_data(Json{{"type", "player"}, {"name", "BO"}, {"position", {5.0, 0.0, 5.0}}});
  EXPECT_EQ(game_map->get_players().size(), 2u);
}

TEST_F(MapObjectsTest, MalformedRecordsCreateAndMoveNothingWithOneWarning) {
  create_local();
  // The records fail at different points: the shape as a whole, the type, the position, or a field
  // that matters to just one type. None of them may throw or leave a half-built entity.
  const std::vector<Json> records = {
      Json::array(),
      Json{{"name", "x"}},                                                                   // no type
      Json{{"type", 3}},                                                                     // mistyped type
      Json{{"type", "player"}, {"name", "bo"}},                                             // no position
      Json{{"type", "player"}, {"name", "bo"}, {"position", {1, 2}}},                       // two numbers
      Json{{"type", "player"}, {"name", "bo"}, {"position", {1, "2", 3}}},                  // text element
      Json{{"type", "player"}, {"name", 5}, {"position", {1, 2, 3}}},                       // name not text
      Json{{"type", "player"}, {"name", "bo"}, {"character", "Zed"}, {"position", {1, 2, 3}}},  // unknown class
      Json{{"type", "player"}, {"name", "bo"}, {"health", "60"}, {"position", {1, 2, 3}}},   // health text
      Json{{"type", "ammo"}, {"weapon", "m16"}, {"position", {1, 0, 1}}},                   // no value
      Json{{"type", "ammo"}, {"weapon", 16}, {"value", 3}, {"position", {1, 0, 1}}},        // weapon not text
      Json{{"type", "standard"}, {"object", "zombie"}, {"name", "z"}, {"position", {"inf", 0, 1}}},
      Json{{"type", "standard"}, {"object", "zombie"}, {"position", {1, 0, 1}}},            // no name
  };
  const auto entities_before = game_map->entities().size();
  const auto warnings_before = warnings().size();
  for (const auto& r : records) game_map->create_object_data(r);
  game_map->create_object_data(Json{{"type", "player"}, {"name", "ana"}, {"character", "Halvorsen"}, {"position", {1, 2, 3}}});
  EXPECT_EQ(game_map->entities().size(), entities_before);
  // One bad coordinate voids the whole position, so the two valid numbers beside it must not move
  // the player.
  game_map->move_object_data(Json{{"name", "ana"}, {"position", {1, 0, "x"}}});
  game_map->move_zombies_data(Json{{"moves", "all"}});
  EXPECT_EQ(game_map->local()->position, (Position{10.0, 0.0, 10.0}));
  // Sixteen bad messages at the same clock time give one warning; the others are merely counted.
  EXPECT_EQ(warnings().size(), warnings_before + 1);  // rate-limited
  // Ten seconds later the next bad record may warn again, and that text also reports how many were
  // held back.
  clock.advance(10.0);
  game_map->create_object_data(Json{{"type", 3}});
  const auto w = warnings();
  ASSERT_EQ(w.size(), warnings_before + 2);
  EXPECT_NE(w.back().find("more since the last warning"), std::string::npos);
}

TEST_F(MapObjectsTest, PickupsZombiesAndWindows) {
  // Ammunition records carry no name, so two equal ones at the same place are two separate
  // pick-ups.
  game_map->create_object_data(Json{{"type", "ammo"}, {"object", "item"}, {"weapon", "m16"}, {"value", 30}, {"position", {4, 0, 4}}});
  game_map->create_object_data(Json{{"type", "ammo"}, {"object", "item"}, {"weapon", "m16"}, {"value", 30}, {"position", {4, 0, 4}}});
  EXPECT_EQ(game_map->get_entities_by_tag("pickup")->size(), 2u);

  auto window = std::make_shared<entities::static_entities::Window>(Position{20.0, 0.0, 0.0});
  game_map->spawn_static(window, {"window", "spawner"});
  add_zombie("z0", 20.1, 0.0);
  // Taken after z0 has arrived, so a break caused by z0 cannot be mistaken for one caused by z1.
  const auto breaks_before = started_names().size();
  add_zombie("z1", 20.0, 0.0);
  auto names = started_names();
  bool broke = false;
  // Only the beginning of the name is compared, since the sound may have a suffix.
  for (std::size_t i = breaks_before; i < names.size(); ++i) broke |= names[i].rfind("window_break", 0) == 0;
  EXPECT_TRUE(broke);
  auto z1 = game_map->get_enemy("z1");
  ASSERT_TRUE(z1);
  // Zombie names are matched exactly, unlike player names.
  EXPECT_FALSE(game_map->get_enemy("Z1"));  // exact case
  // A repeated creation record does not move the zombie; it stays at x 20. Position changes arrive
  // through the movement messages instead.
  add_zombie("z1", 50.0, 50.0);             // known: nothing changes
  EXPECT_EQ(z1->position, (Position{20.0, 0.0, 0.0}));
  EXPECT_EQ(game_map->get_entities_by_tag("enemy")->size(), 2u);
}

// The server places a zombie coming in through a window anywhere within its
// spawn radius (5 units) of the window: the break is heard at the nearest
// window within that reach, once per new zombie; farther away, none.
TEST_F(MapObjectsTest, ANewZombieNearAWindowBreaksTheNearestOne) {
  for (const Position& p : {Position{0.0, 0.0, 10.0}, Position{10.0, 0.0, 0.0}}) {
    game_map->spawn_static(std::make_shared<entities::static_entities::Window>(p), {"window", "spawner"});
  }
  struct Case {
    const char* name;
    double x, z;
    std::optional<Position> heard_at;
  };
  // The reach includes its limit: (10, 5) is exactly 5 units from the second window. So is (6, 3),
  // by the root of 16 + 9, while the first window is about 9.2 away. At 5.1 no window is in reach.
  const std::vector<Case> cases = {
      {"on the window", 0.0, 10.0, Position{0.0, 0.0, 10.0}},
      {"inside, 3 units in", 3.0, 10.0, Position{0.0, 0.0, 10.0}},
      {"at the reach", 10.0, 5.0, Position{10.0, 0.0, 0.0}},
      {"between, nearer the second", 6.0, 3.0, Position{10.0, 0.0, 0.0}},
      {"beyond the reach", 5.1, 10.0, std::nullopt},
      {"in the middle of the room", 15.0, 15.0, std::nullopt},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Sounds of earlier cases stay in the list, so just the voices added after this point are
    // searched.
    const auto before = voices().size();
    add_zombie("z" + std::to_string(n++), c.x, c.z);
    std::vector<Voice> breaks;
    const auto after = voices();
    for (std::size_t i = before; i < after.size(); ++i) {
      if (after[i].name.rfind("window_break", 0) == 0) breaks.push_back(after[i]);
    }
    // This stops the test on a wrong count, so the element read below is known to exist.
    ASSERT_EQ(breaks.size(), c.heard_at ? 1u : 0u);
    if (c.heard_at) {
      EXPECT_EQ((Position{breaks[0].x, breaks[0].y, breaks[0].z}), *c.heard_at);
    }
  }
}

// An unknown zombie in a snapshot is requested from the server, but an unknown player in a
// movement message is ignored without a request.
TEST_F(MapObjectsTest, MovementsAndSnapshotsAskForUnknownZombiesEachTime) {
  auto me = create_local();
  game_map->create_object_data(Json{{"type", "player"}, {"name", "bo"}, {"character", "Brodie"}, {"position", {1.0, 0.0, 1.0}}});
  auto bo = game_map->get_object("bo");
  // The name matches without regard to case, and the extra "function" entry does not prevent the
  // move.
  game_map->move_object_data(Json{{"name", "BO"}, {"position", {2.0, 0.0, 2.0}}, {"function", "fly"}});
  EXPECT_EQ(bo->position, (Position{2.0, 0.0, 2.0}));
  game_map->move_object_data(Json{{"name", "nobody"}, {"position", {2.0, 0.0, 2.0}}});
  EXPECT_TRUE(sent.empty());

  add_zombie("z1", 30, 30);
  // Five entries, of which the second to fourth are malformed and must be skipped without stopping
  // the rest. z2 has a name but no position, so it is not requested either; z3 is valid but
  // unknown.
  const Json snapshot{{"moves",
                       {{{"name", "z1"}, {"position", {31, 0, 30}}},
                        {{"name", 7}, {"position", {1, 0, 1}}},
                        {{"name", "z2"}},
                        "junk",
                        {{"name", "z3"}, {"position", {5, 0, 5}}}}}};
  game_map->move_zombies_data(snapshot);
  // The same snapshot again asks for z3 again: the map does not remember an open request, so a
  // lost answer is made up for by the next snapshot.
  game_map->move_zombies_data(snapshot);
  const auto asks = sent_of("maps.ask_for_zombie");
  ASSERT_EQ(asks.size(), 2u);
  EXPECT_EQ(asks[0], (Json{{"action", "maps.ask_for_zombie"}, {"name", "z3"}}));
  add_zombie("z3", 5, 5);
  // z3 now exists, so the number of requests stays at two.
  game_map->move_zombies_data(snapshot);
  EXPECT_EQ(sent_of("maps.ask_for_zombie").size(), 2u);
}

TEST_F(MapObjectsTest, DebugDumpGoesInWholeLinePiecesAbove500Characters) {
  // Without zombies the dump still sends its header line.
  game_map->debug_zombies({});
  ASSERT_EQ(chat.size(), 1u);
  EXPECT_EQ(chat[0], "CLIENT ZOMBIE STATE: 0 zombies\n");

  // One zombie line is " - <name>: Pos=(1.00, 0.00), HP=60, Active=True\n".
  const auto line_for = [](const std::string& name) {
    // The record's position is 1, 0, 1, so the two numbers printed are x and height, not x and z.
    return " - " + name + ": Pos=(1.00, 0.00), HP=60, Active=True\n";
  };
  const std::string header = "CLIENT ZOMBIE STATE: 1 zombies\n";
  // Header and nameless line take 31 + 42 = 73 characters. A name of 427 letters therefore makes
  // the dump exactly 500 long, and one of 428 makes it 501.
  const std::size_t fixed = header.size() + line_for("").size();
  for (const std::size_t total : {std::size_t{500}, std::size_t{501}}) {
    chat.clear();
    auto map = build<maps::GameMap>(0, 0, 300, 200);
    const std::string name(total - fixed, 'n');
    map->create_object_data(Json{{"type", "standard"}, {"object", "zombie"}, {"name", name}, {"position", {1, 0, 1}}});
    map->debug_zombies({});
    // The limit is inclusive: 500 characters go out as one message.
    if (total == 500) {
      ASSERT_EQ(chat.size(), 1u);
      EXPECT_EQ(chat[0].size(), 500u);
    } else {
      ASSERT_EQ(chat.size(), 2u);
      EXPECT_EQ(chat[0], header);
      // Above the limit the text is cut between lines, not at character 500, so the header travels
      // alone. The last piece carries one more newline than the line itself.
      EXPECT_EQ(chat[1], line_for(name) + "\n");
    }
  }
}

}  // namespace
}  // namespace game_client::testing
