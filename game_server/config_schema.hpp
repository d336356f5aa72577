// What config.json may hold: every setting this server reads, with the type
// its value must have.
//
// A file is checked as a whole when it is loaded, so a server never starts on
// a setting it would misread later: "debug": "yes" must not mean off, nor
// "api_off": "false" mean on, and an unknown zombie mode must not wait for
// the first match to be noticed. A null value reads as a setting that is not
// there, except for the port, which every dedicated server needs. Settings
// this server does not know are named in a warning and left alone: a file
// written by another version may carry some.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "game_server/config.hpp"

namespace game_server::config {

// Throws SettingError naming the first setting whose value has the wrong
// type (and the type it must have), or the port when it is missing. Returns
// the names of the settings it does not know, in the file's order.
std::vector<std::string> check_settings(const Json& record, const std::filesystem::path& file);

// The one text for a port that cannot be used, whatever is wrong with it
// (`found`: what the file holds, or that it is missing).
std::string port_problem(const std::filesystem::path& file, const std::string& found);

}  // namespace game_server::config
