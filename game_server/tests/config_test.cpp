#include "game_server/config.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "support/log_capture.hpp"
#include "tessal/core/tests/support/temp_dir.hpp"
#include "tessal/utils/wire.hpp"

namespace game_server::config {
namespace {

using tessal::testing::TempDir;

struct Args {
  explicit Args(std::vector<std::string> args) { set_arguments(std::move(args)); }
  ~Args() { set_arguments({}); }
};

unsigned mode_of(const std::filesystem::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

struct ScriptedConsole {
  explicit ScriptedConsole(std::string answers) : in(std::move(answers)) {
    console = Console{&in, &out, [this](bool on) { echo_calls.push_back(on); }};
  }
  std::istringstream in;
  std::ostringstream out;
  std::vector<bool> echo_calls;
  Console console;
};

// ---- Command line ---------------------------------------------------------

TEST(OfflineArguments, PortTable) {
  struct Case {
    std::vector<std::string> args;
    std::optional<int> port;
    const char* error;
  };
  const std::vector<Case> cases{
      {{"--offline"}, 4200, nullptr},
      {{"--offline", "--port", "1024"}, 1024, nullptr},
      {{"--offline", "--port", "65535"}, 65535, nullptr},
      {{"--offline", "--port", " 50123 "}, 50123, nullptr},
      {{"--offline", "--port", "+5000"}, 5000, nullptr},
      {{"--offline", "--port", "1023"}, std::nullopt, "--port must be between 1024 and 65535"},
      {{"--offline", "--port", "65536"}, std::nullopt, "--port must be between 1024 and 65535"},
      {{"--offline", "--port"}, std::nullopt, "--port requires a value"},
      {{"--offline", "--port", "abc"}, std::nullopt, "--port must be an integer"},
      {{"--offline", "--port", "5_000"}, std::nullopt, "--port must be an integer"},
      {{"--offline", "--port=5000"}, 4200, nullptr},
      {{"--port", "5000", "--offline", "--port", "6000"}, 5000, nullptr},
  };
  for (const auto& c : cases) {
    Args args(c.args);
    SCOPED_TRACE(::testing::PrintToString(c.args));
    if (c.port) {
      EXPECT_EQ(offline_port(), *c.port);
    } else {
      try {
        offline_port();
        ADD_FAILURE() << "no error";
      } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), c.error);
      }
    }
  }
}

TEST(OfflineArguments, ZombieModeAndFixedSet) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
      {{"--offline"}, "normal"},
      {{"--offline", "--zombie-mode", "HARD"}, "hard"},
      {{"--offline", "--zombie-mode", "Easy"}, "easy"},
      {{"--offline", "--zombie-mode", "nightmare"}, "normal"},
      {{"--offline", "--zombie-mode"}, "normal"},
  };
  for (const auto& [argv, mode] : cases) {
    Args args(argv);
    EXPECT_EQ(offline_zombie_mode(), mode);
  }
  Args args({"--offline", "--port", "50123", "--zombie-mode", "hard", "--performance-debug"});
  EXPECT_TRUE(is_offline_mode());
  const Json set = create_offline_config();
  EXPECT_EQ(
      tessal::utils::wire::dump(set),
      R"({"address": 0, "sleep_time": 0.016, "bind_address": "127.0.0.1", "server_name": "Local Duskward", )"
      R"("server_description": "Offline game on this computer", "server_address": "127.0.0.1", "port": 50123, )"
      R"("debug": true, "performance_debug": true, "beta": false, "api_off": true, "api_url": "", )"
      R"("api_server": "", "api_token": "", "zombie_mode": "hard"})");
}

TEST(OfflineArguments, OfflineSetupTouchesNoFile) {
  TempDir dir;
  const auto file = dir.path() / "config.json";
  ::setenv("DUSKWARD_CONFIG_PATH", file.c_str(), 1);
  Args args({"--offline"});
  install_for_tests(std::nullopt);
  EXPECT_EQ(get("port"), 4200);
  EXPECT_EQ(get("performance_debug"), false);
  EXPECT_TRUE(get("no_such_key").is_null());
  EXPECT_FALSE(std::filesystem::exists(file));
  install_for_tests(std::nullopt);
  ::unsetenv("DUSKWARD_CONFIG_PATH");
}

