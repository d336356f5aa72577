// Socket address texts: what events carry as a peer is exactly what send_to
// and evict_client read back, for every IPv4 address and port and for IPv6.
#include "tessal_core/src/net/address.hpp"

#include <gtest/gtest.h>

namespace tessal_core::net {
namespace {

TEST(AddressText, IsTheStandardFormAndReadsBackAsTheSameAddress) {
  const struct {
    const char* address;
    std::uint16_t port;
    const char* text;
  } cases[] = {
      {"0.0.0.0", 0, "0.0.0.0:0"},
      {"255.255.255.255", 65535, "255.255.255.255:65535"},
      {"127.0.0.1", 4200, "127.0.0.1:4200"},
      {"10.0.200.7", 80, "10.0.200.7:80"},
      {"::1", 4200, "[::1]:4200"},
      {"2001:db8::1", 9, "[2001:db8::1]:9"},
  };
  for (const auto& c : cases) {
    const asio::ip::udp::endpoint endpoint(asio::ip::make_address(c.address), c.port);
    EXPECT_EQ(address_text(endpoint), c.text);
    EXPECT_EQ(parse_socket_address(c.text), endpoint) << c.text;
  }
}

}  // namespace
}  // namespace tessal_core::net
