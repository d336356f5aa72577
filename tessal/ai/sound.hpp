// The attack sound hook.
//
// The AI plays one kind of sound: an attack sound at the attacker's position.
// It reaches the engine's sound system through this small interface, set once
// by the program. Until one is set (and always on the server, which sets a
// NullSoundManager or nothing) attacks are silent. A sound manager that fails
// with a run-time error does not stop the attack.
#pragma once

#include <memory>
#include <string_view>

#include "tessal/ai/world.hpp"

namespace tessal::ai {

class SoundManager {
 public:
  virtual ~SoundManager() = default;
  // Plays the named sound once at `position` in the named sound group.
  virtual void play3d(std::string_view sound, const Position& position, std::string_view sound_group) = 0;
};

// A sound manager that plays nothing (headless programs).
class NullSoundManager final : public SoundManager {
 public:
  void play3d(std::string_view, const Position&, std::string_view) override {}
};

// The process's sound manager for the AI, or null when none is set. Thread-safe.
std::shared_ptr<SoundManager> get_sound_manager();
// Sets (or, with null, removes) it. Thread-safe.
void set_sound_manager(std::shared_ptr<SoundManager> manager);

}  // namespace tessal::ai