// ---- Questions --------------------------------------------------------------

TEST(Questions, AskTable) {
  struct Case {
    const char* kind;
    std::string input;
    std::string expected;
    int prompts;
  };
  const std::vector<Case> cases{
      {"string", "\n", "dflt", 1},
      {"string", " \n", " ", 1},
      {"string", "  spaced  \n", "  spaced  ", 1},
      {"int", "\n", "4200", 1},
      {"int", " 77 \n", "77", 1},
      {"int", "7a\n12\n", "12", 2},
      {"int", "-3\n", "-3", 1},
      {"port", "0\n70000\n65535\n", "65535", 3},
      {"bool", "\n", "false", 1},
      {"bool", "Y\n", "true", 1},
      {"bool", "n\n", "false", 1},
      {"bool", "yes\nN\n", "false", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.input);
    ScriptedConsole s(c.input);
    std::string got;
    if (std::string(c.kind) == "string") got = ask_string(s.console, "Q: ", "dflt");
    if (std::string(c.kind) == "int") got = std::to_string(ask_int(s.console, "Q: ", 4200));
    if (std::string(c.kind) == "port") got = std::to_string(ask_int(s.console, "Q: ", 4200, 1, 65535));
    if (std::string(c.kind) == "bool") got = ask_bool(s.console, "Q: ", false) ? "true" : "false";
    EXPECT_EQ(got, c.expected);
    std::string prompts = s.out.str();
    int n = 0;
    for (std::size_t at = prompts.find("Q: "); at != std::string::npos; at = prompts.find("Q: ", at + 1)) ++n;
    EXPECT_EQ(n, c.prompts);
  }
}

TEST(Questions, EndOfInputIsAnError) {
  ScriptedConsole s("");
  EXPECT_THROW(ask_string(s.console, "Q: ", "x"), ConfigError);
  ScriptedConsole t("abc\n");
  EXPECT_THROW(ask_int(t.console, "Q: ", 1), ConfigError);
}

TEST(Questions, SecretAnswerIsReadWithoutEcho) {
  ScriptedConsole s("s3cret\n");
  EXPECT_EQ(ask_string(s.console, "API Token: ", "", true), "s3cret");
  EXPECT_EQ(s.echo_calls, (std::vector<bool>{false, true}));
}

// ---- The file -----------------------------------------------------------------

TEST(ConfigFile, EightEmptyAnswersWriteTheDefaultsPrivately) {
  TempDir dir;
  const auto file = dir.path() / "config.json";
  ScriptedConsole s(std::string(8, '\n'));
  const Json record = load_file_config(s.console, file);
  EXPECT_EQ(mode_of(file), 0600u);
  std::vector<std::string> keys;
  for (const auto& [k, v] : record.items()) keys.push_back(k);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"address", "sleep_time", "zombie_mode", "performance_debug",
                                      "server_name", "server_description", "server_address", "port", "debug",
                                      "beta", "api_off", "api_url", "api_server", "api_token"}));
  EXPECT_EQ(record["port"], 4200);
  EXPECT_EQ(record["server_description"], "A cool new server for Duskward");
  EXPECT_EQ(record["api_token"], "");
  EXPECT_EQ(record["debug"], false);
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(tessal::utils::wire::parse(text.str()), record);
  EXPECT_NE(text.str().find("\n    \"address\": 0,"), std::string::npos);  // four-space indent
  const std::string out = s.out.str();
  EXPECT_NE(out.find("Creating config.json because it does not exist..."), std::string::npos);
  EXPECT_NE(out.find("Listen in port [4200]: "), std::string::npos);
  EXPECT_LT(out.find("Enable beta server?"), out.find("Enable debug information?"));
}

