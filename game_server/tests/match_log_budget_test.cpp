// A hostile client in a running match floods the fields the match code logs
// about when it refuses them (steps that come too soon, doors asked for where
// there is none). Those lines share the client's log budget with the rest of
// its bad input: a few reach the log, the others are counted and reported
// with the next line written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "game_server/line_budget.hpp"
#include "support/action_fixture.hpp"
#include "support/log_capture.hpp"

namespace game_server::testing {
namespace {

// Each kind of refused request, sent this many times over the wire.
constexpr int kFlood = 200;

class MatchLogBudget : public ActionFixture {
 protected:
  void SetUp() override {
    ann = sign_in("ann");
    map = running_match({&ann});
    ASSERT_TRUE(map && map->running);
    place(map, ann, {10.0, 0.0, 10.0});
  }
  // Sends over the wire, so the message goes through the dispatcher as a
  // client's would.
  void send(const Json& m) { ann.client->send(m); }
  // Everything sent before has been handled once the player-list query sent
  // after it is answered (one reliable channel keeps the order).
  void handled() {
    const auto before = ann.client->of("player_list").size();
    send(Json{{"action", "maps.ask_player_list"}});
    ASSERT_TRUE(h.drive_until([&] { return ann.client->of("player_list").size() > before; }, 20.0))
        << "waited for the answer to the player-list query sent after the flood";
  }
  Seat ann;
  MapPtr map;
};

TEST_F(MatchLogBudget, AFloodOfRefusedStepsAndDoorsWritesAFewLines) {
  LogCapture log;
  // One accepted step; on the still fake clock every later one comes too soon.
  send(Json{{"action", "maps.move_object"}, {"position", Json::array({11.0, 0.0, 10.0})}});
  const Json door_nowhere{{"action", "open_door"}, {"position", Json::array({1000.0, 0.0, 1000.0})}};
  for (int i = 0; i < kFlood; ++i) {
    send(Json{{"action", "maps.move_object"}, {"position", Json::array({11.5, 0.0, 10.0})}});
    send(door_nowhere);
  }
  handled();
  ASSERT_EQ(ann.record()->position.x, 11.0) << "the first step was not taken, so no later one came too soon";
  const std::size_t steps = log->count("Step of ann refused");
  const std::size_t doors = log->count("Door request rejected");
  EXPECT_GE(steps, 1u);
  EXPECT_LE(steps + doors, LineBudget::kLinesPerWindow) << steps << " step lines, " << doors << " door lines";
  // A window later the held-back lines are reported: on the next line about
  // ann, or, when the network loop finds ann quiet for a whole window before
  // the door request arrives, on the line for senders it forgets. Either way
  // at least every flooded line that was not written (a loaded machine's
  // transport may add lines of its own about the sender, which count too).
  const std::size_t before = log->lines().size();
  clock.advance(LineBudget::kWindowSeconds + 1.0);
  send(door_nowhere);
  handled();
  const auto lines = log->lines();
  const std::vector<std::string> later(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end());
  std::string shown;
  for (const auto& line : later) shown += "\n  " + line;
  const std::size_t flooded_and_not_written = 2 * kFlood - (steps + doors);
  const std::string with_line = " similar lines held back)";
  const std::string forgotten = " lines about clients' actions were held back";
  std::size_t reported = 0;
  for (const auto& line : later) {
    if (const auto at = line.find(with_line); at != std::string::npos) {
      const auto open = line.rfind(" (", at);
      ASSERT_NE(open, std::string::npos) << line;
      reported = std::stoul(line.substr(open + 2, at - open - 2));
      break;
    }
    if (const auto at = line.find(forgotten); at != std::string::npos) {
      const auto open = line.rfind(" - ", at);
      ASSERT_NE(open, std::string::npos) << line;
      reported = std::stoul(line.substr(open + 3, at - open - 3));
      break;
    }
  }
  EXPECT_GE(reported, flooded_and_not_written) << "lines after the window:" << shown;
  EXPECT_TRUE(std::any_of(later.begin(), later.end(), [&](const std::string& line) {
    return line.find("reason=not_found points=" + std::to_string(ann.record()->points)) != std::string::npos;
  })) << "no door line after the window:" << shown;
}

}  // namespace
}  // namespace game_server::testing
