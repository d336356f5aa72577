// The attack sound hook.
//
// The AI plays one kind of sound: an attack sound at the attacker's position.
// It reaches the engine's sound system through this small interface, set once
// by the program. Until one is set (and always on the server, which sets a
// NullAttackSoundPlayer or nothing) attacks are silent. A player that fails
// with a run-time error does not stop the attack.
#pragma once

#include <memory>
#include <string_view>

#include "tessal/ai/world.hpp"

namespace tessal::ai {

class AttackSoundPlayer {
 public:
  virtual ~AttackSoundPlayer() = default;
  // Plays the named sound once at `position` in the named sound group.
  virtual void play3d(std::string_view sound, const Position& position, std::string_view sound_group) = 0;
};

// An attack sound player that plays nothing (headless programs).
class NullAttackSoundPlayer final : public AttackSoundPlayer {
 public:
  void play3d(std::string_view, const Position&, std::string_view) override {}
};

// Plays through the engine's sound layer (tessal::audio). The client sets it
// at start-up; the server leaves the hook empty, so its zombies attack
// silently. The sound group is not a voice budget: the engine's manager
// reads only channel groups, so the attack counts against none. The manager
// keeps each attack's voice until it has played out.
class EngineAttackSoundPlayer final : public AttackSoundPlayer {
 public:
  void play3d(std::string_view sound, const Position& position, std::string_view sound_group) override;
};

// The process's attack sound player, or null when none is set. Thread-safe.
std::shared_ptr<AttackSoundPlayer> get_attack_sound_player();
// Sets (or, with null, removes) it. Thread-safe.
void set_attack_sound_player(std::shared_ptr<AttackSoundPlayer> player);

}  // namespace tessal::ai
