// Server messages lacking a key, or with a key of another kind, change
// nothing, and their warnings are rate-limited.
#include <gtest/gtest.h>

#include "game_client/tests/play/support/play_fixture.hpp"
#include "tessal/utils/tests/support/log_capture.hpp"

namespace game_client::testing {
namespace {

// Feeds a table of bad messages straight to the MatchPlay handlers, then checks that nothing was
// sent, played or changed. A log capture on the map's logger counts the warnings. The fake clock
// stands still during the table, so its ten messages share one rate-limit window; it then moves on
// to open the next.
class MalformedTest : public PlayTest {};

TEST_F(MalformedTest, MalformedMessagesAreSkippedWithFewWarnings) {
  tessal::testing::LogCapture log("game_components.maps.base");
  auto p = add_local("ana", {0.0, 0.0, 0.0});
  // z1 is really on the map, so a message naming it is refused for its missing key and not for an
  // unknown zombie.
  auto z = add_zombie("z1", {1.0, 0.0, 1.0});
  using M = gc::maps::play::MatchPlay;
  const std::vector<std::pair<void (M::*)(const Json&), Json>> cases = {
      {&M::zombie_damaged, Json{{"zombie", "z1"}, {"weapon", "m16"}}},
      {&M::zombie_damaged, Json{{"zombie", 7}, {"value", 1}, {"weapon", "m16"}}},
      {&M::zombie_killed, Json{{"weapon", "m16"}}},
      {&M::zombie_attack, Json{{"zombie", "z1"}, {"player", "ana"}}},
      {&M::start_round, Json{{"round", "3"}}},
      {&M::powerup, Json{{"type", 1}}},
      {&M::revive, Json::array()},
      {&M::get_scores, Json{{"points", "0050"}, {"zombies", 1}}},
      {&M::box_location, Json{{"position", {1.0, "x", 2.0}}}},
      {&M::perk, Json{{"type", "j"}}},
  };
  for (const auto& [handler, data] : cases) ((*play).*handler)(data);
  EXPECT_TRUE(map->sent.empty());
  EXPECT_TRUE(played().empty());
  EXPECT_EQ(z->health, 60);
  EXPECT_TRUE(play->get_enemy("z1"));
  EXPECT_EQ(play->current_round, 1);
  EXPECT_EQ(play->points, 0);
  EXPECT_FALSE(p->perk_ironbrew);
  std::size_t warnings = 0;
  for (const auto& r : log.records()) warnings += r.level == spdlog::level::warn ? 1 : 0;
  EXPECT_EQ(warnings, 5u) << "five in a window, the rest counted";
  run_for(10.1);
  play->powerup(Json::object());
  // The capture still holds the earlier records: 5 from the table plus 2 from this call make 7.
  warnings = 0;
  for (const auto& r : log.records()) warnings += r.level == spdlog::level::warn ? 1 : 0;
  EXPECT_EQ(warnings, 7u) << "the next window tells the count, then the message";
}

}  // namespace
}  // namespace game_client::testing
