/*
 * Looks up the scene name for a map definition id and builds the list of packs that map needs. The
 * pack list consults the scene lookup first, so both accept the same ids.
 */
#include "game_client/game_components/menus/stand_ins.hpp"

#include <stdexcept>

#include "game_client/configuration/configuration.hpp"

namespace game_client::game_components {

std::optional<std::string> game_object_for(const std::optional<std::string>& definition_id) {
  if (definition_id && *definition_id == "vrl") return std::string("VelvetReel");
  return std::nullopt;
}

std::vector<std::string> resource_files_for(const std::string& definition_id) {
  if (!game_object_for(definition_id)) throw std::invalid_argument("Unsupported map definition: " + definition_id);
  // Without a settings section the language is "en", so "vrl" gives map_vrl_en.zip.enc as the
  // second pack.
  const auto* settings = configuration::app().section("settings");
  const std::string language = settings != nullptr ? settings->get_string("dialogs_language", "en") : "en";
  return {"common.zip.enc", "map_" + definition_id + "_" + language + ".zip.enc",
          "map_" + definition_id + "_common.zip.enc"};
}

}  // namespace game_client::game_components
