// The application directory and the two directories beside it.
//
// The server's application directory is the directory of its executable:
// config.json (unless DUSKWARD_CONFIG_PATH names another file) and the
// compiled catalogues under locales/ live there, and so do logs/ unless the
// process is told of a data directory of its own (kDataDirEnv): a client's
// offline server installed in a read-only program folder writes under the
// player's data folder instead. A test that starts a real server gives it a
// directory of its own by placing the executable there.
#pragma once

#include <filesystem>

namespace game_server::paths {

// An absolute directory for the files the server writes (its logs); set by
// the client for the offline server of an installed copy.
inline constexpr const char* kDataDirEnv = "DUSKWARD_SERVER_DATA_DIR";
// The process id of the client that started this server: the server ends
// when that process does (see parent_watch.hpp).
inline constexpr const char* kParentPidEnv = "DUSKWARD_SERVER_PARENT_PID";

// The directory of the running executable (absolute).
std::filesystem::path app_path();
// Where the server writes: kDataDirEnv's directory when it names an absolute
// one (created, mode 0700), otherwise app_path().
std::filesystem::path data_path();
// data_path()/logs, created when missing.
std::filesystem::path logs_path();
// app_path()/locales; not created.
std::filesystem::path locale_path();

}  // namespace game_server::paths
