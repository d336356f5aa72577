// Numeric socket address text: "1.2.3.4:5678" or "[::1]:5678". Host names are
// never resolved, so no lookup can stall a caller or be steered by input.
#pragma once

#include <asio/ip/udp.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tessal_core::net {

// Parses the text; no value when it is not an IPv4 address with a port, or a
// bracketed IPv6 address with a port (decimal, 0..65535).
std::optional<asio::ip::udp::endpoint> parse_socket_address(std::string_view text);

// The standard written form, which parse_socket_address reads back.
std::string address_text(const asio::ip::udp::endpoint& endpoint);

// The parser's reason, as it appears in the "Invalid ... address" errors.
inline constexpr std::string_view kInvalidAddressReason = "invalid socket address syntax";

}  // namespace tessal_core::net
