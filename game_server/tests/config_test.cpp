/*
 * Drives the configuration module through its three sources: the command line for the offline
 * server, the question dialogue on a console, and config.json. Arguments and installed settings
 * are state shared by the whole process, so tests set them through Args or install_for_tests() and
 * reset them before they end. Console answers come from a scripted stream and files live in
 * temporary directories, so nothing waits for a keyboard. The file tests follow one path:
 * permissions are tightened, the file is read, and it is then loaded, refused with a named
 * setting, or kept aside while the dialogue writes a new one.
 */
#include "game_server/config.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "game_server/command_line.hpp"
#include "support/log_capture.hpp"
#include "tessal/core/tests/support/temp_dir.hpp"
#include "tessal/utils/wire.hpp"

namespace game_server::config {
namespace {

using tessal::testing::TempDir;

// Holds the process-wide arguments for one scope. The destructor empties them even when a failed
// ASSERT returns early or an exception passes, so the next case does not see them.
struct Args {
  explicit Args(std::vector<std::string> args) { set_arguments(std::move(args)); }
  ~Args() { set_arguments({}); }
};

// Keeps only the permission bits, so the result compares directly with an octal value such as
// 0600. The struct starts zeroed, so a file that is not there gives 0 and fails such a comparison.
unsigned mode_of(const std::filesystem::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

// A console that answers from a string and records what is printed and each switch of the echo.
// The Console member points at the streams next to it and its callback holds this, so an object of
// this type must stay where it was built and may not be copied or moved.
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

// The options that shape the offline server's fixed settings mean nothing
// to a dedicated server, which reads config.json: given without --offline
// they are refused (with the usage), not silently ignored.
TEST(CommandLineParse, OfflineOptionsWithoutOfflineAreRefused) {
  using command_line::Request;
  struct Case {
    std::vector<std::string> args;
    Request request;
    std::string problem;
  };
  // The position of --offline does not matter: "--port 5000 --offline" runs. A call for help is
  // answered even when another option would be refused, as in "--port 5000 --help".
  const std::vector<Case> cases{
      {{}, Request::run, ""},
      {{"--offline", "--port", "5000", "--zombie-mode", "hard", "--performance-debug"}, Request::run, ""},
      {{"--port", "5000", "--offline"}, Request::run, ""},
      {{"--port", "5000"},
       Request::bad,
       "--port is taken only with --offline; a dedicated server reads its settings from config.json"},
      {{"--zombie-mode", "hard"},
       Request::bad,
       "--zombie-mode is taken only with --offline; a dedicated server reads its settings from config.json"},
      {{"--performance-debug"},
       Request::bad,
       "--performance-debug is taken only with --offline; a dedicated server reads its settings from "
       "config.json"},
      {{"--port", "5000", "--help"}, Request::help, ""},
      {{"--bogus"}, Request::bad, "Unknown argument: --bogus"},
  };
  for (const auto& c : cases) {
    const auto parsed = command_line::parse(c.args);
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    EXPECT_EQ(parsed.request, c.request) << line;
    EXPECT_EQ(parsed.problem, c.problem) << line;
  }
}

// offline_port() looks through the stored arguments by itself and is more lenient than
// command_line::parse(). It does not recognise "--port=5000" and stays at 4200, and of two --port
// options it takes the first, where parse() refuses the repetition.
TEST(OfflineArguments, PortTable) {
  struct Case {
    std::vector<std::string> args;
    // Without a value the case expects an exception, and error then holds its exact text.
    std::optional<int> port;
    const char* error;
  };
  const std::vector<Case> cases{
      {{"--offline"}, 4200, nullptr},
      {{"--offline", "--port", "1024"}, 1024, nullptr},
      {{"--offline", "--port", "65535"}, 65535, nullptr},
      // Blanks are no part of a port: " 50123 " is not what was meant.
      {{"--offline", "--port", " 50123 "}, std::nullopt, "--port must be an integer"},
      {{"--offline", "--port", "50123 "}, std::nullopt, "--port must be an integer"},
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
      // Written as try and catch because the message is checked as well as the type. ADD_FAILURE
      // covers the case in which nothing is thrown, which would otherwise pass unnoticed.
      try {
        offline_port();
        ADD_FAILURE() << "no error";
      } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), c.error);
      }
    }
  }
}

