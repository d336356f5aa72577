// Client log files: record layout, the engine's loggers held to warnings,
// which file gets what, appending and emptying across starts, rotation.
#include "game_client/logger.hpp"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "tessal/core/output_backends.hpp"
#include "tessal/core/tests/support/temp_dir.hpp"
#include "tessal_core/src/support/log.hpp"

namespace game_client::logger {
namespace {

using tessal::testing::TempDir;

// Opens the file anew on each call, so it sees what has been written up to then. A file that
// cannot be opened reads as empty text.
std::string read(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Stands for one start of the client; calling it again on the same directory is a restart. The
// sinks object ends with this function, yet the tests go on logging afterwards, so the logging
// must not depend on it.
void start(const std::filesystem::path& dir, bool debug = false) {
  ClientLogSinks sinks;
  setup(LogOptions{dir, debug, false}, sinks);
}

class LogFiles : public ::testing::Test {
 protected:
  // Runs before the dir member is destroyed, so the loggers have let go of the files in it by
  // then.
  void TearDown() override {
    // Back to the quiet default so other tests do not write into our files.
    tessal_core::log::set_sinks({});
    tessal_core::log::set_default_level(spdlog::level::warn);
  }
  TempDir dir;
};

TEST_F(LogFiles, RecordsHaveTheLayoutAndGoWhereTheirLevelSays) {
  start(dir.path(), /*debug=*/true);
  tessal_core::log::get("resources")->error("Resource loading failed");
  tessal_core::log::get("config")->info("Loading");
  tessal_core::log::get("config")->debug("only on a console");
  // Two engine names with different separators are held to warnings. The later "tessalation"
  // begins with the same letters but is no engine logger, so a bare comparison of the first
  // letters would wrongly silence it.
  tessal_core::log::get("tessal.core.output")->info("engine chatter");
  tessal_core::log::get("tessal_core.net")->info("native chatter");
  tessal_core::log::get("tessal.core.output")->warn("engine warning");
  tessal_core::log::get("tessalation")->info("not the engine");

  const std::string debug_log = read(dir.path() / APP_LOG_FILE);
  // The layout adds the full stop after the message itself: the text was logged without one.
  const std::regex line(R"(resources ERROR: Resource loading failed\. \d\d/\d\d/\d{4} \d\d:\d\d:\d\d\.\n)");
  EXPECT_TRUE(std::regex_search(debug_log, line)) << debug_log;
  EXPECT_NE(debug_log.find("config INFO: Loading."), std::string::npos);
  // Debug records stay out of the file even though start() was called with debug on.
  EXPECT_EQ(debug_log.find("only on a console"), std::string::npos);
  EXPECT_EQ(debug_log.find("chatter"), std::string::npos);
  EXPECT_NE(debug_log.find("tessal.core.output WARNING: engine warning."), std::string::npos);
  EXPECT_NE(debug_log.find("tessalation INFO: not the engine."), std::string::npos);

  const std::string error_log = read(dir.path() / ERROR_LOG_FILE);
  EXPECT_NE(error_log.find("resources ERROR: Resource loading failed."), std::string::npos);
  // The search is case sensitive: "Loading" matches only the config record, not the "Resource
  // loading failed" that belongs in this file.
  EXPECT_EQ(error_log.find("Loading"), std::string::npos);
}

// The engine's loggers keep warnings only, yet the player's lost speech is
// in debug.log: the outage, and every text he did not hear, the first ones
// of an outage by their words and the rest counted.
TEST_F(LogFiles, TheSpeechOutageAndTheUnspokenTextsReachTheDebugLogWithinABudget) {
  start(dir.path());
  tessal::core::output::OutputOptions options;
  // The socket path lies in the test's own directory, where nothing listens, and autospawn is off
  // so that no daemon is started to answer after all.
  options.speechd_address = "unix_socket:" + (dir.path() / "no-daemon.sock").string();
  options.speechd_autospawn = false;
  options.braille = false;
  const std::string outage = "tessal.core.output WARNING: speech-dispatcher is not running";
  {
    auto chain = tessal::core::output::AutoOutput::open(options);
    // The outage may be logged some time after open() returns, so this polls for up to 500 x 10
    // ms, or 5 seconds. The texts are sent only after that, when the outage is known.
    for (int i = 0; i < 500 && read(dir.path() / APP_LOG_FILE).find(outage) == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_NE(read(dir.path() / APP_LOG_FILE).find(outage), std::string::npos)
        << read(dir.path() / APP_LOG_FILE);
    // Thirty texts go past the budget: 20 are logged by their words and the other 10 only as a
    // number.
    for (int i = 1; i <= 30; ++i) chain->output("Text " + std::to_string(i), false);
  }
  const std::string debug_log = read(dir.path() / APP_LOG_FILE);
  std::size_t unspoken = 0;
  // The closing summary says "unspoken texts" and not "Not spoken (", so it does not add to this
  // count.
  for (auto at = debug_log.find("tessal.core.output WARNING: Not spoken ("); at != std::string::npos;
       at = debug_log.find("tessal.core.output WARNING: Not spoken (", at + 1))
    ++unspoken;
  EXPECT_EQ(unspoken, 20u) << debug_log;
  // The full stop after "Text 1" matters: without it, "Text 10" to "Text 19" would match as well.
  EXPECT_NE(debug_log.find("Not spoken (no speech output answers): Text 1."), std::string::npos) << debug_log;
  EXPECT_NE(debug_log.find("tessal.core.output WARNING: 10 more unspoken texts were left out of the log."),
            std::string::npos)
      << debug_log;
}

TEST_F(LogFiles, DebugLogIsAppendedAndErrorLogEmptiedAtEachStart) {
  start(dir.path());
  // An error record goes to both files, so the same two records show one file kept and the other
  // emptied.
  tessal_core::log::get("run")->error("first run");
  start(dir.path());
  tessal_core::log::get("run")->error("second run");
  const std::string debug_log = read(dir.path() / APP_LOG_FILE);
  EXPECT_NE(debug_log.find("first run"), std::string::npos);
  EXPECT_NE(debug_log.find("second run"), std::string::npos);
  const std::string error_log = read(dir.path() / ERROR_LOG_FILE);
  EXPECT_EQ(error_log.find("first run"), std::string::npos);
  EXPECT_NE(error_log.find("second run"), std::string::npos);
}

TEST_F(LogFiles, UncaughtErrorsReachBothFiles) {
  start(dir.path());
  // The exception is handed over without being thrown, as a handler would receive it from
  // std::current_exception.
  handle_exception(std::make_exception_ptr(std::runtime_error("boom")));
  for (const char* file : {APP_LOG_FILE, ERROR_LOG_FILE}) {
    const std::string text = read(dir.path() / file);
    // The exception's text stands on a line of its own, and the layout's full stop comes after it.
    EXPECT_NE(text.find("root ERROR: Uncaught exception\nboom."), std::string::npos) << file;
  }
}

TEST_F(LogFiles, RotationKeepsThreeOlderFilesAndNeverReachesTheLimit) {
  start(dir.path());
  const std::string chunk(64 * 1024, 'x');
  auto logger = tessal_core::log::get("bulk");
  // Enough for five rotations.
  const std::size_t records = 5 * (kRotateAtBytes / chunk.size() + 1) + 4;
  // Each fifth of the count alone exceeds one file's limit. With a limit of 1 MiB, for example, 16
  // chunks of 64 KiB fill it, so the count would be 5 x 17 + 4 = 89.
  for (std::size_t i = 0; i < records; ++i) logger->info("{}", chunk);
  for (const char* name : {"debug.log", "debug.log.1", "debug.log.2", "debug.log.3"}) {
    const auto path = dir.path() / name;
    ASSERT_TRUE(std::filesystem::exists(path)) << name;
    // Strictly less: the file has to be rotated before the record that would reach the limit is
    // written, not after it.
    EXPECT_LT(std::filesystem::file_size(path), kRotateAtBytes) << name;
  }
  // Five rotations with three older files kept means that the oldest ones are dropped instead of
  // being moved on to a fourth.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "debug.log.4"));
}

TEST_F(LogFiles, AnInstalledCopysStandardStreamsGoToFreshFiles) {
  // Old content is put there first, so the exact comparisons at the end fail if the streams are
  // appended to instead of starting afresh.
  dir.write(STDOUT_LOG_FILE, "old output\n");
  dir.write(STDERR_LOG_FILE, "old errors\n");
  // In a child: the test process keeps its own streams.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    redirect_streams(dir.path());
    std::printf("to stdout\n");
    std::fprintf(stderr, "to stderr\n");
    // _exit does not flush stdio, and output to a file is normally buffered, so without this the
    // line for stdout would be lost. A plain exit would also run the exit handlers inherited from
    // the test process.
    std::fflush(nullptr);
    ::_exit(0);
  }
  int status = 0;
  // Waits for the child to end, so both files are complete before they are read.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_EQ(read(dir.path() / STDOUT_LOG_FILE), "to stdout\n");
  EXPECT_EQ(read(dir.path() / STDERR_LOG_FILE), "to stderr\n");
}

}  // namespace
}  // namespace game_client::logger
