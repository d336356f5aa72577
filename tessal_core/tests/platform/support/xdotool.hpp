// Drives the X server's keyboard with xdotool for the window tests.
//
// Keyboard focus is global to the X server and ctest runs test processes in
// parallel, so every test that types holds the keyboard lock (see
// sdl_test_helpers.hpp) for as long as it needs the focus.
#pragma once

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "tessal_core/tests/platform/support/sdl_test_helpers.hpp"

namespace tessal_test {

// Held by every test that types or shows a window, since either moves the focus.
class XKeyboardLock : public XServerLock {
 public:
  XKeyboardLock() : XServerLock("keyboard") {}
};

// How long a test waits for its window to be found on the display.
inline constexpr int kFindWindowSeconds = 20;

inline bool have_xdotool() { return std::system("command -v xdotool >/dev/null 2>&1") == 0; }

// Runs a shell command (test-controlled text only) and returns its standard output.
inline std::string run_capture(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  std::array<char, 256> buf{};
  while (std::fgets(buf.data(), buf.size(), pipe) != nullptr) out += buf.data();
  ::pclose(pipe);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// Finds the window titled exactly `title` and gives it the keyboard focus;
// returns the X window id, empty on failure. Without a window manager
// windowactivate fails, windowfocus works.
inline std::string focus_window(const std::string& title) {
  // A search walks every window of the display; a window of another test
  // that closes meanwhile ends it with an X error (BadWindow). So it is
  // tried again until the window is found or the patience is spent.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kFindWindowSeconds);
  std::string wid;
  while (wid.empty() && std::chrono::steady_clock::now() < deadline) {
    wid = run_capture("timeout 5 xdotool search --name '^" + title + "$' 2>/dev/null | head -1");
    if (wid.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (wid.empty()) return wid;
  if (std::system(("timeout 20 xdotool windowfocus --sync " + wid).c_str()) != 0) return "";
  return wid;
}

}  // namespace tessal_test
