/*
 * Derives the server's directories from where its executable lies, with an environment variable
 * able to redirect the written files. locale_path() stays beside the executable, while logs_path()
 * goes through data_path(). The executable's directory is worked out once; the environment and the
 * directories are checked on every call.
 */
#include "game_server/paths.hpp"

#include <cstdlib>

namespace game_server::paths {
namespace {

std::filesystem::path executable_dir() {
  // /proc/self/exe names the program file itself, whatever the working
  // directory or the name the program was started by.
  static const std::filesystem::path dir = [] {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // The working directory of the first call then stays the answer for the whole run.
    if (ec) return std::filesystem::current_path();
    return exe.parent_path();
  }();
  return dir;
}

}  // namespace

std::filesystem::path app_path() { return executable_dir(); }

std::filesystem::path data_path() {
  const char* dir = std::getenv(kDataDirEnv);
  if (dir == nullptr || *dir == '\0' || !std::filesystem::path(dir).is_absolute()) return app_path();
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) {
    std::filesystem::create_directories(dir);
    // Runs only for a directory created here; one that already exists keeps its permissions.
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
  }
  return dir;
}

std::filesystem::path logs_path() {
  auto path = data_path() / "logs";
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) std::filesystem::create_directory(path);
  return path;
}

std::filesystem::path locale_path() { return app_path() / "locales"; }

}  // namespace game_server::paths
