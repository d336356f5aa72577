// The application directory and the two directories beside it.
//
// The server's application directory is the directory of its executable:
// config.json (unless DUSKWARD_CONFIG_PATH names another file), logs/ and
// the compiled catalogues under locales/ live there. A test that starts a real
// server gives it a directory of its own by placing the executable there.
#pragma once

#include <filesystem>

namespace game_server::paths {

// The directory of the running executable (absolute).
std::filesystem::path app_path();
// app_path()/logs, created (one level) when missing.
std::filesystem::path logs_path();
// app_path()/locales; not created.
std::filesystem::path locale_path();

// Unit tests that exercise code reading these paths point them at a
// directory of their own; an empty path goes back to the executable's.
void set_app_path_for_tests(const std::filesystem::path& path);

}  // namespace game_server::paths