// offline_zombie_mode() never fails: an unknown mode such as "nightmare" or a missing value
// becomes "normal". Refusing such input is the task of command_line::parse().
TEST(OfflineArguments, ZombieModeAndFixedSet) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
      {{"--offline"}, "normal"},
      {{"--offline", "--zombie-mode", "HARD"}, "hard"},
      {{"--offline", "--zombie-mode", "Easy"}, "easy"},
      {{"--offline", "--zombie-mode", "nightmare"}, "normal"},
      {{"--offline", "--zombie-mode"}, "normal"},
  };
  for (const auto& [argv, mode] : cases) {
    // Built anew in each round, so the arguments of one case are gone before the next one sets its
    // own.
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
  // The path lies in an empty directory and the file is not created, so its absence at the end
  // shows that offline setup wrote nothing.
  const auto file = dir.path() / "config.json";
  ::setenv("DUSKWARD_CONFIG_PATH", file.c_str(), 1);
  Args args({"--offline"});
  // Drops any installed settings, so the get() below has to build them from the offline arguments.
  install_for_tests(std::nullopt);
  EXPECT_EQ(get("port"), 4200);
  EXPECT_EQ(get("performance_debug"), false);
  EXPECT_TRUE(get("no_such_key").is_null());
  EXPECT_FALSE(std::filesystem::exists(file));
  // The offline settings must not stay behind for tests that follow.
  install_for_tests(std::nullopt);
  ::unsetenv("DUSKWARD_CONFIG_PATH");
}

// ---- Questions --------------------------------------------------------------

TEST(Questions, AskTable) {
  struct Case {
    const char* kind;
    std::string input;
    std::string expected;
    // How often the question must appear: once, plus once more for each refused answer.
    int prompts;
  };
  // Text answers keep their blanks, so a single blank is an answer and only an empty line takes
  // the default. Numbers are trimmed: " 77 " gives 77. The port question refuses 0 and 70000
  // before it takes 65535, which makes three prompts. Yes-or-no questions accept one letter in
  // either case, so "yes" is asked again.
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
    // Counts the question in the printed text. Each search starts one character past the last hit,
    // or it would find the same place forever.
    for (std::size_t at = prompts.find("Q: "); at != std::string::npos; at = prompts.find("Q: ", at + 1)) ++n;
    EXPECT_EQ(n, c.prompts);
  }
}

TEST(Questions, EndOfInputIsAnError) {
  ScriptedConsole s("");
  EXPECT_THROW(ask_string(s.console, "Q: ", "x"), ConfigError);
  // The answer "abc" is refused and the repeated question then meets the end of the input. This
  // has to throw, or the loop that asks again would never end.
  ScriptedConsole t("abc\n");
  EXPECT_THROW(ask_int(t.console, "Q: ", 1), ConfigError);
}

TEST(Questions, SecretAnswerIsReadWithoutEcho) {
  ScriptedConsole s("s3cret\n");
  EXPECT_EQ(ask_string(s.console, "API Token: ", "", true), "s3cret");
  // Echo goes off before the answer is read and comes back on afterwards. Without the second call
  // the operator's terminal would stay silent.
  EXPECT_EQ(s.echo_calls, (std::vector<bool>{false, true}));
}

// ---- The file -----------------------------------------------------------------

TEST(ConfigFile, EightEmptyAnswersWriteTheDefaultsPrivately) {
  TempDir dir;
  const auto file = dir.path() / "config.json";
  ScriptedConsole s(std::string(8, '\n'));
  const Json record = load_file_config(s.console, file);
  // The file can hold the API token, so only its owner may read or write it.
  EXPECT_EQ(mode_of(file), 0600u);
  std::vector<std::string> keys;
  for (const auto& [k, v] : record.items()) keys.push_back(k);
  // The order is compared too, because it is the order in which an operator finds the settings in
  // the file.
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
  // What was written must parse back to the very record that was returned, so the first start and
  // later ones work with the same settings.
  EXPECT_EQ(tessal::utils::wire::parse(text.str()), record);
  EXPECT_NE(text.str().find("\n    \"address\": 0,"), std::string::npos);  // four-space indent
  const std::string out = s.out.str();
  EXPECT_NE(out.find("Creating config.json because it does not exist..."), std::string::npos);
  EXPECT_NE(out.find("Listen in port [4200]: "), std::string::npos);
  // The questions do not follow the order of the keys: beta is asked before debug, although debug
  // comes first in the record.
  EXPECT_LT(out.find("Enable beta server?"), out.find("Enable debug information?"));
}

