// Velvet Reel's voice lines: which kinds each character speaks and how many
// numbered variants each has. The scene's voice table is built from it, and
// the sound-table check reads it to know every voice line the map can play.
// Header-only and free of the client, so the build's check needs nothing else.
#pragma once

#include <array>

namespace game_client::data::vrl_voice_lines {

// Characters in table order.
inline constexpr std::array<const char*, 4> kCharacters = {"halvorsen", "brodie", "kenji", "yevgen"};

struct Kind {
  const char* name;
  std::array<int, 4> last;  // last variant per character (0: no such line); every range starts at 1
};

inline constexpr Kind kKinds[] = {
    {"ammo_low", {5, 5, 5, 5}},
    {"ammo_out", {5, 6, 5, 5}},
    {"box_move", {5, 5, 5, 5}},
    {"interactive_headshot", {6, 6, 5, 5}},
    {"interactive_swarmed", {5, 5, 5, 5}},
    {"kill_close", {8, 7, 8, 6}},
    {"kill_damaged", {5, 5, 5, 6}},
    {"kill_headshot", {10, 10, 9, 10}},
    {"kill_knife", {6, 6, 6, 5}},
    {"level_start", {5, 5, 5, 5}},
    {"nomoney", {3, 3, 3, 3}},
    {"perk_ironbru", {1, 1, 1, 0}},
    {"perk_revive", {1, 1, 1, 0}},
    {"powerup_ammo", {3, 3, 3, 3}},
    {"powerup_double", {3, 3, 3, 0}},
    {"powerup_firesale", {5, 5, 5, 0}},
    {"powerup_insta", {3, 3, 3, 0}},
    {"revive_down", {6, 5, 6, 5}},
    {"revive_up", {5, 5, 5, 5}},
    {"swarmed", {16, 16, 16, 16}},
};

// The map's id in voice-line sound names: <language>_vrl_<character>_<kind><n>.
inline constexpr const char* kMapId = "vrl";

}  // namespace game_client::data::vrl_voice_lines
