// The map registry: the client's one table of the battle maps it can play.
//
// The server names a match's map by its definition id ("definition_id" of
// "start_game"; "vrl" for Velvet Reel). The registry says under which scene
// name that map's client scene is registered and which sound packs must be
// loaded before it starts. Both game-start paths (the lobby's and the main
// menu's offline start) look the id up here and refuse an unknown one with
// the spoken "This server uses an unsupported map.".
//
// The packs of a map, in loading order: the common pack, the map's pack in
// the dialog language ([settings] dialogs_language, read at every call) and
// the map's language-free pack. The dialog language goes into a file name,
// so only the three languages there are packs for are accepted: anything
// else (a hand-edited settings file) is refused rather than turned into a
// path.
//
// Stateless; any thread (the game-start paths call it on the main thread).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace game_client::map_registry {

// Map definition id -> registered scene name.
const std::map<std::string, std::string>& map_game_objects();

// The dialog languages with map packs.
inline constexpr const char* kDialogLanguages[] = {"en", "es", "ru"};

// The scene of `definition_id`; no value for an unknown or absent id.
std::optional<std::string> game_object_for(const std::optional<std::string>& definition_id);

// The id's packs in loading order. std::invalid_argument
// "Unsupported map definition: <id>" for an unknown id (nothing read then),
// and "Unsupported dialog language: <value>" when the setting is not one of
// kDialogLanguages.
std::vector<std::string> resource_files_for(const std::string& definition_id);

// Loads the id's packs one after another on the calling thread; the first
// failure reaches the caller (packs loaded before it stay loaded).
void load_resources_for(const std::string& definition_id);

}  // namespace game_client::map_registry
