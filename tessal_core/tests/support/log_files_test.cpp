// The log file sink on a disk that stops taking records and takes them
// again: the limit on a file's size stands in for a full disk (both make
// write() fail part-way through a record).
#include "tessal_core/src/support/log_files.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tessal_core::log {
namespace {

std::string read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

struct Dir {
  Dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "log-files-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~Dir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::filesystem::path path;
};

// Standard error into a file while it lives, so the sink's reports can be read.
struct CapturedStderr {
  explicit CapturedStderr(const std::filesystem::path& file) : saved(::dup(2)) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
  }
  ~CapturedStderr() {
    ::dup2(saved, 2);
    ::close(saved);
  }
  int saved;
};

TEST(LogFileSink, AFailingDiskIsReportedOnceCountedAndTheFileKeepsWholeRecords) {
  Dir dir;
  const auto path = dir.path / "debug.log";
  auto sink = std::make_shared<NumberedRotatingFileSink>(path, 0, 0);
  sink->set_formatter(std::make_unique<RecordFormatter>("%(message)s"));
  spdlog::logger logger("disk", sink);
  // Records of 50 bytes; the file may grow to 1010: twenty fit, the 21st is
  // written in part and must be cut back out, the next nine fail outright.
  constexpr rlim_t kFileLimit = 1010;
  {
    CapturedStderr captured(dir.path / "stderr");
    const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ::getrlimit(RLIMIT_FSIZE, &previous);
    rlimit tight = previous;
    tight.rlim_cur = kFileLimit;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    for (int i = 0; i < 30; ++i) logger.warn("record {:02d} {}", i, std::string(39, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previous_handler);
    logger.warn("the disk takes records again");
  }
  std::string expected;
  for (int i = 0; i < 20; ++i) expected += fmt::format("record {:02d} {}\n", i, std::string(39, 'x'));
  expected += "10 records could not be written to this file (File too large)\n";
  expected += "the disk takes records again\n";
  EXPECT_EQ(read(path), expected);
  EXPECT_EQ(sink->lost_records(), 10u);
  const std::string reports = read(dir.path / "stderr");
  EXPECT_EQ(count(reports, "--- Logging error: cannot write to " + path.string() + ": File too large"), 1u)
      << reports;
  EXPECT_EQ(count(reports, "--- Logging resumed: " + path.string() + ": 10 records were lost"), 1u)
      << reports;
  EXPECT_EQ(count(reports, "\n"), 2u) << reports;
}

}  // namespace
}  // namespace tessal_core::log
