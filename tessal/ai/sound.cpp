#include "tessal/ai/sound.hpp"

#include <mutex>
#include <utility>

#include "tessal/audio/sound.hpp"

namespace tessal::ai {

namespace {

// A plain lock: the hook is read once per attack and set once at start-up,
// so contention is nil, and ThreadSanitizer understands it (unlike the lock
// bit inside this standard library's atomic shared_ptr).
struct Slot {
  std::mutex mutex;
  std::shared_ptr<AttackSoundPlayer> player;
};

Slot& slot() {
  static Slot s;
  return s;
}

}  // namespace

std::shared_ptr<AttackSoundPlayer> get_attack_sound_player() {
  Slot& s = slot();
  std::lock_guard lock(s.mutex);
  return s.player;
}

void set_attack_sound_player(std::shared_ptr<AttackSoundPlayer> player) {
  Slot& s = slot();
  std::shared_ptr<AttackSoundPlayer> old;
  {
    std::lock_guard lock(s.mutex);
    old = std::exchange(s.player, std::move(player));
  }
  // The previous player is released outside the lock: its destructor may be slow.
}

void EngineAttackSoundPlayer::play3d(std::string_view sound, const Position& position, std::string_view) {
  // Nobody keeps the handle of an attack sound, and a voice stops when its last
  // handle goes: the manager keeps this one until the sound has played out.
  audio::Play3dOptions options;
  options.local_function = true;
  audio::play3d(sound, audio::Position3D{position.x, position.y, position.z}, options);
}

}  // namespace tessal::ai
