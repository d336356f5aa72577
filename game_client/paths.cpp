/*
 * Works out the client's folders from one shared state: the application directory and whether the
 * copy is portable or installed. configure() sets that state, or the first query does so from the
 * executable's directory. Per-user folders go through user_dir, which picks the base by mode and
 * creates what is missing, while the program's own folders are joined to app_path() without
 * touching the disk.
 */
#include "game_client/paths.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <system_error>

namespace game_client::paths {

namespace {

struct State {
  std::mutex mutex;
  bool configured = false;
  std::filesystem::path app;
  Mode mode = Mode::installed;
};

// A function-local static is built on first use, so paths can be asked for even while other
// globals are still being initialised.
State& state() {
  static State s;
  return s;
}

// The caller must hold the mutex. A marker that is missing or cannot be examined gives installed
// mode.
void configure_locked(State& s, const std::filesystem::path& app_dir) {
  s.app = app_dir;
  std::error_code ec;
  s.mode = std::filesystem::is_regular_file(app_dir / kDevelopmentMarker, ec) ? Mode::portable : Mode::installed;
  s.configured = true;
}

// The lock is released on return. app_path() depends on that, because it locks the same
// non-recursive mutex again.
State& configured_state() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (!s.configured) configure_locked(s, executable_dir());
  return s;
}

[[noreturn]] void unavailable(const std::filesystem::path& dir, const std::string& why) {
  throw FolderUnavailable("cannot make the folder " + dir.string() + ": " + why);
}

// Creates the last level of `dir` when it is missing.
std::filesystem::path ensure_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return dir;
  std::filesystem::create_directory(dir, ec);
  // Made by another program meanwhile counts; a file in its place does not.
  if (ec && !std::filesystem::is_directory(dir)) unavailable(dir, ec.message());
  return dir;
}

// For "logs", a portable copy in /build gets /build/logs; an installed one with HOME=/home/p and
// no XDG_DATA_HOME gets /home/p/.local/share/Duskward/logs. The base exists by then, so ensure_dir
// need only make one level.
std::filesystem::path user_dir(std::string_view folder) {
  if (mode() == Mode::portable) return ensure_dir(app_path() / folder);
  return ensure_dir(data_path() / folder);
}

}  // namespace

std::filesystem::path executable_dir() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // Without a readable /proc link, the working directory stands in.
  if (ec) return std::filesystem::current_path();
  return exe.parent_path();
}

void configure(const std::filesystem::path& app_dir) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  configure_locked(s, app_dir);
}

Mode mode() { return configured_state().mode; }
bool is_development_run() { return mode() == Mode::portable; }

std::filesystem::path app_path() {
  State& s = configured_state();
  std::lock_guard lock(s.mutex);
  return s.app;
}

std::filesystem::path config_path() { return user_dir("config"); }
std::filesystem::path logs_path() { return user_dir("logs"); }
std::filesystem::path com_path() { return user_dir("com_cache"); }

std::filesystem::path data_path(std::string_view app_name) {
  std::filesystem::path base;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // An empty or relative value is treated as unset and falls through to HOME.
  if (xdg != nullptr && *xdg != '\0' && std::filesystem::path(xdg).is_absolute()) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') throw FolderUnavailable("Neither XDG_DATA_HOME nor HOME is set");
    base = std::filesystem::path(home) / ".local" / "share";
  }
  const auto dir = base / app_name;
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) {
    std::filesystem::create_directories(dir, ec);
    if (ec && !std::filesystem::is_directory(dir)) unavailable(dir, ec.message());
    // Per-user data holds the settings and logs of one player: theirs only.
    ::chmod(dir.c_str(), 0700);
  }
  return dir;
}

std::filesystem::path locale_path() { return app_path() / "locales"; }
std::filesystem::path sound_path() { return app_path() / "sounds"; }
std::filesystem::path sounds_path() { return app_path() / "sounds"; }
std::filesystem::path resources_path() { return app_path() / "res"; }
std::filesystem::path offline_server_dir() { return app_path() / "offline-server"; }
std::filesystem::path offline_server_program() { return offline_server_dir() / "server"; }

}  // namespace game_client::paths
