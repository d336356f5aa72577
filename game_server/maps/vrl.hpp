// VelvetReel: the server's battle map. Every match is one.
//
// Its whole layout comes from the definition file "vrl" (map_definitions/
// vrl.yaml); the class adds only the match's game mode, which it keeps for
// player creation and hands to the match's AI set-up as the difficulty.
#pragma once

#include <filesystem>
#include <string>

#include "game_server/maps/configured.hpp"

namespace game_server::maps {

class VelvetReel : public ConfiguredMap {
 public:
  static constexpr const char* definition_id = "vrl";

  // `game_mode`: "easy", "normal" or "hard" (the server's zombie mode),
  // passed on unchecked. `directory` empty: definitions_directory(). Throws
  // MapDefinitionError, before the game mode is stored or the AI set up.
  explicit VelvetReel(std::string game_mode = "normal", MapServices services = {},
                      const std::filesystem::path& directory = {});

  std::string game_mode;
};

}  // namespace game_server::maps
