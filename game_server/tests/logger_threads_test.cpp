// The server's log stages change under threads that log: a server's timers,
// web workers and transport thread run before the files are opened and
// while the logging thread takes over.
#include <gtest/gtest.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "game_server/logger.hpp"
#include "tessal/core/tests/support/temp_dir.hpp"
#include "tessal_core/src/support/log.hpp"

namespace game_server::logger {
namespace {

TEST(ServerLoggingThreads, ThreadsLogWhileTheFilesOpenAndWhileTheLogEnds) {
  tessal::testing::TempDir dir;
  start_early(/*console=*/false);
  std::atomic<bool> opened{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &opened] {
      const auto log = get("duskward-server");
      // Records while the files open (before, during or after: the
      // threads race the set-up), then one once they are open.
      for (int i = 0; i < 150; ++i) log->warn("thread {} record {}", t, i);
      while (!opened.load()) std::this_thread::yield();
      log->warn("thread {} last", t);
    });
  }
  setup(dir.path(), /*console=*/false);
  opened = true;
  for (auto& thread : threads) thread.join();
  flush();
  std::ifstream in(dir.path() / APP_LOG_FILE);
  std::stringstream text;
  text << in.rdbuf();
  for (int t = 0; t < 4; ++t)
    EXPECT_NE(text.str().find("thread " + std::to_string(t) + " last"), std::string::npos) << t;
  shutdown();
  tessal_core::log::set_sinks({std::make_shared<spdlog::sinks::stderr_sink_mt>()});
}

}  // namespace
}  // namespace game_server::logger
