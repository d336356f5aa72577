// The entry of every test executable (in place of GoogleTest's own).
//
// CTest runs most executables one test suite per process (see
// cmake/TessalTargets.cmake), so one process can pass some tests and skip
// others. Two things follow:
// - a process that skipped every test it ran, and failed none, exits with
//   kAllSkipped, which CTest reports as skipped (SKIP_RETURN_CODE) instead of
//   passed;
// - when TESSAL_TEST_COUNTS_FILE is set (each CTest test's own environment
//   names a file of its own), the process writes "<passed> <failed> <skipped>"
//   there; scripts/test sums them into its closing line, so that line counts
//   tests, not processes.
#include <cstdlib>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

// The exit status CTest reads as "skipped" (SKIP_RETURN_CODE); 77 is the
// automake convention, and no test or sanitizer exits with it.
constexpr int kAllSkipped = 77;

void leave_counts(const testing::UnitTest& unit) {
  const char* path = std::getenv("TESSAL_TEST_COUNTS_FILE");
  if (path == nullptr || *path == '\0') return;
  std::ofstream out(path);
  out << unit.successful_test_count() << ' ' << unit.failed_test_count() << ' ' << unit.skipped_test_count()
      << '\n';
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleMock(&argc, argv);
  const int status = RUN_ALL_TESTS();
  const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
  // Listing the tests runs none: nothing to count.
  if (!testing::GTEST_FLAG(list_tests)) leave_counts(unit);
  if (status == 0 && unit.successful_test_count() == 0 && unit.skipped_test_count() > 0) return kAllSkipped;
  return status;
}
