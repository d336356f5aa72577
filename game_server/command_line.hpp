// The server's command line: what it takes, and the answer to anything else.
//
//   --offline              the fixed offline settings (the game client's child)
//   --port PORT            the offline server's port (1024..65535, default 4200)
//   --zombie-mode MODE     easy, normal or hard (offline)
//   --performance-debug    per-second performance reports (offline)
//   --help                 this list
//   --version              the release this program is
//
// Options are whole arguments; a value is the argument after its option.
// Anything else is refused before logging starts or a setting is read, so a
// mistyped option never starts the questions or writes a file: an unknown
// argument, an option given twice (one of the two would be ignored), an
// option without its value, a port that is not digits alone in 1024..65535,
// a zombie mode other than easy, normal or hard (any letter case). So are
// --port, --zombie-mode and --performance-debug without --offline: a
// dedicated server takes those from config.json, and an operator who gives
// them must not believe they took effect.
#pragma once

#include <string>
#include <vector>

namespace game_server::command_line {

enum class Request { run, help, version, bad };

struct Parsed {
  Request request = Request::run;
  std::string offending;  // the argument refused, for Request::bad
  std::string problem;    // why, in one line naming the option, for Request::bad
};

Parsed parse(const std::vector<std::string>& args);

// The usage text, ending with a line break.
std::string usage();

}  // namespace game_server::command_line
