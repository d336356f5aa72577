// SDL's video and joystick start-up connect to D-Bus (screen saver, IME,
// device hotplug); libdbus keeps per-thread buffers it never frees. Those
// allocations are not ours, so the leak checker ignores them.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }
