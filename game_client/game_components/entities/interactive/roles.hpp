// The typed roles by which the match map treats its world objects, instead
// of asking whether an object happens to have a field or an operation.
#pragma once

#include "game_client/game_components/entities/interactive/match_map.hpp"

namespace game_client::game_components::entities::interactive {

// Silenced by the map's teardown.
class Clearable {
 public:
  virtual ~Clearable() = default;
  virtual void clear(MatchMap& map) = 0;
};

// Reached by the interact key: activate() is the request to the server.
// The player must stand on the object's ground place, or within
// interaction_radius() when that is above 0.
class Activatable {
 public:
  virtual ~Activatable() = default;
  virtual double interaction_radius() const { return 0.0; }
  virtual void activate(MatchMap& map) = 0;
};

// A perk machine: enable_perks() starts every one advertising.
class PerkMachine {
 public:
  virtual ~PerkMachine() = default;
  virtual void play_sound() = 0;
  virtual void set_in_use(bool value) = 0;
};

}  // namespace game_client::game_components::entities::interactive
