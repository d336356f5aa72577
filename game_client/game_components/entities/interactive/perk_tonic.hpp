// A perk machine. It advertises with a jingle and an ambient loop once the
// perks are enabled (the power is on), sends the purchase request when the
// player stands on it and interacts, and plays the drinking sequence when the
// server accepts. A jingle that ends starts again; one that would not start
// (its sound missing from the packs) is tried once more, not every frame.
//
// The sequence runs on the map's timers, on the main thread, so the player's
// perk flags, footsteps and energy are written where the frame reads them:
// input is locked from "perk_dispense" until "perk_break" has started; 2 s
// after the unlock Second Wind's line plays and the perk is granted; 30 s
// later still (32 s after the unlock) Ironbrew's "get_ironbrew", flag,
// footsteps of the player's area and running energy follow. The lock is
// released on every path (a failing step included). Clearing the map only
// silences the machine and lets the sequence finish; destroying the map
// cancels the sequence with its voices.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "game_client/game_components/entities/interactive/roles.hpp"
#include "game_client/game_components/sequence.hpp"
#include "game_client/sound.hpp"
#include "tessal/maps/base.hpp"

namespace game_client::game_components::entities::interactive {

// Between the swallow and the belch, the belch and the break, the unlock and
// the perk, and Ironbrew's further wait before it takes effect.
inline constexpr double kPerkSettleSeconds = 3.0;
inline constexpr double kPerkBelchToBreakSeconds = 0.2;
inline constexpr double kPerkGrantDelaySeconds = 2.0;
inline constexpr double kIronbrewEffectSeconds = 30.0;
// Running energy right after Ironbrew takes effect.
inline constexpr int kIronbrewRunningEnergy = 10;
// How many more times a jingle that would not start is tried: a sound
// missing from the packs stays missing, and each try costs a refused play
// and a restarted ambient loop.
inline constexpr int kJingleRetries = 1;

class PerkTonic : public tessal::maps::Entity, public Activatable, public Clearable, public PerkMachine {
 public:
  explicit PerkTonic(tessal::maps::Position position, std::string gingle_sound = {}, std::string sting_sound = {},
                     std::string type = {}, std::string name = {});

  std::string gingle_sound;
  std::string sting_sound;
  std::string type;
  bool in_use = true;
  sound::SoundChannelPtr handle;
  sound::SoundChannelPtr ambient;
  sound::SoundChannelPtr sound_player;

  void activate(MatchMap& map) override;
  void open(MatchMap& map) { activate(map); }
  // The server accepted a purchase of this type.
  void activate_(MatchMap& map);
  std::shared_ptr<sequence::Sequence> run_activation(MatchMap& map);
  void play_sound() override;
  void set_in_use(bool value) override { in_use = value; }
  void update() override;
  void stop();
  void clear(MatchMap&) override { stop(); }
  void reset() { in_use = false; }

 private:
  sound::SoundChannelPtr play_here(const std::string& name, bool looping);
  // Starts of the jingle in a row that did not play.
  int refused_starts_ = 0;
};

}  // namespace game_client::game_components::entities::interactive
