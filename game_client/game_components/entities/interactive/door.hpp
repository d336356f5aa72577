// A door that a player pays the server to open.
//
// While closed it marks its place with a looping sound, blocks walking (tag
// "obstacle") and stands in the sound geometry as a wall: it is an
// AcousticSpan, and the 2D map's acoustic rebuild sends its span while it is
// closed. The server's word opens it on every client: the opening sound
// plays, the obstacle tag goes and the map rebuilds its acoustic geometry
// without the door. Opening is final, and a second open does nothing (no
// second sound, no second rebuild). The marker loop plays on after opening;
// only clear() stops it.
//
// Main thread only.
#pragma once

#include <optional>
#include <string>

#include "game_client/game_components/entities/interactive/roles.hpp"
#include "game_client/sound.hpp"
#include "tessal/maps/base.hpp"
#include "tessal/maps/map2d_types.hpp"

namespace game_client::game_components::entities::interactive {

// Half the length of a door's acoustic wall, either side of its place.
inline constexpr double kDoorHalfSpan = 3.0;

class Door : public tessal::maps::Entity, public tessal::maps::AcousticSpan, public Clearable {
 public:
  explicit Door(tessal::maps::Position position);

  std::string type = "wood";
  int min_number = 1;
  int max_number = 5;
  bool is_open = false;
  bool vertical = true;
  tessal::maps::Position acoustic_start_position;
  tessal::maps::Position acoustic_end_position;
  std::string material = "wood";
  sound::SoundChannelPtr looping_sound;
  sound::SoundChannelPtr opened_sound;
  // Set by the map that holds the door; its rebuild follows an opening.
  MatchMap* game_map = nullptr;

  // Places the acoustic wall across the door: along z when vertical, else along x.
  void set_vertical(bool value);

  void open();
  void clear(MatchMap& map) override;

  tessal::maps::Position acoustic_start() const override { return acoustic_start_position; }
  tessal::maps::Position acoustic_end() const override { return acoustic_end_position; }
  std::optional<bool> acoustic_is_open() const override { return is_open; }
  std::optional<std::string> acoustic_material() const override { return material; }
};

}  // namespace game_client::game_components::entities::interactive
