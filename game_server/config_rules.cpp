#include "game_server/config_rules.hpp"

#include <algorithm>

#include "tessal/utils/pycompat.hpp"

namespace game_server::config {

std::string lower_ascii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

bool is_zombie_mode(std::string_view text) {
  const std::string mode = lower_ascii(std::string(text));
  return mode == "easy" || mode == "normal" || mode == "hard";
}

PortArgument read_port_argument(std::string_view text) {
  const bool digits_only =
      !text.empty() && std::all_of(text.begin() + ((text[0] == '+' || text[0] == '-') ? 1 : 0), text.end(),
                                   [](char c) { return c >= '0' && c <= '9'; });
  const auto value = digits_only ? tessal::utils::parse_int(std::string(text)) : std::nullopt;
  if (!value) return {std::nullopt, "--port must be an integer"};
  if (*value < kOfflinePortMin || *value > kPortMax) return {std::nullopt, "--port must be between 1024 and 65535"};
  return {static_cast<std::uint16_t>(*value), ""};
}

}  // namespace game_server::config
