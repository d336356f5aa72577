// A fresh directory under the system's temporary directory, removed again
// when the test ends (kept when DUSKWARD_KEEP_TEST_DIRS is set, to read a
// failed run's files afterwards).
#pragma once

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace tessal::testing {

// True when a test's folders are to be kept (DUSKWARD_KEEP_TEST_DIRS set).
inline bool keep_test_dirs() { return std::getenv("DUSKWARD_KEEP_TEST_DIRS") != nullptr; }

class TempDir {
 public:
  TempDir() {
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("duskward-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    if (keep_test_dirs()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes `bytes` to `relative`, creating its directories.
  std::filesystem::path write(const std::filesystem::path& relative, const std::string& bytes) const {
    const auto file = path_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace tessal::testing
