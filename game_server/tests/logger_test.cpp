#include "game_server/logger.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "game_server/line_budget.hpp"
#include "tessal/core/tests/support/temp_dir.hpp"
#include "tessal_core/src/support/log.hpp"
#include "tessal_core/src/support/log_files.hpp"

namespace game_server::logger {
namespace {

using tessal::testing::TempDir;

std::string read(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Restore {
  ~Restore() {
    shutdown();
    tessal_core::log::set_sinks({std::make_shared<spdlog::sinks::stderr_sink_mt>()});
    tessal_core::log::set_default_level(spdlog::level::warn);
  }
};

TEST(ServerLogging, RoutingByModeAndLoggerName) {
  TempDir dir;
  Restore restore;
  dir.write("error.log", "a previous run's error\n");
  dir.write("debug.log", "a previous run's line\n");
  setup(dir.path(), /*console=*/false);
  const auto own = get("duskward-server");
  const auto engine = get("tessal.networking.server");
  const auto core = get("tessal_core.net");

  own->info("normal info");
  own->warn("normal warning");
  own->error("normal error");
  set_debug(true);
  own->debug("debug debug");
  own->info("debug info");
  engine->info("engine info");
  engine->warn("engine warning");
  core->debug("core debug");
  get("config")->critical("config critical");
  set_debug(false);
  flush();  // the logging thread writes the files

  const std::string app = read(dir.path() / APP_LOG_FILE);
  const std::string err = read(dir.path() / ERROR_LOG_FILE);
  struct Case {
    const char* text;
    bool in_app;
    bool in_error;
  };
  const std::vector<Case> cases{
      {"a previous run's line", true, false},
      {"a previous run's error", false, false},
      {"normal info", false, false},
      {"normal warning", true, false},
      {"normal error", true, true},
      {"debug debug", false, false},
      {"debug info", true, false},
      {"engine info", false, false},
      {"engine warning", true, false},
      {"core debug", false, false},
      {"config critical", true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app.find(c.text) != std::string::npos, c.in_app) << c.text;
    EXPECT_EQ(err.find(c.text) != std::string::npos, c.in_error) << c.text;
  }
  const std::regex line(
      R"(duskward-server - WARNING - normal warning - \d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3}\n)");
  EXPECT_TRUE(std::regex_search(app, line)) << app;
  EXPECT_NE(app.find("config - CRITICAL - config critical - "), std::string::npos);
}

TEST(ServerLogging, NumberedRotationKeepsFiveBackups) {
  TempDir dir;
  const auto path = dir.path() / "debug.log";
  auto sink = std::make_shared<tessal_core::log::NumberedRotatingFileSink>(path, 200, 5);
  sink->set_formatter(std::make_unique<tessal_core::log::RecordFormatter>("%(message)s"));
  spdlog::logger logger("rotation", sink);
  for (int i = 0; i < 40; ++i) logger.warn("record {:02d} {}", i, std::string(60, 'x'));
  logger.flush();
  // Each record is 71 bytes: two fit below 200, the third starts a new file.
  EXPECT_TRUE(std::filesystem::exists(path.string() + ".5"));
  EXPECT_FALSE(std::filesystem::exists(path.string() + ".6"));
  EXPECT_NE(read(path).find("record 39"), std::string::npos);
  EXPECT_NE(read(path.string() + ".1").find("record 37"), std::string::npos);
  for (int i = 1; i <= 5; ++i) {
    const auto text = read(path.string() + "." + std::to_string(i));
    EXPECT_LT(text.size(), 200u);
    EXPECT_EQ(text.back(), '\n');  // a record is never split across files
  }
  EXPECT_EQ(read(path.string() + ".5").find("record 00"), std::string::npos);  // oldest dropped
}

TEST(ServerLogging, ErrorLogRotatesWithinItsBound) {
  TempDir dir;
  Restore restore;
  setup(dir.path(), /*console=*/false);
  const auto own = get("duskward-server");
  // A little more than twice the limit of error lines, each 1 KiB, handed
  // over no faster than the logging thread writes them (the queue drops
  // what does not fit, as it must for a flood).
  const std::string filler(1000, 'e');
  const std::size_t records = 2 * kErrorLogMaxBytes / filler.size() + 100;
  constexpr std::size_t kBatch = 500;
  for (std::size_t i = 0; i < records; ++i) {
    own->error("flood {} {}", i, filler);
    if (i % kBatch == kBatch - 1) flush();
  }
  flush();
  const auto error_log = dir.path() / ERROR_LOG_FILE;
  ASSERT_TRUE(std::filesystem::exists(error_log.string() + ".2"));
  EXPECT_FALSE(std::filesystem::exists(error_log.string() + ".3"));
  for (const auto& p : {error_log, std::filesystem::path(error_log.string() + ".1")})
    EXPECT_LT(std::filesystem::file_size(p), kErrorLogMaxBytes) << p;
  EXPECT_NE(read(error_log).find("flood " + std::to_string(records - 1) + " "), std::string::npos);
}

TEST(ServerLogging, LineBudgetHoldsBackAndCounts) {
  LineBudget budget;
  struct Step {
    double at;
    std::optional<std::size_t> expected;  // empty: held back
  };
  const double w = LineBudget::kWindowSeconds;
  // Three lines a window; the fourth and fifth are held back and reported by
  // the first line of the next window; a quiet window reports nothing.
  const std::vector<Step> steps{
      {0.0, 0},      {1.0, 0},   {2.0, 0},   {3.0, std::nullopt},   {w - 1, std::nullopt},
      {w + 0.5, 2},  {w + 1, 0}, {w + 2, 0}, {w + 3, std::nullopt}, {3 * w, 1},
      {3 * w + 1, 0}};
  for (const auto& step : steps) EXPECT_EQ(budget.admit(step.at), step.expected) << "at " << step.at;
  EXPECT_EQ(budget.take_held(), 0u);
  for (int i = 0; i < 5; ++i) budget.admit(3 * w + 2);
  EXPECT_EQ(budget.take_held(), 4u);
  EXPECT_EQ(held_back_note(0), "");
  EXPECT_EQ(held_back_note(1), " (1 similar line held back)");
  EXPECT_EQ(held_back_note(7), " (7 similar lines held back)");
}

// One sender's budget outlives its sessions; the server's is shared by all
// senders; counts held back reach the log with the sender's next line, or,
// for a sender that went quiet, in the server's own summary.
TEST(ServerLogging, SenderLineBudgetByAddressAndForTheServer) {
  using Kind = SenderLineBudget::Kind;
  const double w = LineBudget::kWindowSeconds;
  {
    SCOPED_TRACE("one address, disconnected and back again and again");
    SenderLineBudget budget;
    std::size_t faults = 0;
    std::size_t disconnects = 0;
    for (int i = 0; i < 100; ++i) {
      faults += budget.admit("203.0.113.5:4000", Kind::fault, 1.0 + i * 0.01).has_value();
      disconnects += budget.admit("203.0.113.5:4000", Kind::disconnect, 1.0 + i * 0.01).has_value();
    }
    EXPECT_EQ(faults, LineBudget::kLinesPerWindow);
    EXPECT_EQ(disconnects, SenderLineBudget::kDisconnectLinesPerWindow);
    // Another address has its own budget; the first one's next window says
    // what was held back.
    EXPECT_EQ(budget.admit("203.0.113.5:4001", Kind::fault, 2.0), std::optional<std::size_t>(0));
    EXPECT_EQ(budget.admit("203.0.113.5:4000", Kind::fault, w + 1.5), std::optional<std::size_t>(97));
    EXPECT_EQ(budget.admit("203.0.113.5:4000", Kind::disconnect, w + 1.5), std::optional<std::size_t>(99));
  }
  {
    SCOPED_TRACE("many addresses together");
    SenderLineBudget budget;
    std::size_t written = 0;
    for (int i = 0; i < 1000; ++i)
      written += budget.admit("198.51.100.1:" + std::to_string(1000 + i), Kind::fault, 5.0).has_value();
    EXPECT_EQ(written, SenderLineBudget::kServerLinesPerWindow);
    EXPECT_EQ(budget.take_unreported(5.0), 0u);  // each sender still holds its count
    // Quiet for a window, they are forgotten and their counts reported once.
    EXPECT_EQ(budget.take_unreported(5.0 + w), 1000u - SenderLineBudget::kServerLinesPerWindow);
    EXPECT_EQ(budget.senders(), 0u);
    EXPECT_EQ(budget.take_unreported(5.0 + 2 * w), 0u);
  }
  {
    SCOPED_TRACE("counts still held at the end");
    SenderLineBudget budget;
    for (int i = 0; i < 10; ++i) budget.admit("192.0.2.9:7000", Kind::fault, 1.0);
    EXPECT_EQ(budget.take_unreported(2.0, /*all=*/true), 10u - LineBudget::kLinesPerWindow);
  }
}

// The engine's loggers report what outside peers do (sessions given up on,
// malformed datagrams): together they write a few lines a minute, while the
// server's own lines pass untouched.
TEST(ServerLogging, TheEnginesLinesShareOneBudget) {
  TempDir dir;
  Restore restore;
  setup(dir.path(), /*console=*/false);
  for (int i = 0; i < 100; ++i) get("tessal_core.net")->warn("peer {} gave up", i);
  for (int i = 0; i < 100; ++i) get("duskward-server")->warn("own line {}", i);
  flush();
  const std::string app = read(dir.path() / APP_LOG_FILE);
  std::size_t engine = 0;
  std::size_t own = 0;
  for (auto at = app.find("tessal_core.net - WARNING - peer "); at != std::string::npos;
       at = app.find("tessal_core.net - WARNING - peer ", at + 1))
    ++engine;
  for (auto at = app.find("duskward-server - WARNING - own line "); at != std::string::npos;
       at = app.find("duskward-server - WARNING - own line ", at + 1))
    ++own;
  EXPECT_EQ(engine, kEngineLinesPerWindow);
  EXPECT_EQ(own, 100u);
}

TEST(ServerLogging, FormatterWithAClientStyleDate) {
  tessal_core::log::RecordFormatter f("%(name)s %(levelname)s: %(message)s. %(asctime)s.",
                                      "%d/%m/%Y %H:%M:%S");
  spdlog::details::log_msg msg("tessal.core.output", spdlog::level::err, "it broke");
  spdlog::memory_buf_t out;
  f.format(msg, out);
  const std::string text(out.data(), out.size());
  EXPECT_TRUE(std::regex_match(
      text, std::regex(R"(tessal\.core\.output ERROR: it broke\. \d\d/\d\d/\d{4} \d\d:\d\d:\d\d\.\n)")))
      << text;
}

}  // namespace
}  // namespace game_server::logger
