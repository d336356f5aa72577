/*
 * Converts between UDP endpoints and their numeric text. Parsing splits off the port first, then
 * lets the brackets alone decide which address family the host is read as.
 */
#include "tessal_core/src/net/address.hpp"

#include <array>
#include <charconv>

namespace tessal_core::net {

std::optional<asio::ip::udp::endpoint> parse_socket_address(std::string_view text) {
  // The last colon, since an IPv6 host contains colons itself. Unbracketed "::1:80" splits into
  // "::1" and "80" and then fails as IPv4.
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = text.substr(0, colon);
  const std::string_view port_text = text.substr(colon + 1);
  // Five digits cover 65535 and cannot overflow the unsigned value; 99999 is left to the range
  // check.
  if (port_text.empty() || port_text.size() > 5) return std::nullopt;
  unsigned port = 0;
  const auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // The end check refuses trailing characters, as in "80x"; from_chars itself takes no sign or
  // leading space for an unsigned value.
  if (ec != std::errc{} || end != port_text.data() + port_text.size() || port > 65535) return std::nullopt;

  const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
  if (bracketed) host = host.substr(1, host.size() - 2);
  std::error_code error;
  asio::ip::address address;
  if (bracketed) {
    address = asio::ip::make_address_v6(std::string(host), error);
  } else {
    address = asio::ip::make_address_v4(std::string(host), error);
  }
  if (error) return std::nullopt;
  return asio::ip::udp::endpoint(address, static_cast<unsigned short>(port));
}

std::string address_text(const asio::ip::udp::endpoint& endpoint) {
  const auto& address = endpoint.address();
  if (address.is_v6()) return "[" + address.to_string() + "]:" + std::to_string(endpoint.port());
  // Written by hand: the system's formatter took as long as the rest of
  // making a client's task.
  const auto bytes = address.to_v4().to_bytes();
  // Sized for the longest possible text, so the writes below cannot run out of room.
  std::array<char, sizeof("255.255.255.255:65535")> text{};
  char* at = text.data();
  char* const end = text.data() + text.size();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) *at++ = '.';
    at = std::to_chars(at, end, static_cast<unsigned>(bytes[i])).ptr;
  }
  *at++ = ':';
  at = std::to_chars(at, end, static_cast<unsigned>(endpoint.port())).ptr;
  return std::string(text.data(), at);
}

}  // namespace tessal_core::net
