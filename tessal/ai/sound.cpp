#include "tessal/ai/sound.hpp"

#include <atomic>
#include <utility>

namespace tessal::ai {

namespace {
std::atomic<std::shared_ptr<SoundManager>>& slot() {
  static std::atomic<std::shared_ptr<SoundManager>> manager;
  return manager;
}
}  // namespace

std::shared_ptr<SoundManager> get_sound_manager() { return slot().load(); }

void set_sound_manager(std::shared_ptr<SoundManager> manager) { slot().store(std::move(manager)); }

}  // namespace tessal::ai
