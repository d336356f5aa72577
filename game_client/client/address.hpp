// Turning the player's server setting into an address the transport takes.
//
// The setting may be a numeric IPv4 or IPv6 address, "[v6]" or "[v6]:port",
// "name:port", or a host name; a port inside the text wins over the separate
// one. Names are resolved here, once per session, preferring an IPv4 answer,
// so the transport only ever sees numeric addresses. The result's address
// carries no brackets; `transport_host` adds them for the transport, which
// reads an IPv6 address only in brackets.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace game_client::client {

struct ServerAddress {
  std::string host;  // numeric, without brackets
  std::uint16_t port = 0;
  friend bool operator==(const ServerAddress&, const ServerAddress&) = default;
};

// std::invalid_argument "Invalid server address: '<endpoint>'" or
// "Invalid server port: <n>" (also "invalid literal for int() with base 10:
// '<text>'" for a port text that is no integer); std::runtime_error "Could
// not resolve server address '<name>'" (with the resolver's reason after a
// colon) for a name the system cannot resolve.
ServerAddress normalize_server_address(std::string_view host, std::string_view port);
ServerAddress normalize_server_address(std::string_view host, std::int64_t port);

// host as the transport reads it: "[::1]" for IPv6, the text itself otherwise.
std::string transport_host(const std::string& host);

}  // namespace game_client::client