TEST(ConfigFile, BrokenOrNonObjectFilesAreKeptAsideThenAsked) {
  // The first text is broken JSON; the other two are valid JSON but not an object, so they hold no
  // settings and are treated as corrupted as well.
  for (const std::string content : {"{ \"api_token\": \"abc123secret\", broken", "[1, 2, 3]", "\"text\""}) {
    SCOPED_TRACE(content);
    TempDir dir;
    testing::LogCapture logs;
    const auto file = dir.write("config.json", content);
    // Seven defaults and then the token, which is the eighth and last question.
    ScriptedConsole s(std::string(7, '\n') + "tok\n");
    const Json record = load_file_config(s.console, file);
    EXPECT_EQ(record["api_token"], "tok");
    EXPECT_NE(s.out.str().find("Error: config.json is corrupted. Creating a new one..."), std::string::npos);
    std::ifstream kept(file.string() + ".corrupt");
    std::stringstream old;
    old << kept.rdbuf();
    EXPECT_EQ(old.str(), content);
    EXPECT_TRUE(logs->contains("config - ERROR - Configuration file is corrupted"));
    // The damaged text may contain a key, so the log reports the corruption without quoting the
    // file. The second check does the same for the token just typed in.
    EXPECT_FALSE(logs->contains("abc123secret"));
    EXPECT_FALSE(logs->contains("tok"));
  }
}

// Three answers arrive and the fourth question meets the end of the input. Nothing may be written
// from half a dialogue, not even the temporary file beside config.json.
TEST(ConfigFile, EndOfInputWritesNothing) {
  TempDir dir;
  const auto file = dir.path() / "config.json";
  ScriptedConsole s("name\n\n\n");
  EXPECT_THROW(load_file_config(s.console, file), ConfigError);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(std::filesystem::exists(file.string() + ".tmp"));
}

TEST(ConfigFile, PortInTheFileMustBeAPort) {
  // Each value misses the rule in its own way: below the range, above it, a number written as
  // text, a fraction and a negative number.
  for (const std::string port : {"0", "65536", "\"4200\"", "42.5", "-1"}) {
    TempDir dir;
    const auto file = dir.write("config.json", "{\"port\": " + port + "}");
    ScriptedConsole s("");
    EXPECT_THROW(load_file_config(s.console, file), ConfigError) << port;
  }
  TempDir dir;
  const auto file = dir.write("config.json", "{\"port\": 65535}");
  // There are no answers, so any question would throw. Loading must get by with the file alone,
  // although it holds nothing but a port.
  ScriptedConsole s("");
  EXPECT_EQ(load_file_config(s.console, file)["port"], 65535);
}

