// What the settings and the command line hold a server to, shared by the
// settings (config), their check (config_schema) and the command line
// (command_line): the errors that refuse a start, the port's bounds, the
// zombie modes. It includes no other part of the server, so nothing that
// reads settings includes back up.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace game_server::config {

// A setting that cannot be used, or a dialogue that cannot finish (end of
// input). The message is meant for the operator.
class ConfigError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// A setting in the file that the server refuses to start with (its type, or
// a port that is no port); the message names the setting.
class SettingError : public ConfigError {
 public:
  using ConfigError::ConfigError;
};

inline constexpr std::uint16_t kDefaultPort = 4200;
// The client picks offline ports outside the privileged range.
inline constexpr std::int64_t kOfflinePortMin = 1024;
inline constexpr std::int64_t kPortMax = 65535;

// The text with its ASCII letters in lower case.
std::string lower_ascii(std::string text);

// "easy", "normal" or "hard" in any letter case.
bool is_zombie_mode(std::string_view text);

// The port that follows "--port": an optionally signed whole number of
// digits alone (no blanks: " 4200" is not what an operator meant to type,
// nor are digit groups "4_200") from kOfflinePortMin to kPortMax. Otherwise
// the refusal: "--port must be an integer" or
// "--port must be between 1024 and 65535".
struct PortArgument {
  std::optional<std::uint16_t> port;
  std::string problem;
};
PortArgument read_port_argument(std::string_view text);

}  // namespace game_server::config
