// STAND-INS, in this one file, for what the menus call of work that has not
// landed yet; each keeps the real one's names so the swap is an include.
//
// - The map registry helpers (game_object_for, resource_files_for).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace game_client::game_components {

// The scene of a server map definition id ("vrl" -> "VelvetReel"), or none.
std::optional<std::string> game_object_for(const std::optional<std::string>& definition_id);
// The map's packs in loading order; std::invalid_argument
// "Unsupported map definition: <id>" for an id without a scene.
std::vector<std::string> resource_files_for(const std::string& definition_id);

}  // namespace game_client::game_components
