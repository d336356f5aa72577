// The server's command line as an operator types it: what it takes, and the
// one line that names the option when it does not.
#include "game_server/command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace game_server {
namespace command_line_test {
namespace {

// The table also fixes which mistake is named first. In "--port 4200 --port abc" the repetition is
// reported, not the bad number. Bad values are quoted in the message, so the blank in " 4200" can
// be seen.
TEST(CommandLineParse, EachMistakeIsRefusedNamingItsOption) {
  struct Case {
    std::vector<std::string> args;
    std::string problem;  // empty: the run is taken
  };
  // Accepted spellings are narrower than they may seem: zombie modes ignore case and a leading
  // plus sign is allowed in a port, but blanks and underscores are not. An empty zombie mode
  // counts as a bad value, while an option at the end of the line has no value at all.
  const std::vector<Case> cases{
      {{}, ""},
      {{"--offline", "--port", "50123", "--zombie-mode", "HARD", "--performance-debug"}, ""},
      {{"--offline", "--zombie-mode", "Easy"}, ""},
      {{"--offline", "--port", "+5000"}, ""},
      {{"--offline", "--zombie-mode", "extreme"}, "--zombie-mode must be easy, normal or hard; it was given \"extreme\""},
      {{"--offline", "--zombie-mode", ""}, "--zombie-mode must be easy, normal or hard; it was given \"\""},
      {{"--offline", "--zombie-mode"}, "--zombie-mode requires a value"},
      {{"--offline", "--port"}, "--port requires a value"},
      {{"--offline", "--port", " 4200"}, "--port must be an integer; it was given \" 4200\""},
      {{"--offline", "--port", "4200 "}, "--port must be an integer; it was given \"4200 \""},
      {{"--offline", "--port", "4_200"}, "--port must be an integer; it was given \"4_200\""},
      {{"--offline", "--port", "80"}, "--port must be between 1024 and 65535; it was given \"80\""},
      {{"--offline", "--port", "4200", "--port", "abc"}, "--port is given more than once"},
      {{"--offline", "--port", "4200", "--port", "4300"}, "--port is given more than once"},
      {{"--offline", "--offline"}, "--offline is given more than once"},
      {{"--offline", "--zombie-mode", "hard", "--zombie-mode", "easy"}, "--zombie-mode is given more than once"},
      {{"--port", "4200"}, "--port is taken only with --offline; a dedicated server reads its settings from config.json"},
      {{"--bogus"}, "Unknown argument: --bogus"},
  };
  for (const auto& c : cases) {
    // Prints the arguments with any failure below, since all cases share the same EXPECT lines.
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const auto parsed = command_line::parse(c.args);
    if (c.problem.empty()) {
      EXPECT_EQ(parsed.request, command_line::Request::run) << parsed.problem;
    } else {
      EXPECT_EQ(parsed.request, command_line::Request::bad);
      EXPECT_EQ(parsed.problem, c.problem);
    }
  }
  // A request for help wins over the run that --offline alone would start.
  EXPECT_EQ(command_line::parse({"--offline", "--help"}).request, command_line::Request::help);
}

}  // namespace
}  // namespace command_line_test
}  // namespace game_server
