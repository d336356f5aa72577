// Server addresses: the accepted forms, the refusals with their fixed texts,
// and name resolution to a numeric address.
#include <gtest/gtest.h>

#include "game_client/client/address.hpp"

namespace game_client::client {
namespace {

TEST(ServerAddress, FormsAndRefusals) {
  struct Row {
    std::string host;
    std::string port;
    std::string result;  // "host port" or the error text
  };
  const std::vector<Row> rows = {
      {"10.0.0.5", "4200", "10.0.0.5 4200"},
      {" 10.0.0.5:5000 ", "4200", "10.0.0.5 5000"},
      {"[::1]:4300", "4200", "::1 4300"},
      {"[::1]", "4200", "::1 4200"},
      {"::1", "4200", "::1 4200"},
      {"10.0.0.5", "65535", "10.0.0.5 65535"},
      {"localhost", "4200", "127.0.0.1 4200"},
      {"[::1", "4200", "Invalid server address: '[::1'"},
      {"[::1]4300", "4200", "Invalid server address: '[::1]4300'"},
      {"name:", "4200", "Invalid server address: 'name:'"},
      {":4300", "4200", "Invalid server address: ':4300'"},
      {"10.0.0.5", "0", "Invalid server port: 0"},
      {"10.0.0.5", "65536", "Invalid server port: 65536"},
      {"10.0.0.5:0", "4200", "Invalid server port: 0"},
      {"[::1]:65536", "4200", "Invalid server port: 65536"},
      {"10.0.0.5:5000", "x", "invalid literal for int() with base 10: 'x'"},
      {"no-such-host.invalid", "4200", "Could not resolve server address 'no-such-host.invalid'"},
  };
  for (const auto& row : rows) {
    std::string got;
    try {
      const ServerAddress a = normalize_server_address(row.host, row.port);
      got = a.host + " " + std::to_string(a.port);
    } catch (const std::exception& e) {
      // Refusals arrive as exceptions, so their text goes into the same string as a good address
      // and one column serves both.
      got = e.what();
    }
    // Only the beginning is compared, so an error text may go on after the expected part.
    EXPECT_EQ(got.substr(0, row.result.size()), row.result) << row.host;
  }
  EXPECT_EQ(normalize_server_address("10.0.0.5", std::int64_t{4200}), (ServerAddress{"10.0.0.5", 4200}));
  // Only an IPv6 address gets brackets, which keep its colons apart from a port written after it.
  EXPECT_EQ(transport_host("::1"), "[::1]");
  EXPECT_EQ(transport_host("10.0.0.5"), "10.0.0.5");
}

}  // namespace
}  // namespace game_client::client
