// The handler package: the six modules whose functions client actions reach
// ("module.function"), and the re-initialisation of their module-level state
// that an administrator's restart runs.
#pragma once

#include <array>
#include <string_view>

namespace game_server::contents {

inline constexpr std::array<std::string_view, 6> kHandlerModules{"account", "com",      "commands",
                                                                 "maps",    "safezone", "weapons"};

bool is_handler_module(std::string_view module);

// Rebuilds every module's tables and state as at program start, in the
// order account, com, commands, maps, safezone, weapons. Connections,
// channels, matches and the message of the day are untouched.
void reset_all();

}  // namespace game_server::contents