TEST(ConfigFile, BrokenOrNonObjectFilesAreKeptAsideThenAsked) {
  for (const std::string content : {"{ \"api_token\": \"abc123secret\", broken", "[1, 2, 3]", "\"text\""}) {
    SCOPED_TRACE(content);
    TempDir dir;
    testing::LogCapture logs;
    const auto file = dir.write("config.json", content);
    ScriptedConsole s(std::string(7, '\n') + "tok\n");
    const Json record = load_file_config(s.console, file);
    EXPECT_EQ(record["api_token"], "tok");
    EXPECT_NE(s.out.str().find("Error: config.json is corrupted. Creating a new one..."), std::string::npos);
    std::ifstream kept(file.string() + ".corrupt");
    std::stringstream old;
    old << kept.rdbuf();
    EXPECT_EQ(old.str(), content);
    EXPECT_TRUE(logs->contains("config - ERROR - Configuration file is corrupted"));
    EXPECT_FALSE(logs->contains("abc123secret"));
    EXPECT_FALSE(logs->contains("tok"));
  }
}

TEST(ConfigFile, EndOfInputWritesNothing) {
  TempDir dir;
  const auto file = dir.path() / "config.json";
  ScriptedConsole s("name\n\n\n");
  EXPECT_THROW(load_file_config(s.console, file), ConfigError);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));
}

TEST(ConfigFile, PortInTheFileMustBeAPort) {
  for (const std::string port : {"0", "65536", "\"4200\"", "42.5", "-1"}) {
    TempDir dir;
    const auto file = dir.write("config.json", "{\"port\": " + port + "}");
    ScriptedConsole s("");
    EXPECT_THROW(load_file_config(s.console, file), ConfigError) << port;
  }
  TempDir dir;
  const auto file = dir.write("config.json", "{\"port\": 65535}");
  ScriptedConsole s("");
  EXPECT_EQ(load_file_config(s.console, file)["port"], 65535);
}

TEST(ConfigFile, ExposedFileIsTightenedBeforeItIsRead) {
  TempDir dir;
  testing::LogCapture logs;
  const auto file = dir.write("config.json", R"({"port": 4200, "api_token": "k"})");
  ::chmod(file.c_str(), 0644);
  ScriptedConsole s("");
  load_file_config(s.console, file);
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_TRUE(logs->contains("config - WARNING - Configuration file"));
  // Whether a file holds a token is known only once it is read, and a file
  // that fails to read or is refused may hold one: every file is tightened.
  for (const char* text : {R"({"port": 4200, "api_token": ""})", R"({"port": "x", "api_token": "k"})"}) {
    const auto other = dir.write("other.json", text);
    ::chmod(other.c_str(), 0644);
    try {
      load_file_config(s.console, other);
    } catch (const ConfigError&) {
    }
    EXPECT_EQ(mode_of(other), 0600u) << text;
  }
}

TEST(ConfigFile, ReplacedFileIsPrivateToo) {
  TempDir dir;
  const auto file = dir.write("config.json", "not json");
  ::chmod(file.c_str(), 0666);
  ScriptedConsole s(std::string(8, '\n'));
  load_file_config(s.console, file);
  EXPECT_EQ(mode_of(file), 0600u);
}

TEST(Settings, GetLogsEverySettingButTheToken) {
  testing::LogCapture logs;
  install_for_tests(Json{{"debug", true}, {"api_token", "hunter2"}});
  EXPECT_EQ(get("debug"), true);
  EXPECT_EQ(get("api_token"), "hunter2");
  EXPECT_TRUE(get("bind_address").is_null());
  EXPECT_TRUE(logs->contains("config - DEBUG - Retrieved configuration: debug = true"));
  EXPECT_TRUE(logs->contains("Retrieved configuration: bind_address = null"));
  EXPECT_FALSE(logs->contains("api_token"));
  EXPECT_FALSE(logs->contains("hunter2"));
  install_for_tests(std::nullopt);
}

}  // namespace
}  // namespace game_server::config
