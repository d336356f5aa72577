// The mystery box's place on the map and its spin.
//
// use_box plays "box_open", "box_music" and "box_close" one after the other
// at the box's place (read as each starts, so a box that moves is heard at
// its new place from the next sound on) and then calls the completion. It
// never blocks: the waits are steps on the map's timers, each capped by the
// sound's length, and a map that goes away ends the spin with its voices and
// without calling the completion.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "game_client/game_components/entities/interactive/match_map.hpp"
#include "game_client/game_components/sequence.hpp"
#include "tessal/maps/base.hpp"

namespace game_client::game_components::entities::interactive {

// Where a box stands that is not on the map.
inline constexpr tessal::maps::Position kBoxOffMap{-1.0, 0.0, -1.0};

class MysteryBox : public tessal::maps::Entity {
 public:
  explicit MysteryBox(std::string name = "Mystery Box", tessal::maps::Position position = {});

  // The spin; `done` runs on the main thread once "box_close" has ended.
  std::shared_ptr<sequence::Sequence> use_box(MatchMap& map, std::function<void()> done = {});
  void disable() { position = kBoxOffMap; }
};

}  // namespace game_client::game_components::entities::interactive
