// Process-wide counted holds on SDL and its subsystems.
//
// Several owners share SDL: the platform object, its window (video) and each
// open game controller. Each owner takes a hold; a subsystem is initialised when
// its first hold is taken and shut down when its last one goes, and SDL itself
// is quit once no hold of ours remains and nothing else in the process (the
// sound output, for instance) still has a subsystem running.
//
// The same bookkeeping enforces SDL's thread rule: the thread that takes the
// first hold becomes SDL's main thread until every hold is released again.
#pragma once

#include <cstdint>

namespace tessal_core::platform {

class SdlHold {
 public:
  // `subsystem` is an SDL_INIT_* flag, or 0 for SDL itself. Throws
  // std::runtime_error with SDL's error text when initialisation fails.
  explicit SdlHold(std::uint32_t subsystem);
  ~SdlHold();
  SdlHold(SdlHold&& other) noexcept;
  SdlHold& operator=(SdlHold&&) = delete;
  SdlHold(const SdlHold&) = delete;
  SdlHold& operator=(const SdlHold&) = delete;

  // Gives the hold up without releasing it: its subsystem (and SDL) stays
  // up until the process ends. For a subsystem whose shutdown would wait on
  // something that is gone (SDL's video on a lost X display).
  void keep_until_exit() { held_ = false; }

  // Marks SDL in use by the calling thread, or throws std::runtime_error when
  // SDL is already in use by another thread. Must precede the first hold and be
  // balanced by leave_main_thread() (done by the platform object).
  static void enter_main_thread();
  static void leave_main_thread();

  // True while the calling thread is SDL's main thread.
  static bool on_main_thread();

 private:
  std::uint32_t subsystem_;
  bool held_;
};

}  // namespace tessal_core::platform
