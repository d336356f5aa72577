// The play state of a match map: the play handlers (MatchPlay) and what they
// reach the map through (a PlayHost over the GameMap), made on first use on
// the map's thread and destroyed with the map (after its timers, which the
// map cancels first).
#pragma once

#include <memory>

#include "game_client/game_components/entities/interactive/assist.hpp"
#include "game_client/game_components/maps/play/match_play.hpp"

namespace game_client::game_components::maps {

struct PlayState {
  std::unique_ptr<play::PlayHost> host;
  std::unique_ptr<play::MatchPlay> match;
  // The orientation assist that speaks the player's facing.
  std::shared_ptr<entities::interactive::Assist> assist;
};

}  // namespace game_client::game_components::maps
