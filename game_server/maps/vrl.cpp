/*
 * Builds the map from its fixed definition, then stores the mode before the AI set-up reads it.
 */
#include "game_server/maps/vrl.hpp"

namespace game_server::maps {

VelvetReel::VelvetReel(std::string mode, MapServices services, const std::filesystem::path& directory)
    : ConfiguredMap(definition_id, services, directory), game_mode(std::move(mode)) {
  type = "map";
  initialize_ai_system(game_mode);
}

}  // namespace game_server::maps
