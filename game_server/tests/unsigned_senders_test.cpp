// The budget of senders that have not signed in, on made-up time: a crowd
// that spends the common budget leaves the sign-in its own share.
#include <gtest/gtest.h>

#include <string>

#include "game_server/unsigned_senders.hpp"

namespace game_server::unsigned_senders_test {
namespace {

constexpr const char* kLogin =
    R"({"action": "account.login", "nickname": "new", "token": "", "version": "1", "channel": "english"})";

// Thirty proven addresses, each under its host's limit, together spend the
// server's common budget; a newcomer's login still passes, its other
// messages do not, and what was refused is counted.
TEST(UnsignedSenders, ASignInPassesWhenTheCommonBudgetIsSpent) {
  UnsignedSenders budget;
  double now = 100.0;
  for (int step = 0; step < 3 * 95; ++step) {
    now = 100.0 + step / 95.0;
    for (int host = 0; host < 30; ++host) budget.admit("10.0." + std::to_string(host) + ".1:4000", now);
  }
  EXPECT_GT(budget.take_dropped(), 0u) << "the crowd did not spend the common budget";
  EXPECT_FALSE(budget.admit("10.9.9.9:5000", now, false)) << "the common budget is spent";
  EXPECT_TRUE(budget.admit("10.9.9.9:5000", now, UnsignedSenders::is_sign_in(kLogin)));
  EXPECT_EQ(budget.take_dropped(), 1u);
  // The share is per host too: one host signing in endlessly spends its own.
  int passed = 0;
  for (int i = 0; i < 1000; ++i) passed += budget.admit("10.8.8.8:5000", now, true) ? 1 : 0;
  EXPECT_EQ(passed, static_cast<int>(UnsignedSenders::kSignInsPerHostBurst));
  EXPECT_TRUE(budget.admit("10.7.7.7:5000", now, true)) << "another host's sign-in was held to that host's share";
}

TEST(UnsignedSenders, SignInStepsAreKnownByTheirFirstBytes) {
  struct Case {
    const char* payload;
    bool sign_in;
  };
  for (const Case c : {Case{kLogin, true}, Case{R"({"action": "account.choose_profile_name", "name": "x"})", true},
                       Case{R"({"action": "account.login"})", true},
                       Case{R"({"action": "account.loginx", "nickname": "n"})", false},
                       Case{R"({"action": "account.create_account"})", false},
                       Case{R"({"nickname": "n", "action": "account.login"})", false},
                       Case{R"({"action":"account.login"})", false}, Case{R"({"action": "account.login")", false},
                       Case{"", false}}) {
    EXPECT_EQ(UnsignedSenders::is_sign_in(c.payload), c.sign_in) << c.payload;
  }
}

}  // namespace
}  // namespace game_server::unsigned_senders_test
