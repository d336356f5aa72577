/*
 * Checks, through the package header alone, that a threaded call runs and an unstarted timer is
 * not alive.
 */
#include <gtest/gtest.h>

#include "tessal/utils.hpp"

namespace {

TEST(UtilsPackage, OffersTheThreadingHelpers) {
  int calls = 0;
  tessal::utils::call_threaded([&] { ++calls; })->join();
  tessal::utils::RepeatingTimer timer(1.0, [] {});
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(timer.is_alive());
}

}  // namespace
