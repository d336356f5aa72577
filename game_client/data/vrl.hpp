// VelvetReel: the client scene of the first battle map, "vrl".
//
// Everything but what is particular to this map is the match map's own
// (manifest, objects, server events, frame, clean-up). Here: the name and
// id, the map's looping ambience and music, and the characters' voice lines
// on this map (voice_schema: character -> kind -> [first, last] variant).
// Each scene gets its own copy of the table, so a change to one scene's
// schema never reaches the next.
//
// Built in two phases by GameMap::create; setup_scene runs once the scene is
// whole. Main thread.
#pragma once

#include "game_client/game_components/maps/base/game_map.hpp"

namespace game_client::data {

class VelvetReel : public game_components::maps::GameMap {
 public:
  explicit VelvetReel(game_components::maps::GameMapServices services = {})
      : GameMap(0, 0, 300, 200, std::move(services)) {}

  // Name and id, the cached manifest, the loops, the voice lines.
  void setup_scene() override;
  // A fresh copy of the map's voice-line table.
  void _define_voice_schemas();

  // The table every scene copies.
  static const tessal::utils::Json& voice_table();
};

}  // namespace game_client::data
