// Where the client's files are.
//
// {app} is the directory that holds the program (or, for the headless
// harness, the application directory it prepared). A development run is
// marked by a file the build leaves beside the executable in the build tree;
// such a copy keeps its settings and logs beside the program ("portable").
// Without the marker the program is an installed copy: its per-user files go
// to $XDG_DATA_HOME/Duskward (~/.local/share/Duskward when XDG_DATA_HOME is
// unset or not absolute), created with mode 0700 on first use.
//
// The choice is made once, by configure() (main calls it before anything
// else) or on first use from the executable's directory.
//
// A per-user folder that cannot be had (no HOME nor XDG_DATA_HOME names it,
// a file stands in its place, the parent is not writable) is a
// FolderUnavailable, never a filesystem error: the caller keeps what it
// would have stored in memory and tells the player.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace game_client::paths {

enum class Mode { portable, installed };

// The marker file beside a development build's executable.
inline constexpr std::string_view kDevelopmentMarker = "duskward.development";
inline constexpr std::string_view kDefaultAppName = "Duskward";

// A per-user folder that cannot be named or made; what() says which and why.
class FolderUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The directory of the running executable (/proc/self/exe).
std::filesystem::path executable_dir();

// Fixes {app} and the mode from the marker in `app_dir`. Later calls replace
// both (tests and the harness prepare their own directories).
void configure(const std::filesystem::path& app_dir);

Mode mode();
bool is_development_run();

std::filesystem::path app_path();
// Created when missing, at every call; FolderUnavailable when they cannot be.
std::filesystem::path config_path();
std::filesystem::path logs_path();
std::filesystem::path com_path();
std::filesystem::path data_path(std::string_view app_name = kDefaultAppName);
// Never created or tested.
std::filesystem::path locale_path();
std::filesystem::path sound_path();
std::filesystem::path sounds_path();
std::filesystem::path resources_path();
// The local server program and its directory.
std::filesystem::path offline_server_dir();
std::filesystem::path offline_server_program();

}  // namespace game_client::paths
