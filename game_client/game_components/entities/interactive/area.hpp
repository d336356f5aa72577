// An area: a named rectangle of the ground that says what a player standing
// in it sounds like: which footstep sounds its steps use and, for the local
// player, which ambient loop plays.
//
// The area never looks at players: the map's area check asks it for step
// sounds (set_steps) and switches its loop (activate / deactivate). It
// applies no reverb environment; the map hands the environment value to the
// engine's audio-zone record with the bounds.
//
// Main thread (set_steps reads only the area's kind and a snapshot of the
// loaded names, so any thread may call it).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "game_client/game_components/entities/interactive/match_map.hpp"
#include "game_client/sound.hpp"
#include "tessal/maps/base.hpp"

namespace game_client::game_components::entities::interactive {

inline constexpr const char* kFallbackFootsteps = "concrete";

class Area : public tessal::maps::Entity {
 public:
  Area(double min_x, double max_x, double min_y, double max_y, std::string name = "none",
       std::string environment_from = "preset", std::string environment_value = "OFF",
       std::string steps = kFallbackFootsteps, std::optional<std::string> ambient = std::nullopt,
       double volume_ambient = 1.0);

  double min_x, max_x, min_y, max_y;
  std::string environment_from;
  std::string environment_value;
  std::string steps;
  std::optional<std::string> ambient;
  double volume_ambient = 1.0;
  sound::SoundChannelPtr ambient_;

  // Loaded sound names containing "<kind>_step", in load order; the concrete
  // ones when a kind other than concrete has none.
  std::vector<std::string> set_steps(const std::optional<std::string>& ft = std::nullopt) const;
  void activate(MatchMap* map = nullptr);
  void deactivate(MatchMap* map = nullptr);
  void clear(MatchMap* map = nullptr) { deactivate(map); }
};

}  // namespace game_client::game_components::entities::interactive
