// Challenge cookies: made from the server's secret, the address and port,
// the session tag and the time, so only an answer from where the challenge
// went, soon after, carries one.
#include "tessal_core/src/net/handshake.hpp"

#include <gtest/gtest.h>

namespace tessal_core::net {
namespace {

asio::ip::udp::endpoint at(const char* address, std::uint16_t port) {
  return asio::ip::udp::endpoint(asio::ip::make_address(address), port);
}

TEST(ChallengeCookies, ValidOnlyForTheSameAddressPortAndTagAndForAShortWhile) {
  constexpr std::uint32_t kTag = 0x7A67A67A;
  constexpr double kMade = 1000.0;  // the start of a period
  const ChallengeCookies cookies;
  const std::uint32_t cookie = cookies.make(at("127.0.0.1", 5000), kTag, kMade);
  const struct {
    const char* what;
    asio::ip::udp::endpoint from;
    std::uint32_t tag;
    double now;
    bool valid;
  } cases[] = {
      {"answered at once", at("127.0.0.1", 5000), kTag, kMade, true},
      {"answered late in the next period", at("127.0.0.1", 5000), kTag, kMade + 2 * kCookiePeriod - 0.01,
       true},
      {"two periods on", at("127.0.0.1", 5000), kTag, kMade + 2 * kCookiePeriod, false},
      {"before it was made", at("127.0.0.1", 5000), kTag, kMade - 0.01, false},
      {"another port", at("127.0.0.1", 5001), kTag, kMade, false},
      {"another address", at("127.0.0.2", 5000), kTag, kMade, false},
      {"another family", at("::1", 5000), kTag, kMade, false},
      {"another session", at("127.0.0.1", 5000), kTag ^ 1, kMade, false},
  };
  for (const auto& c : cases) EXPECT_EQ(cookies.valid(c.from, c.tag, cookie, c.now), c.valid) << c.what;
  // Another server's secret makes other cookies.
  EXPECT_FALSE(ChallengeCookies().valid(at("127.0.0.1", 5000), kTag, cookie, kMade));
}

}  // namespace
}  // namespace tessal_core::net
