#include "tessal/ai/sound.hpp"

#include <mutex>
#include <utility>

namespace tessal::ai {

namespace {

// A plain lock: the hook is read once per attack and set once at start-up,
// so contention is nil, and ThreadSanitizer understands it (unlike the lock
// bit inside this standard library's atomic shared_ptr).
struct Slot {
  std::mutex mutex;
  std::shared_ptr<SoundManager> manager;
};

Slot& slot() {
  static Slot s;
  return s;
}

}  // namespace

std::shared_ptr<SoundManager> get_sound_manager() {
  Slot& s = slot();
  std::lock_guard lock(s.mutex);
  return s.manager;
}

void set_sound_manager(std::shared_ptr<SoundManager> manager) {
  Slot& s = slot();
  std::shared_ptr<SoundManager> old;
  {
    std::lock_guard lock(s.mutex);
    old = std::exchange(s.manager, std::move(manager));
  }
  // The previous manager is released outside the lock: its destructor may be slow.
}

}  // namespace tessal::ai
