// A window: where zombies come in.
//
// It marks its place with a looping sound. When the server creates a zombie
// at its place the map calls opened(): the window breaks (a breaking sound, the
// topic "zombie_created" with its ground place) and, until one gap has been
// cut, asks the map to cut a gap into the walls' sound geometry so that what
// comes through is heard through it from then on.
//
// open() repairs one step. The repair takes a second; it is an entry of the
// map's timers, never a pause of the calling thread, and a map that goes
// away first cancels it.
//
// Main thread only.
#pragma once

#include <string>

#include "game_client/game_components/entities/interactive/roles.hpp"
#include "game_client/sound.hpp"
#include "tessal/maps/base.hpp"

namespace game_client::game_components::entities::static_entities {

// A window's full health; repairs never pass it.
inline constexpr int kWindowFullHealth = 60;
// Health one repair gives back, after kWindowRepairSeconds.
inline constexpr int kWindowRepairStep = 20;
inline constexpr double kWindowRepairSeconds = 1.0;

class Window : public tessal::maps::Entity, public interactive::Clearable {
 public:
  explicit Window(tessal::maps::Position position, int health = 100);

  int health = 100;
  std::string window_file;
  sound::SoundChannelPtr looping_sound;
  bool acoustic_opened = false;
  sound::SoundChannelPtr sound;
  // Set by the map that holds the window.
  MatchMap* game_map = nullptr;

  void opened();
  // Repairs one step on the map's timers; at full health at once.
  void open(MatchMap& map);
  void clear(MatchMap& map) override;

 private:
  void finish_repair();
};

}  // namespace game_client::game_components::entities::static_entities
