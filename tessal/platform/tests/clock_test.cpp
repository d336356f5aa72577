#include "tessal/platform/clock.hpp"

#include <gtest/gtest.h>

namespace tessal::platform {
namespace {

using tessal_core::FakeClock;

// Records how long the clock was asked to sleep, and sleeps on the fake time.
class RecordingClock final : public tessal_core::Clock {
 public:
  double monotonic() const override { return fake.monotonic(); }
  double wall() const override { return fake.wall(); }
  void sleep_for(double seconds) override {
    sleeps.push_back(seconds);
    fake.sleep_for(seconds);
  }
  FakeClock fake{100.0};
  std::vector<double> sleeps;
};

TEST(FrameClock, FirstTickRecordsOnlyAndNeverSleeps) {
  RecordingClock clock;
  FrameClock frames(clock);
  EXPECT_EQ(frames.tick(60), 0.0);
  EXPECT_TRUE(clock.sleeps.empty());
  EXPECT_EQ(frames.get_fps(), 0.0);
}

TEST(FrameClock, SleepsTheRestOfTheBudgetAndReturnsTheWholeInterval) {
  RecordingClock clock;
  FrameClock frames(clock);
  frames.tick(60);
  EXPECT_NEAR(frames.tick(60), 1000.0 / 60, 1e-9);  // empty frame: whole budget slept
  ASSERT_EQ(clock.sleeps.size(), 1u);
  EXPECT_NEAR(clock.sleeps[0], 1.0 / 60, 1e-12);

  clock.fake.advance(0.010);  // a 10 ms frame sleeps the remaining 6.67 ms
  EXPECT_NEAR(frames.tick(60), 1000.0 / 60, 1e-9);
  EXPECT_NEAR(clock.sleeps[1], 1.0 / 60 - 0.010, 1e-9);
}

TEST(FrameClock, OverrunLeavesNoDebt) {
  RecordingClock clock;
  FrameClock frames(clock);
  frames.tick(60);
  clock.fake.advance(0.050);
  EXPECT_NEAR(frames.tick(60), 50.0, 1e-9);  // returns at once with the real time
  EXPECT_TRUE(clock.sleeps.empty());
  // The next frame gets a full budget again, measured from that return.
  EXPECT_NEAR(frames.tick(60), 1000.0 / 60, 1e-9);
  ASSERT_EQ(clock.sleeps.size(), 1u);
  EXPECT_NEAR(clock.sleeps[0], 1.0 / 60, 1e-12);
}

TEST(FrameClock, NoTargetMeansNoLimit) {
  for (int target : {0, -5}) {
    RecordingClock clock;
    FrameClock frames(clock);
    frames.tick(target);
    clock.fake.advance(0.002);
    EXPECT_NEAR(frames.tick(target), 2.0, 1e-9) << target;
    EXPECT_EQ(frames.tick(target), 0.0) << target;  // no time passed
    EXPECT_TRUE(clock.sleeps.empty()) << target;
  }
}

TEST(FrameClock, RollingRateOverTheLastSecond) {
  // Exact binary fractions keep the stamps exact: 1/64 s apart.
  FakeClock clock(0.0);
  FrameClock frames(clock);
  for (int i = 0; i < 200; ++i) {
    frames.tick();
    clock.advance(1.0 / 64);
  }
  EXPECT_DOUBLE_EQ(frames.get_fps(), 64.0);  // 65 stamps spanning exactly 1 s: the edge stamp stays

  // Ticks stop: the rate does not fall towards zero.
  clock.advance(5.0);
  EXPECT_DOUBLE_EQ(frames.get_fps(), 64.0);
  // A pause over one second leaves only the newest stamp.
  frames.tick();
  EXPECT_EQ(frames.get_fps(), 0.0);
  clock.advance(0.5);
  frames.tick();
  EXPECT_DOUBLE_EQ(frames.get_fps(), 2.0);
}

TEST(FrameClock, CoarseClockGivesZeroRate) {
  FakeClock clock;
  FrameClock frames(clock);
  for (int i = 0; i < 5; ++i) frames.tick();
  EXPECT_EQ(frames.get_fps(), 0.0);
}

TEST(FrameClock, SixtyHertzOnTheFakeClock) {
  FakeClock clock(0.0);
  FrameClock frames(clock);
  double total = 0.0;
  const int frames_run = 600;
  frames.tick(60);
  for (int i = 0; i < frames_run; ++i) total += frames.tick(60);
  EXPECT_NEAR(total / frames_run, 1000.0 / 60, 1e-6);
  EXPECT_NEAR(frames.get_fps(), 60.0, 1e-6);
}

}  // namespace
}  // namespace tessal::platform
