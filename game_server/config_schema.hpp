// What config.json may hold: every setting this server reads, with the type
// its value must have.
//
// A file is checked as a whole when it is loaded, so a server never starts on
// a setting it would misread later: "debug": "yes" must not mean off, nor
// "api_off": "false" mean on, an unknown zombie mode must not wait for the
// first match to be noticed, and a bind address must be an IP address (a
// host name, an address out of range or one with a port would only fail
// when the socket is made). A null value reads as a setting that is not
// there, except for the port, which every dedicated server needs. Settings
// this server does not know are named in a warning and left alone: a file
// written by another version may carry some. So are the settings the file
// keeps for the operator that nothing reads (address, sleep_time,
// api_server): one of the wrong type is named in a warning, never a reason
// to refuse a start.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "game_server/config_rules.hpp"
#include "tessal/utils/pycompat.hpp"

namespace game_server::config {

struct SettingsCheck {
  // The settings it does not know, in the file's order.
  std::vector<std::string> unknown;
  // One line for each setting nothing reads whose value has the wrong type.
  std::vector<std::string> ignored;
};

// Throws SettingError naming the first setting whose value has the wrong
// type (and the type it must have), or the port when it is missing.
SettingsCheck check_settings(const tessal::utils::Json& record, const std::filesystem::path& file);

// The one text for a port that cannot be used, whatever is wrong with it
// (`found`: what the file holds, or that it is missing).
std::string port_problem(const std::filesystem::path& file, const std::string& found);

}  // namespace game_server::config
