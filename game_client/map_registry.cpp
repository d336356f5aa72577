/*
 * Resolves a map id to its scene name and sound packs, and loads those packs. Loading goes through
 * resource_files_for, which checks the id and then the language before any pack name is formed.
 */
#include "game_client/map_registry.hpp"

#include <algorithm>
#include <iterator>
#include <stdexcept>

#include "game_client/configuration/configuration.hpp"
#include "game_client/pack_layout.hpp"
#include "game_client/resources.hpp"

namespace game_client::map_registry {

// Built on the first call, then shared by reference. An id added here also passes the check in
// resource_files_for.
const std::map<std::string, std::string>& map_game_objects() {
  static const std::map<std::string, std::string> table{{"vrl", "VelvetReel"}};
  return table;
}

// Exact match: "vrl" gives "VelvetReel", "VRL" gives no value.
std::optional<std::string> game_object_for(const std::optional<std::string>& definition_id) {
  if (!definition_id) return std::nullopt;
  const auto& table = map_game_objects();
  if (auto it = table.find(*definition_id); it != table.end()) return it->second;
  return std::nullopt;
}

std::vector<std::string> resource_files_for(const std::string& definition_id) {
  if (!game_object_for(definition_id)) throw std::invalid_argument("Unsupported map definition: " + definition_id);
  // No default of its own: the settings schema supplies "en".
  const auto* settings = configuration::app().section("settings");
  const std::string language = settings != nullptr ? settings->get_string("dialogs_language", "") : "";
  if (std::find(std::begin(kDialogLanguages), std::end(kDialogLanguages), language) == std::end(kDialogLanguages)) {
    throw std::invalid_argument("Unsupported dialog language: " + language);
  }
  // Only a listed id and language get here, such as "vrl" with "es".
  return pack_layout::match_packs(definition_id, language);
}

// The list is complete before the first load, so a refused id or language throws with nothing
// loaded.
void load_resources_for(const std::string& definition_id) {
  for (const auto& name : resource_files_for(definition_id)) resources::load_resources(name);
}

}  // namespace game_client::map_registry
