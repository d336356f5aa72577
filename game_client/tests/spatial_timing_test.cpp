// The shared coordinate and time helpers: exact axis headings (no 1e-16
// residues reaching the listener), the network form of a position refusing
// what is not a finite number, and the millisecond clock and pause reading
// the injected monotonic clock without ever moving it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

#include "game_client/configuration/configuration.hpp"
#include "game_client/game_components/spatial.hpp"
#include "game_client/game_components/timing.hpp"
#include "game_client/sound.hpp"
#include "game_client/vadavoru.hpp"
#include "tessal/audio/dummy_engine.hpp"
#include "tessal/core/tests/support/temp_dir.hpp"
#include "tessal/maps/angles.hpp"

namespace game_client::game_components {
namespace {

using spatial::Position3D;
using tessal::utils::Json;

struct HeadingCase {
  double theta;
  Position3D expected;
};

TEST(Spatial, AxisHeadingsAreExactUnitVectors) {
  const HeadingCase cases[] = {
      {0.0, {0.0, 0.0, 1.0}},   {90.0, {1.0, 0.0, 0.0}}, {180.0, {0.0, 0.0, -1.0}}, {270.0, {-1.0, 0.0, 0.0}},
      {-90.0, {-1.0, 0.0, 0.0}}, {450.0, {1.0, 0.0, 0.0}}, {360.0, {0.0, 0.0, 1.0}},
  };
  for (const auto& c : cases) {
    const Position3D f = spatial::forward_from_theta(c.theta);
    EXPECT_EQ(f, c.expected) << "theta " << c.theta;
    // A snapped component is +0.0, not -0.0 (a sign would flip atan2 results).
    if (c.expected.x == 0.0) {
      EXPECT_FALSE(std::signbit(f.x)) << "theta " << c.theta;
    }
    if (c.expected.z == 0.0) {
      EXPECT_FALSE(std::signbit(f.z)) << "theta " << c.theta;
    }
  }
  const Position3D diagonal = spatial::forward_from_theta(45.0);
  EXPECT_NEAR(diagonal.x, 0.70711, 1e-5);
  EXPECT_EQ(diagonal.y, 0.0);
  EXPECT_NEAR(diagonal.z, 0.70711, 1e-5);
}

TEST(Spatial, OnlyComponentsStrictlyBelowTheBorderAreSnapped) {
  // Find a heading whose sine is exactly the border, and the next one below.
  double theta = 1e-12 / tessal::maps::kDegreesToRadians;
  int guard = 0;
  while (std::sin(tessal::maps::to_radians(theta)) != 1e-12 && guard++ < 1000) {
    theta = std::sin(tessal::maps::to_radians(theta)) < 1e-12 ? std::nextafter(theta, 1.0) : std::nextafter(theta, 0.0);
  }
  ASSERT_EQ(std::sin(tessal::maps::to_radians(theta)), 1e-12);
  EXPECT_EQ(spatial::forward_from_theta(theta).x, 1e-12);
  double below = theta;
  while (std::sin(tessal::maps::to_radians(below)) >= 1e-12) below = std::nextafter(below, 0.0);
  EXPECT_EQ(spatial::forward_from_theta(below).x, 0.0);
  EXPECT_EQ(spatial::forward_from_theta(-theta).x, -1e-12);
}

TEST(Spatial, HeadRelativeOffsets) {
  EXPECT_EQ(spatial::head_relative_offset(90.0, 3.0), (Position3D{3.0, 0.0, 0.0}));
  EXPECT_EQ(spatial::head_relative_offset(270.0), (Position3D{-1.0, 0.0, 0.0}));
  EXPECT_EQ(spatial::head_relative_offset(0.0, 2.0), (Position3D{0.0, 0.0, 2.0}));
  EXPECT_EQ(spatial::head_relative_offset(90.0, -2.0), (Position3D{-2.0, 0.0, 0.0}));  // mirrored through the head
  EXPECT_EQ(spatial::HEAD_RELATIVE_ORIGIN, (Position3D{0.0, 0.0, 0.0}));
  EXPECT_EQ(spatial::HEAD_RELATIVE_LEFT, spatial::head_relative_offset(270.0));
  EXPECT_EQ(spatial::HEAD_RELATIVE_RIGHT, spatial::head_relative_offset(90.0));
}

TEST(Spatial, NetworkPositionFromPositionsAndArrays) {
  EXPECT_EQ(spatial::serialize_network_position(Position3D{1, 5, 2}), (spatial::NetworkPosition{1.0, 5.0, 2.0}));
  const struct {
    const char* json;
    spatial::NetworkPosition expected;
  } accepted[] = {
      {R"([1.5, "2", 3, 99])", {1.5, 2.0, 3.0}},      // extra elements ignored, a decimal text parsed
      {R"([true, false, -4])", {1.0, 0.0, -4.0}},     // truth values are numbers
      {R"([" 2.5 ", "1e2", 18446744073709551615])", {2.5, 100.0, 18446744073709551615.0}},
  };
  for (const auto& c : accepted) {
    EXPECT_EQ(spatial::serialize_network_position(Json::parse(c.json)), c.expected) << c.json;
  }
  // In a message the position is an array of three numbers.
  Json message = {{"position", spatial::serialize_network_position(Position3D{1, 5, 2})}};
  EXPECT_EQ(message.dump(), R"({"position":[1.0,5.0,2.0]})");
}

TEST(Spatial, NetworkPositionRefusesWhatCannotBeSent) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const Position3D& p : {Position3D{nan, 0, 0}, Position3D{0, inf, 0}, Position3D{0, 0, -inf}}) {
    EXPECT_THROW(spatial::serialize_network_position(p), std::invalid_argument);
  }
  for (const char* json : {R"(["nan", 1, 2])", R"([1, "inf", 2])", R"([1, 2, "-Infinity"])", R"(["2,5", 1, 2])",
                           R"(["", 1, 2])", R"([null, 1, 2])", R"([[1], 1, 2])", R"({"x": 1})", R"("123")", "7"}) {
    EXPECT_THROW(spatial::serialize_network_position(Json::parse(json)), std::invalid_argument) << json;
  }
  for (const char* json : {"[1, 2]", "[]"}) {
    EXPECT_THROW(spatial::serialize_network_position(Json::parse(json)), std::out_of_range) << json;
  }
}

