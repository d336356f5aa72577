#include "tessal/ai/memory.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tessal::ai {
namespace {

MemoryData payload(double n) { return MemoryData{{"n", n}}; }
double n_of(const MemoryData* d) { return d ? std::get<double>(d->at("n")) : -1.0; }

class MemoryTest : public ::testing::Test {
 protected:
  tessal_core::FakeClock clock;
  AIMemory memory{10, clock};
};

TEST_F(MemoryTest, EntriesExpireStrictlyAfterTheirDuration) {
  struct Case {
    double duration;
    double later;
    bool present;
  };
  const Case cases[] = {
      {5.0, 5.0, true},      // due exactly now: still valid
      {5.0, 5.0001, false},  // just past it: gone
      {0.0, 0.0, true},      // zero duration lives while the clock stands still
      {0.0, 1e-6, false},
      {-1.0, 0.0, false},  // negative: the next read removes it
      {AIMemory::kForever, 1e12, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "duration " << c.duration << " read after " << c.later);
    tessal_core::FakeClock local;
    AIMemory m(10, local);
    m.store("k", payload(1), c.duration);
    local.advance(c.later);
    EXPECT_EQ(m.retrieve("k") != nullptr, c.present);
    // An expired read also removes the entry (payload and expiry together).
    EXPECT_EQ(m.contains("k"), c.present);
    EXPECT_EQ(m.expiry("k").has_value(), c.present);
  }
}

TEST_F(MemoryTest, StoringAgainReplacesPayloadAndExpiry) {
  memory.store("k", payload(1), 10.0);
  clock.advance(8.0);
  memory.store("k", payload(2), 5.0);
  clock.advance(4.0);  // the first expiry has passed, the second has not
  EXPECT_EQ(n_of(memory.retrieve("k")), 2.0);
  clock.advance(1.5);
  EXPECT_EQ(memory.retrieve("k"), nullptr);
}

TEST_F(MemoryTest, UpdateRemovesExactlyTheExpiredEntriesWhateverTheStep) {
  memory.store("a", payload(1), 1.0);
  memory.store("b", payload(2), 2.0);
  memory.store("c", payload(3));
  memory.update(1e9);  // the step is not a clock
  EXPECT_EQ(memory.size(), 3u);
  clock.advance(1.5);
  memory.update(0.0);
  EXPECT_FALSE(memory.contains("a"));
  EXPECT_TRUE(memory.contains("b"));
  EXPECT_TRUE(memory.contains("c"));
  clock.advance(1e9);
  memory.update(0.0);
  EXPECT_EQ(memory.size(), 1u);
  EXPECT_EQ(n_of(memory.retrieve("c")), 3.0);
}

TEST_F(MemoryTest, ForgetClearAndCapacity) {
  memory.forget("never stored");
  memory.clear();
  EXPECT_EQ(memory.size(), 0u);
  for (int i = 0; i < 15; ++i) memory.store("k" + std::to_string(i), payload(i));
  EXPECT_EQ(memory.capacity(), 10);
  EXPECT_EQ(memory.size(), 15u);  // capacity is recorded, not enforced
  memory.forget("k3");
  EXPECT_FALSE(memory.contains("k3"));
  memory.clear();
  EXPECT_EQ(memory.size(), 0u);
}

TEST_F(MemoryTest, NanDurationIsRefused) {
  EXPECT_THROW(memory.store("k", payload(1), std::nan("")), std::invalid_argument);
  EXPECT_FALSE(memory.contains("k"));
}

// A clock whose wall time can jump while monotonic time runs on.
class JumpingClock final : public tessal_core::Clock {
 public:
  double monotonic() const override { return mono; }
  double wall() const override { return wall_time; }
  void sleep_for(double s) override { mono += s; }
  double mono = 100.0;
  double wall_time = 1.7e9;
};

TEST(MemoryClockTest, ExpiryIgnoresWallClockJumps) {
  JumpingClock clock;
  AIMemory memory(10, clock);
  memory.store("k", payload(1), 5.0);
  clock.wall_time -= 3600.0;  // the system clock is set back an hour
  clock.mono += 6.0;
  EXPECT_EQ(memory.retrieve("k"), nullptr);
  memory.store("k", payload(2), 5.0);
  clock.wall_time += 7200.0;  // and forward two
  clock.mono += 1.0;
  EXPECT_EQ(n_of(memory.retrieve("k")), 2.0);
}

}  // namespace
}  // namespace tessal::ai
