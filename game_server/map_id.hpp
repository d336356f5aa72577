// Map ids: the lobby is the integer 1, public matches the integers 2, 3, ...
// from a counter that never goes back, a private match the text
// "private_" + nickname + "_" + a per-server number. An integer id never
// equals a text id.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>

#include "tessal/utils/pycompat.hpp"

namespace game_server {

using MapId = std::variant<std::int64_t, std::string>;

inline constexpr std::int64_t kLobbyId = 1;

inline tessal::utils::Json map_id_json(const MapId& id) {
  if (const auto* n = std::get_if<std::int64_t>(&id)) return *n;
  return std::get<std::string>(id);
}

// The id's JSON, or null for none.
inline tessal::utils::Json map_id_value(const std::optional<MapId>& id) {
  return id ? map_id_json(*id) : tessal::utils::Json();
}

inline std::string map_id_text(const MapId& id) {
  if (const auto* n = std::get_if<std::int64_t>(&id)) return std::to_string(*n);
  return std::get<std::string>(id);
}

}  // namespace game_server