// A clock whose wall reading jumps back while the monotonic one goes on.
class JumpingWallClock final : public tessal_core::Clock {
 public:
  double monotonic() const override { return monotonic_; }
  double wall() const override { return wall_; }
  void sleep_for(double) override {}
  double monotonic_ = 12.3456789;
  double wall_ = 1.7e9;
};

TEST(Timing, NowMsTruncatesTheMonotonicClockAndIgnoresTheWallClock) {
  JumpingWallClock clock;
  EXPECT_EQ(timing::now_ms(clock), 12345);
  const auto before = timing::now_ms(clock);
  clock.wall_ -= 3600.0;  // the system time is set back an hour
  clock.monotonic_ += 0.0002;  // 12.3458789 s
  EXPECT_EQ(timing::now_ms(clock), before);
  clock.monotonic_ += 0.001;
  EXPECT_EQ(timing::now_ms(clock), 12346);
}

TEST(Timing, DelayWaitsForTheClockWithoutMovingIt) {
  tessal_core::FakeClock clock(100.0);
  EXPECT_NO_THROW(timing::delay_ms(0, clock));  // returns at once: the clock never moves here
  EXPECT_EQ(clock.monotonic(), 100.0);
  EXPECT_THROW(timing::delay_ms(-1, clock), std::invalid_argument);
  EXPECT_THROW(timing::delay_ms(std::numeric_limits<double>::quiet_NaN(), clock), std::invalid_argument);
  EXPECT_EQ(clock.monotonic(), 100.0);

  // A worker waits 500 ms while the test steps the clock frame by frame.
  std::atomic<bool> done{false};
  std::atomic<double> released_at{0.0};
  std::thread worker([&] {
    timing::delay_ms(500, clock);
    released_at = clock.monotonic();
    done = true;
  });
  constexpr double kFrame = 1.0 / 60.0;
  int frames = 0;
  while (!done && frames < 100000) {
    clock.advance(kFrame);
    ++frames;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  worker.join();
  ASSERT_TRUE(done);
  EXPECT_GE(released_at.load(), 100.5 - 1e-9);
  EXPECT_GE(frames, 30);  // 29 frames are 0.483 s: too early
  // Only the test moved the clock.
  EXPECT_NEAR(clock.monotonic(), 100.0 + frames * kFrame, 1e-9);
}

TEST(Timing, DelayRefusesTheMainThreadAndNowMsReadsTheControllersClock) {
  ::setenv("SDL_VIDEODRIVER", "dummy", 1);
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  tessal::testing::TempDir dir;
  configuration::setup(dir.path() / "game.conf",
                       std::filesystem::path(TESSAL_SOURCE_DIR) / "game_client/app-configuration.defaults");
  sound::setup({std::make_shared<tessal::audio::DummyEngine>()});
  tessal_core::FakeClock clock(50.0);
  vadavoru::setup({&clock});

  EXPECT_EQ(timing::now_ms(), 50000);
  clock.advance(0.25);
  EXPECT_EQ(timing::now_ms(), 50250);
  EXPECT_THROW(timing::delay_ms(500), std::logic_error);
  EXPECT_THROW(timing::delay_ms(0), std::logic_error);
  EXPECT_EQ(clock.monotonic(), 50.25);
  // A worker of the same process may wait on the controller's clock.
  std::thread worker([] { timing::delay_ms(0); });
  worker.join();

  vadavoru::shutdown();
  sound::close();
}

}  // namespace
}  // namespace game_client::game_components
