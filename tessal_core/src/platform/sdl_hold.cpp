#include "tessal_core/src/platform/sdl_hold.hpp"

#include <SDL2/SDL.h>

#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

namespace tessal_core::platform {

namespace {

struct Registry {
  std::mutex mutex;
  std::map<std::uint32_t, int> counts;  // flag (0 = SDL itself) -> holders
  int total = 0;
  int main_thread_users = 0;
  std::thread::id main_thread;
};

// Never destroyed: holds that other statics release at exit (a process-wide
// window among them) must still find it, whatever order the statics go in.
Registry& registry() {
  static Registry* const r = new Registry;
  return *r;
}

}  // namespace

SdlHold::SdlHold(std::uint32_t subsystem) : subsystem_(subsystem), held_(false) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  int& count = r.counts[subsystem];
  if (count == 0) {
    int rc = subsystem == 0 ? SDL_Init(0) : SDL_InitSubSystem(subsystem);
    if (rc != 0) throw std::runtime_error(SDL_GetError());
  }
  ++count;
  ++r.total;
  held_ = true;
}

SdlHold::SdlHold(SdlHold&& other) noexcept : subsystem_(other.subsystem_), held_(other.held_) {
  other.held_ = false;
}

SdlHold::~SdlHold() {
  if (!held_) return;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  int& count = r.counts[subsystem_];
  --count;
  --r.total;
  if (count == 0 && subsystem_ != 0) SDL_QuitSubSystem(subsystem_);
  // SDL_Quit shuts every subsystem down, so only when nobody else runs one.
  if (r.total == 0 && SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

void SdlHold::enter_main_thread() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  if (r.main_thread_users > 0 && r.main_thread != std::this_thread::get_id()) {
    throw std::runtime_error("SDL cannot be initialised from a thread other than the main thread");
  }
  r.main_thread = std::this_thread::get_id();
  ++r.main_thread_users;
}

void SdlHold::leave_main_thread() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  if (r.main_thread_users > 0 && --r.main_thread_users == 0) r.main_thread = std::thread::id();
}

bool SdlHold::on_main_thread() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  return r.main_thread_users > 0 && r.main_thread == std::this_thread::get_id();
}

}  // namespace tessal_core::platform
