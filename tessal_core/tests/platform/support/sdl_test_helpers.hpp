// Small SDL helpers for the platform tests: find the platform's window (the
// platform hands out no handles) and push raw SDL events.
#pragma once

#include <SDL2/SDL.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace tessal_test {

// Every SDL window that exists in the process (window ids are small counters).
inline std::vector<SDL_Window*> sdl_windows() {
  std::vector<SDL_Window*> out;
  for (Uint32 id = 1; id < 256; ++id) {
    if (SDL_Window* w = SDL_GetWindowFromID(id)) out.push_back(w);
  }
  return out;
}

inline void push_key(Uint32 type, SDL_Keycode sym, Uint16 mod) {
  SDL_Event e{};
  e.type = type;
  e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = sym;
  e.key.keysym.mod = mod;
  SDL_PushEvent(&e);
}

inline void push_text(const char* text) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  std::strncpy(e.text.text, text, sizeof(e.text.text) - 1);
  SDL_PushEvent(&e);
}

inline void push_type(Uint32 type) {
  SDL_Event e{};
  e.type = type;
  SDL_PushEvent(&e);
}

// True when the tests run against a real X server (xvfb-run sets DISPLAY).
inline bool have_x_server() {
  const char* display = std::getenv("DISPLAY");
  return display != nullptr && *display != '\0';
}

// An exclusive lock, across the test processes that ctest runs in parallel, on
// one piece of X server state they would otherwise fight over (the keyboard
// focus, the clipboard).
class XServerLock {
 public:
  explicit XServerLock(const std::string& what)
      // Close-on-exec: a program the test starts must not inherit the lock
      // and hold it after the test has gone.
      : fd_(::open(("/tmp/duskward-test-x-" + what + ".lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0666)) {
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~XServerLock() {
    if (fd_ >= 0) ::close(fd_);  // closing drops the lock
  }
  XServerLock(const XServerLock&) = delete;
  XServerLock& operator=(const XServerLock&) = delete;

 private:
  int fd_;
};

class XClipboardLock : public XServerLock {
 public:
  XClipboardLock() : XServerLock("clipboard") {}
};

}  // namespace tessal_test
