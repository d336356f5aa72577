/*
 * Turns a typed server address and port into a numeric address plus a checked 16-bit port. Both
 * public overloads end in one routine, which trims the host, splits off a port written inside it,
 * checks the range, and asks the resolver only when the address is not already numeric. Bad input
 * and failed lookups leave as exceptions. A separate helper puts brackets back around IPv6
 * addresses. Nothing is kept between calls.
 */
#include "game_client/client/address.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "tessal/utils/pycompat.hpp"

namespace game_client::client {

namespace {

// Keeps 64 bits so that a value such as 70000 survives parsing and is rejected by the range check,
// not truncated into a valid port.
std::int64_t to_port_number(std::string_view text) {
  const auto value = tessal::utils::parse_int(text);
  if (!value) throw std::invalid_argument(fmt::format("invalid literal for int() with base 10: '{}'", text));
  return *value;
}

std::string_view strip(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n\v\f";
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

bool is_numeric_address(const std::string& address) {
  unsigned char buffer[sizeof(in6_addr)];
  return inet_pton(AF_INET, address.c_str(), buffer) == 1 || inet_pton(AF_INET6, address.c_str(), buffer) == 1;
}

std::string resolve(const std::string& name, std::int64_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  const int status = getaddrinfo(name.c_str(), service.c_str(), &hints, &found);
  if (status != 0 || !found) {
    throw std::runtime_error(
        fmt::format("Could not resolve server address '{}': {}", name, status ? gai_strerror(status) : "no answer"));
  }
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> answers(found, freeaddrinfo);
  // An IPv4 answer wins wherever it stands in the list; without one, the resolver's first answer
  // is used.
  const addrinfo* chosen = found;
  for (const addrinfo* a = found; a; a = a->ai_next) {
    if (a->ai_family == AF_INET) {
      chosen = a;
      break;
    }
  }
  char text[INET6_ADDRSTRLEN] = {};
  const void* raw = chosen->ai_family == AF_INET
                        ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(chosen->ai_addr)->sin_addr)
                        : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(chosen->ai_addr)->sin6_addr);
  if (!inet_ntop(chosen->ai_family, raw, text, sizeof text)) {
    throw std::runtime_error(fmt::format("Could not resolve server address '{}': unusable answer", name));
  }
  return text;
}

// A port inside the host overrides the argument: "example.org:7000" with 5000 gives 7000.
ServerAddress normalize(std::string_view host, std::int64_t selected_port) {
  const std::string endpoint(strip(host));
  const auto invalid = [&] { return std::invalid_argument(fmt::format("Invalid server address: '{}'", endpoint)); };
  std::string address;
  if (!endpoint.empty() && endpoint.front() == '[') {
    const auto close = endpoint.find(']');
    if (close == std::string::npos) throw invalid();
    // For "[::1]:7000" the bracket closes at index 4, so three characters, "::1", are taken and
    // ":7000" remains.
    address = endpoint.substr(1, close - 1);
    const std::string_view rest = std::string_view(endpoint).substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') throw invalid();
      selected_port = to_port_number(rest.substr(1));
    }
  } else if (std::count(endpoint.begin(), endpoint.end(), ':') == 1) {
    const auto colon = endpoint.find(':');
    address = endpoint.substr(0, colon);
    const std::string embedded = endpoint.substr(colon + 1);
    if (address.empty() || embedded.empty()) throw invalid();
    selected_port = to_port_number(embedded);
  } else {
    address = endpoint;
  }
  // Checked after any override, and before the narrowing cast, which would otherwise wrap 65537 to
  // 1.
  if (selected_port < 1 || selected_port > 65535) {
    throw std::invalid_argument(fmt::format("Invalid server port: {}", selected_port));
  }
  const auto port = static_cast<std::uint16_t>(selected_port);
  if (is_numeric_address(address)) return {address, port};
  return {resolve(address, selected_port), port};
}

}  // namespace

ServerAddress normalize_server_address(std::string_view host, std::string_view port) {
  // The port text is parsed first, so it must be a number even when the host carries its own.
  return normalize(host, to_port_number(port));
}

ServerAddress normalize_server_address(std::string_view host, std::int64_t port) { return normalize(host, port); }

std::string transport_host(const std::string& host) {
  return host.find(':') == std::string::npos ? host : "[" + host + "]";
}

}  // namespace game_client::client
