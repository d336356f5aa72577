// "/powerup <kind> [player]" on a real server with a real Velvet Reel match:
// an administrator gives the named power-up in that player's match, as a
// drop would (every player is told, a timed one's flag is on); an unknown
// kind gives nothing. (Who may use it is the administrators' shared rule.)
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "game_server/contents/commands_support.hpp"
#include "support/action_fixture.hpp"

namespace game_server {
namespace {

using testing::ActionFixture;
using testing::Seat;

class PowerupCommand : public ActionFixture {
 protected:
  static void give(const Seat& by, const Json& values) {
    contents::commands::cmd_powerup(*by.channel,
                                    Json{{"action", "command"}, {"command", "powerup"}, {"values", values}});
  }
};

TEST_F(PowerupCommand, AnAdministratorGivesTheNamedPowerUpInThePlayersMatch) {
  auto ana = sign_in("ana");
  auto bo = sign_in("bo");
  auto map = running_match({&ana, &bo});
  ana.channel->is_admin = true;
  give(ana, Json::array({"bogus", "bo"}));  // no such power-up
  EXPECT_EQ(count(bo, "powerup"), 0u);
  {
    auto lock = map->lock();
    EXPECT_FALSE(map->instakill);
  }
  give(ana, Json::array({"instakill", "bo"}));
  for (const Seat* s : {&ana, &bo}) {
    settle(*s);
    const auto told = s->client->of("powerup");
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0]["type"], "instakill");
  }
  auto lock = map->lock();
  EXPECT_TRUE(map->instakill);
}

}  // namespace
}  // namespace game_server
