// A peer's message budget: a burst passes, a sustained flood is held to the
// rate, peers are kept apart, and a quiet peer is forgotten.
#include "tessal/networking/inbound_budget.hpp"

#include <gtest/gtest.h>

namespace tessal::networking {
namespace {

// Messages admitted when `peer` sends `count` of them evenly over `seconds`
// starting at `start`.
int admitted(InboundBudget& budget, const std::string& peer, int count, double start, double seconds) {
  int passed = 0;
  for (int i = 0; i < count; ++i)
    if (budget.admit(peer, start + seconds * i / count)) ++passed;
  return passed;
}

TEST(InboundBudget, ABurstPassesAndAFloodIsHeldToTheRate) {
  InboundBudget budget;
  EXPECT_EQ(admitted(budget, "a", static_cast<int>(kPeerMessageBurst), 0.0, 0.0), kPeerMessageBurst);
  EXPECT_FALSE(budget.admit("a", 0.0));
  // Ten seconds of 25,000 a second: the rate, give or take one message.
  const int flood = admitted(budget, "a", 250000, 1.0, 10.0);
  EXPECT_NEAR(flood, 10.0 * kPeerMessagesPerSecond + kPeerMessagesPerSecond, 2.0);
  // A client at a game's pace never loses a message, flood or not beside it.
  EXPECT_EQ(admitted(budget, "b", 600, 1.0, 10.0), 600);
}

TEST(InboundBudget, AQuietPeerIsForgottenAndAClockStepBackCostsNothing) {
  InboundBudget budget;
  for (int i = 0; i < 100; ++i) budget.admit("p" + std::to_string(i), 0.0);
  EXPECT_EQ(budget.tracked(), 100u);
  budget.admit("late", kPeerBudgetIdleForget + 1.0);
  EXPECT_EQ(budget.tracked(), 1u);
  // A clock that steps back neither refills nor empties a bucket.
  EXPECT_TRUE(budget.admit("late", 0.5));
}

}  // namespace
}  // namespace tessal::networking
