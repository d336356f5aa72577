// A player whose match has just ended keeps sending actions for it until his
// client hears of the end: no fault of the server's, so no ERROR line, and
// the warning it is worth names the sender and the action and goes through
// that sender's line budget.
#include <gtest/gtest.h>

#include "game_server/line_budget.hpp"
#include "support/action_fixture.hpp"
#include "support/log_capture.hpp"

namespace game_server::testing {
namespace {

class MatchEndedLine : public ActionFixture {};

TEST_F(MatchEndedLine, ActionsForAnEndedMatchAreBudgetedWarningsNamingSenderAndAction) {
  auto ann = sign_in("ann");
  auto map = running_match({&ann});
  const std::string id = map_id_text(map->id);
  ASSERT_TRUE(h.server->remove_map(*map));  // the match has ended; ann has not heard yet
  LogCapture log;
  constexpr int kFlood = 50;
  for (int i = 0; i < kFlood; ++i) {
    ann.client->send(Json{{"action", "maps.shoot"}, {"weapon", "m1911"}});
    ann.client->send(Json{{"action", "maps.get_killed_zombies"}});
  }
  const auto before = ann.client->of("player_list").size();
  ann.client->send(Json{{"action", "maps.ask_player_list"}});
  ASSERT_TRUE(h.drive_until([&] { return ann.client->of("player_list").size() > before; }, 20.0));
  EXPECT_EQ(log->count(" - ERROR - "), 0u);
  const std::size_t dropped = log->count(" - WARNING - Dropped maps.");
  EXPECT_GE(dropped, 1u);
  EXPECT_LE(dropped, LineBudget::kLinesPerWindow);
  EXPECT_TRUE(log->contains("duskward-server - WARNING - Dropped maps.shoot from ann (" + ann.channel->address() +
                            "): match " + id + " is not running (running: [1])"));
}

}  // namespace
}  // namespace game_server::testing