// Each file a hurried operator might write: it starts, or it is refused at
// once with a line that names the setting and the type it must have. A
// truthy text is no true, an unknown zombie mode is no normal, and a missing
// port is a port error like the others.
TEST(ConfigFile, SettingsOfTheWrongTypeAreRefusedNamingTheSettingAndTheType) {
  struct Case {
    std::string text;
    std::string refusal;  // empty: the file loads
  };
  const std::string bom = "\xEF\xBB\xBF";
  // Shared start of the port refusals; each case adds what was found instead. In the file the
  // range starts at 1, while the offline option starts at 1024.
  const std::string port_rule = "The setting \"port\" in FILE must be a whole number between 1 and 65535; ";
  // Numbers are repeated in the refusal, but a text is mostly described only as "a text", since it
  // could be a secret put in the wrong place. A zombie mode such as "extreme" and an address such
  // as "localhost" are quoted, yet a bind_address with blanks in it is not. A leading byte-order
  // mark is skipped. A null debug and an empty or false bind_address load, while a null port is
  // refused.
  const std::vector<Case> cases{
      {R"({"port": 4200, "debug": "yes"})",
       "The setting \"debug\" in FILE must be true or false; it holds a text"},
      {R"({"port": 4200, "debug": 1})", "The setting \"debug\" in FILE must be true or false; it holds 1"},
      {R"({"port": 4200, "debug": "true"})",
       "The setting \"debug\" in FILE must be true or false; it holds a text"},
      {R"({"port": 4200, "api_off": "false"})",
       "The setting \"api_off\" in FILE must be true or false; it holds a text"},
      {R"({"port": 4200, "zombie_mode": "extreme"})",
       "The setting \"zombie_mode\" in FILE must be \"easy\", \"normal\" or \"hard\"; it holds \"extreme\""},
      {R"({"port": 4200, "server_name": 5})",
       "The setting \"server_name\" in FILE must be a text; it holds 5"},
      {R"({"port": 4200, "api_token": ["k"]})",
       "The setting \"api_token\" in FILE must be a text; it holds a list"},
      {R"({"port": 4200, "bind_address": 1})",
       "The setting \"bind_address\" in FILE must be a text (the address to listen on); it holds 1"},
      {R"({"debug": false})", port_rule + "it is missing"},
      {R"({"port": null})", port_rule + "it is null"},
      {R"({"port": 70000})", port_rule + "it holds 70000"},
      {R"({"port": "4200"})", port_rule + "it holds a text"},
      {bom + R"({"port": 4200})", ""},
      {R"({"port": 4200, "zombie_mode": "HARD", "debug": null, "bind_address": false})", ""},
      // An address the socket could never be bound to is refused at load.
      {R"({"port": 4200, "bind_address": "localhost"})",
       "The setting \"bind_address\" in FILE must be an IP address to listen on, such as 0.0.0.0, 127.0.0.1 or ::1, "
       "without a port; it holds \"localhost\""},
      {R"({"port": 4200, "bind_address": "999.1.1.1"})",
       "The setting \"bind_address\" in FILE must be an IP address to listen on, such as 0.0.0.0, 127.0.0.1 or ::1, "
       "without a port; it holds \"999.1.1.1\""},
      {R"({"port": 4200, "bind_address": "127.0.0.1:4200"})",
       "The setting \"bind_address\" in FILE must be an IP address to listen on, such as 0.0.0.0, 127.0.0.1 or ::1, "
       "without a port; it holds \"127.0.0.1:4200\""},
      {R"({"port": 4200, "bind_address": "s3cret key with spaces"})",
       "The setting \"bind_address\" in FILE must be an IP address to listen on, such as 0.0.0.0, 127.0.0.1 or ::1, "
       "without a port; it holds a text"},
      {R"({"port": 4200, "bind_address": ""})", ""},
      {R"({"port": 4200, "bind_address": "192.0.2.7"})", ""},
      {R"({"port": 4200, "bind_address": "[::1]"})", ""},
      // Settings nothing reads never refuse a start (a warning names them).
      {R"({"port": 4200, "address": "x", "sleep_time": "fast", "api_server": 7})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    TempDir dir;
    const auto file = dir.write("config.json", c.text);
    ScriptedConsole s("");
    // Stays empty when the file loads, so a single comparison below covers both outcomes.
    std::string refusal;
    try {
      load_file_config(s.console, file);
    } catch (const SettingError& e) {
      refusal = e.what();
    }
    std::string expected = c.refusal;
    // The directory differs in each round, so the expected text carries the word FILE and gets the
    // real path here. Only the first occurrence is replaced, and no case has a second.
    if (const auto at = expected.find("FILE"); at != std::string::npos)
      expected.replace(at, 4, file.string());
    EXPECT_EQ(refusal, expected);
    EXPECT_EQ(s.out.str(), "");  // nothing asked, nothing called corrupted
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".corrupt"));
  }
}

// Three settings have the wrong type and the file loads all the same, because nothing reads them.
// Each gets a warning of its own with the type it should have and what it holds.
TEST(ConfigFile, SettingsNothingReadsAreWarnedAboutNotRefused) {
  TempDir dir;
  testing::LogCapture logs;
  const auto file = dir.write("config.json", R"({"address": "x", "port": 4200, "sleep_time": [1], "api_server": 7})");
  ScriptedConsole s("");
  EXPECT_EQ(load_file_config(s.console, file)["port"], 4200);
  for (const std::string& line :
       {"The setting \"address\" in " + file.string() +
            " is read by nothing and is ignored; it should be a whole number but holds a text",
        "The setting \"sleep_time\" in " + file.string() +
            " is read by nothing and is ignored; it should be a number but holds a list",
        "The setting \"api_server\" in " + file.string() +
            " is read by nothing and is ignored; it should be a text but holds 7"})
    EXPECT_TRUE(logs->contains("config - WARNING - " + line)) << line;
}

