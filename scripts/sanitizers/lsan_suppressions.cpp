// Compiled into every test executable: LeakSanitizer reads these suppressions
// at start-up, whether the test runs under ctest, scripts/test or by hand.
//
// SDL's video, audio and joystick start-up connect to D-Bus and the X server
// (screen saver, IME, device hotplug); those libraries keep per-process and
// per-thread buffers they never free. libbrlapi makes a C locale each time a
// client takes a terminal and never frees it. The allocations are not ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n"
         "leak:libX11.so\n"
         "leak:libxcb.so\n"
         "leak:libfontconfig.so\n"
         "leak:libSDL2-2.0.so\n"
         "leak:libbrlapi.so\n";
}
