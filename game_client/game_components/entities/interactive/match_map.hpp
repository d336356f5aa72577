// What the world objects ask of the match map that holds them, and of its
// local player.
//
// The world objects (zombies, doors, windows, areas, pick-ups, box, switch,
// wall weapons, perk machines) live on the main thread of a client match map.
// They reach the map only through this interface, so they build before the
// map does and tests give them a small map of their own. Each role is typed:
// the map says what it offers, nothing is found by probing fields.
//
// The world clock and generator: every object reads time and draws variants
// through world_clock() / world_rng(): the game controller's clock and the
// process generator unless a test installs others (ScopedWorldServices).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game_client/game_components/sequence.hpp"
#include "tessal/maps/base.hpp"
#include "tessal/utils/kwargs.hpp"
#include "tessal_core/src/support/clock.hpp"
#include "tessal_core/src/support/rng.hpp"

namespace game_client::game_components::entities {

namespace interactive {
class Area;
}
namespace static_entities {
class Window;
}

// The local player as the perk machine changes it. Called on the main thread.
class PerkRecipient {
 public:
  virtual ~PerkRecipient() = default;
  virtual std::string current_area() const = 0;
  virtual void set_perk_ironbrew(bool value) = 0;
  virtual void set_perk_revive(bool value) = 0;
  // Walking and running footsteps, replaced together.
  virtual void set_step_sounds(std::vector<std::string> steps, std::vector<std::string> sprint_steps) = 0;
  virtual void set_running_energy(int value) = 0;
  // The character's own voice line of that key.
  virtual void play_character_sound(const std::string& key) = 0;
};

class MatchMap {
 public:
  virtual ~MatchMap() = default;

  // The local player as an entity (its position is the listener's), or null.
  virtual tessal::maps::Entity* local_player() = 0;
  // The local player in its perk role, or null.
  virtual PerkRecipient* perk_recipient() = 0;

  // Moves an entity of this map and its place in the map's index.
  virtual void update_entity_position(const tessal::maps::EntityPtr& entity, const tessal::maps::Position& position) = 0;
  // Sends the closed doors' walls (and the static walls) to the sound engine again.
  virtual void rebuild_acoustic_geometry() = 0;
  // Cuts a gap into the walls at the window; true when one was cut.
  virtual bool open_window_acoustic_geometry(const static_entities::Window& window) = 0;

  virtual bool is_input_locked() const = 0;
  virtual void set_input_lock(bool locked) = 0;
  virtual void set_power_status(bool on) = 0;
  // Every perk machine starts advertising.
  virtual void enable_perks() = 0;
  // The area of that name, or null.
  virtual interactive::Area* get_area(const std::string& name) = 0;

  // One action to the server, channel 0, reliable.
  virtual void send_action(const tessal::utils::Json& message) = 0;

  // The map's timers: cancelled, with everything they hold, when the map goes.
  virtual sequence::MapTimers& timers() = 0;
  // Lengths of sounds, for capping waits; may know none.
  virtual sequence::SoundLengths sound_lengths() { return {}; }
};

tessal_core::Clock& world_clock();
tessal_core::Rng& world_rng();
// Monotonic seconds of the world clock.
double world_seconds();

// Installs a clock and generator for the world objects while it lives (tests).
class ScopedWorldServices {
 public:
  ScopedWorldServices(tessal_core::Clock& clock, tessal_core::Rng& rng);
  ~ScopedWorldServices();
  ScopedWorldServices(const ScopedWorldServices&) = delete;
  ScopedWorldServices& operator=(const ScopedWorldServices&) = delete;

 private:
  tessal_core::Clock* previous_clock_;
  tessal_core::Rng* previous_rng_;
};

}  // namespace game_client::game_components::entities
