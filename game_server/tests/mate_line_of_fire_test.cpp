// A companion bot's attack is judged at the moment it is made, on the match's
// own geometry, as a player's shot is: a wall or a closed door between the
// bot and its enemy and nothing is fired.
#include <gtest/gtest.h>

#include <vector>

#include "support/mate_world.hpp"
#include "tessal/utils/topics.hpp"

namespace game_server {
namespace mate_line_of_fire_test {
namespace {

using game_components::MateState;
using tessal::maps::Position;
using testing::MateWorld;
using testing::TopicRecorder;

constexpr double kTick = 1.0 / 60.0;

// The bot picked its enemy at its last look (up to 0.2 s before); since then
// the zombie has stepped behind the foyer's wall, or the door between them
// has closed. It used to fire and hit all the same (3 hits in 8,722 through
// the wall beside the first door). Each case is tried by the attack itself
// and by a tick of the combat behaviour; every draw is 0.0, so any shot
// fired hits.
TEST(MateLineOfFire, ABotFiresOnlyAlongAClearLineToItsEnemy) {
  struct Case {
    const char* name;
    Position bot;
    Position zombie;
    bool hits;
  };
  const std::vector<Case> cases = {
      {"the foyer's wall between them", {17, 0, 16}, {23, 0, 16}, false},
      {"the closed door between them", {17, 0, 10}, {23, 0, 10}, false},
      {"open ground", {10, 0, 16}, {15, 0, 16}, true},
  };
  for (const bool by_behaviour : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (by_behaviour ? ", the combat behaviour" : ", the attack"));
      tessal_core::ScriptedRng rng;
      MateWorld w(&rng);
      w.human("ana", {5, 0, 5});
      auto bot = w.bot(c.bot, 0.5);
      auto zombie = w.zombie("zombie_1", c.zombie, 1000);
      rng.push(0.0);
      TopicRecorder shots(w.world.bus, {"server.mate_shot"});
      auto& agent = MateWorld::agent(bot);
      auto lock = w.map->lock();
      if (by_behaviour) {
        agent.enemy = zombie;
        agent._change_state(MateState::COMBAT);
        agent._combat_behavior.update(*bot, kTick);
      } else {
        agent.shoot_at(zombie, "m1911");
      }
      EXPECT_EQ(zombie->health < 1000, c.hits);
      EXPECT_EQ(shots.count("server.mate_shot"), c.hits ? 1U : 0U);
      EXPECT_EQ(agent.weapons_clip_ammo.at("m1911"), c.hits ? 7 : 8) << "a round spent";
    }
  }
}

}  // namespace
}  // namespace mate_line_of_fire_test
}  // namespace game_server