TEST(ConfigFile, UnknownSettingsAreNamedInAWarningAndTheFileLoads) {
  TempDir dir;
  testing::LogCapture logs;
  // Two misspelled names stand around a correct port. Both appear in a single warning, in the
  // order of the file, and the names are given without their values.
  const auto file = dir.write("config.json", R"({"prot": 4300, "port": 4200, "debgu": true})");
  ScriptedConsole s("");
  EXPECT_EQ(load_file_config(s.console, file)["port"], 4200);
  EXPECT_TRUE(
      logs->contains("config - WARNING - " + file.string() +
                     " holds settings this server does not know; they are ignored: \"prot\", \"debgu\""))
      << logs->lines().back();
}

// A second damaged file never replaces the first one's copy (which may hold
// the only record of an API key): each is kept under a name of its own,
// private. A dialogue that ends early leaves the damaged file where it was.
TEST(ConfigFile, EveryDamagedFileIsKeptUnderANewName) {
  TempDir dir;
  const auto file = dir.path() / "config.json";
  const std::vector<std::string> damaged{R"({"api_token": "first-key", )", "{ second", "[3]"};
  // Each round overwrites the config.json that the previous dialogue wrote with another damaged
  // text, so the copies must end up numbered in the order of the damage.
  for (const auto& text : damaged) {
    dir.write("config.json", text);
    ::chmod(file.c_str(), 0644);
    ScriptedConsole s(std::string(8, '\n'));
    load_file_config(s.console, file);
  }
  // The first copy has no number and the second gets 2, so the numbers count the copies.
  const std::vector<std::string> copies{".corrupt", ".corrupt.2", ".corrupt.3"};
  for (std::size_t i = 0; i < copies.size(); ++i) {
    const auto copy = file.string() + copies[i];
    std::ifstream in(copy);
    std::stringstream kept;
    kept << in.rdbuf();
    EXPECT_EQ(kept.str(), damaged[i]) << copy;
    // The damaged file was readable by everyone with 0644; its copy must not keep that mode.
    EXPECT_EQ(mode_of(copy), 0600u) << copy;
  }
  dir.write("config.json", "{ fourth");
  // One answer and then the end of the input. The damaged file is moved aside only once all
  // answers are in, so it still stands under its own name and no fourth copy exists.
  ScriptedConsole ended("my server\n");
  EXPECT_THROW(load_file_config(ended.console, file), ConfigError);
  std::ifstream in(file);
  std::stringstream still;
  still << in.rdbuf();
  EXPECT_EQ(still.str(), "{ fourth");
  EXPECT_FALSE(std::filesystem::exists(file.string() + ".corrupt.4"));
}

TEST(ConfigFile, ExposedFileIsTightenedBeforeItIsRead) {
  TempDir dir;
  testing::LogCapture logs;
  const auto file = dir.write("config.json", R"({"port": 4200, "api_token": "k"})");
  ::chmod(file.c_str(), 0644);
  ScriptedConsole s("");
  load_file_config(s.console, file);
  EXPECT_EQ(mode_of(file), 0600u);
  // Tightening the mode does not undo earlier exposure, so the operator is told about it in the
  // log.
  EXPECT_TRUE(logs->contains("config - WARNING - Configuration file"));
  // Whether a file holds a token is known only once it is read, and a file
  // that fails to read or is refused may hold one: every file is tightened.
  for (const char* text : {R"({"port": 4200, "api_token": ""})", R"({"port": "x", "api_token": "k"})"}) {
    const auto other = dir.write("other.json", text);
    ::chmod(other.c_str(), 0644);
    // The second text is refused for its port. That outcome is ignored here, as only the mode
    // afterwards matters, and it must be the same whether the file loads or not.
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

// Each get() writes the name and value to the debug log, also for a missing setting, which reads
// as null. For api_token the caller receives the value, but neither the name nor the value may
// appear in the log.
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
