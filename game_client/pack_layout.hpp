// Which sound packs the client loads, and when: the start-up's packs before
// the logo, the lobby's pack before the lobby, a map's three packs before its
// match (or the tutorial). The client's loaders and the build's sound-table
// check both read this, so a sound placed in a pack the scene playing it has
// not loaded yet fails the build instead of being silent.
// Header-only and free of the client, so the build's check needs nothing else.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace game_client::pack_layout {

// Loaded at start-up, before the logo: the menus, the compass and the lobby.
inline constexpr std::array<const char*, 3> kStartupPacks = {"bootstrap.zip.enc", "assist.zip.enc", "common.zip.enc"};
// Loaded again (a no-op when start-up did) as the lobby is set up.
inline constexpr const char* kLobbyPack = "common.zip.enc";
// The languages a map's voice lines exist in; the first is the fallback.
inline constexpr std::array<const char*, 3> kDialogLanguages = {"en", "es", "ru"};

// A map's packs in loading order: the shared one, the map's voice lines in
// the player's dialog language, the map's language-free sounds.
inline std::vector<std::string> match_packs(const std::string& map_id, const std::string& language) {
  return {"common.zip.enc", "map_" + map_id + "_" + language + ".zip.enc", "map_" + map_id + "_common.zip.enc"};
}

}  // namespace game_client::pack_layout
