// Budgets by source address, on made-up time: what one address and one
// network may spend, how they refill, and that other addresses keep theirs.
#include <gtest/gtest.h>

#include "tessal_core/src/net/source_budget.hpp"

namespace tessal_core::net::source_budget_test {
namespace {

asio::ip::address ip(const char* text) { return asio::ip::make_address(text); }

int admitted(SourceBudget& budget, const SourceKey& key, double now, int tries) {
  int n = 0;
  for (int i = 0; i < tries; ++i) n += budget.admit(key, now) ? 1 : 0;
  return n;
}

TEST(SourceBudget, AnAddressSpendsItsBurstThenItsRateAndOthersKeepTheirs) {
  SourceBudget budget(10.0, 20.0, 1024);
  const auto flooder = host_key(ip("10.0.0.1"));
  EXPECT_EQ(admitted(budget, flooder, 100.0, 1000), 20) << "a burst, then nothing";
  EXPECT_EQ(admitted(budget, flooder, 100.5, 1000), 5) << "half a second at 10 a second";
  EXPECT_EQ(admitted(budget, flooder, 200.0, 1000), 20) << "a long quiet refills only up to the burst";
  // Every other address has its own whole budget meanwhile.
  for (const char* other : {"10.0.0.2", "192.168.1.1", "::1", "2001:db8::7"}) {
    EXPECT_EQ(admitted(budget, host_key(ip(other)), 200.0, 1000), 20) << other;
  }
}

TEST(SourceBudget, ChargingTakesATokenOnlyWhenThereIsOne) {
  SourceBudget budget(1.0, 2.0, 16);
  const auto key = host_key(ip("10.0.0.1"));
  EXPECT_TRUE(budget.admit(key, 0.0, false)) << "asking takes nothing";
  for (int i = 0; i < 5; ++i) budget.charge(key, 0.0);
  EXPECT_FALSE(budget.admit(key, 0.0, false));
  EXPECT_TRUE(budget.admit(key, 1.0, false)) << "one second back to one token, not below zero";
}

// One budget per network: a /24 for IPv4, a /64 for IPv6; an IPv4 address
// written as IPv6 is the same sender.
TEST(SourceBudget, NetworksAreTheSlash24AndTheSlash64) {
  struct Case {
    const char* a;
    const char* b;
    bool same_network;
    bool same_host;
  };
  for (const Case c : {Case{"10.1.2.3", "10.1.2.200", true, false}, Case{"10.1.2.3", "10.1.3.3", false, false},
                       Case{"2001:db8:1:2::1", "2001:db8:1:2:ffff::9", true, false},
                       Case{"2001:db8:1:2::1", "2001:db8:1:3::1", false, false},
                       Case{"::ffff:10.1.2.3", "10.1.2.3", true, true}, Case{"10.1.2.3", "::a01:203", false, false}}) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(network_key(ip(c.a)) == network_key(ip(c.b)), c.same_network);
    EXPECT_EQ(host_key(ip(c.a)) == host_key(ip(c.b)), c.same_host);
  }
}

}  // namespace
}  // namespace tessal_core::net::source_budget_test
