// Drives the X server's keyboard with xdotool for the window tests.
//
// Keyboard focus is global to the X server and ctest runs test processes in
// parallel, so every test that types holds the keyboard lock (see
// sdl_test_helpers.hpp) for as long as it needs the focus.
#pragma once

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tessal_core/tests/platform/support/sdl_test_helpers.hpp"

namespace tessal_test {

// Held by every test that types or shows a window, since either moves the focus.
class XKeyboardLock : public XServerLock {
 public:
  XKeyboardLock() : XServerLock("keyboard") {}
};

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
  std::string wid = run_capture("timeout 20 xdotool search --sync --name '^" + title + "$' | head -1");
  if (wid.empty()) return wid;
  if (std::system(("timeout 20 xdotool windowfocus --sync " + wid).c_str()) != 0) return "";
  return wid;
}

}  // namespace tessal_test
