// Ten minutes of a Velvet Reel match with a companion bot, on the fake clock
// with a fixed seed: the real enemy loop tick (zombies, waves, the bot), two
// scripted humans touring every area (doors opened as they are reached,
// standing still at times, one of them scripted down once), kept alive by
// the test. The bot must never stand in a wall or step through one, never
// stall short of its target, and must kill and revive.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <vector>

#include "game_server/game_components/zombie_spawner.hpp"
#include "support/mate_world.hpp"

namespace game_server {
namespace mate_match_test {
namespace {

using game_components::MateState;
using testing::ground;
using testing::MateWorld;
using tessal::maps::Position;

constexpr double kTick = 1.0 / 60.0;
constexpr int kTicks = 36000;  // ten minutes
// The server's round timer.
constexpr double kRoundCheck = 15.0;
constexpr double kHumanSpeed = 2.5;
// The progress rule: over any 3 s in which the bot is up, in one state with
// one target and farther from it than that state's stopping distance, it
// covers at least 0.5 units.
constexpr int kProgressWindow = 180;
constexpr double kProgressLeast = 0.5;

// A human's tour: points joined by clear straight lines through the door
// gaps, with a pause (seconds) at each.
struct Stop {
  Position at;
  double pause;
  const char* opens;  // the area whose door is reached here, or null
};

const std::vector<Stop>& tour() {
  static const std::vector<Stop> stops{
      {{10, 0, 10}, 4.0, nullptr},     {{17, 0, 10}, 0.0, "screen_one"}, {{26, 0, 10}, 6.0, nullptr},
      {{40, 0, 14}, 0.0, "screen_two"}, {{40, 0, 27}, 20.0, nullptr},    {{24, 0, 30}, 0.0, nullptr},
      {{15, 0, 30}, 8.0, nullptr},     {{10, 0, 20}, 3.0, nullptr},
  };
  return stops;
}

struct Walker {
  std::shared_ptr<game_components::Player> record;
  std::size_t next = 0;
  double waiting = 0.0;

  void step(MateWorld& w) {
    if (!record->is_alive) return;
    if (waiting > 0) {
      waiting -= kTick;
      return;
    }
    const Stop& stop = tour()[next];
    const double d = ground(record->position, stop.at);
    const double step = kHumanSpeed * kTick;
    Position to = stop.at;
    if (d > step) {
      to = {record->position.x + (stop.at.x - record->position.x) / d * step, 0,
            record->position.z + (stop.at.z - record->position.z) / d * step};
    } else {
      waiting = stop.pause;
      if (stop.opens != nullptr &&
          std::find(w.map->enabled_areas.begin(), w.map->enabled_areas.end(), stop.opens) ==
              w.map->enabled_areas.end())
        w.open_doors_to(stop.opens);
      next = (next + 1) % tour().size();
    }
    w.map->update_entity_position(record, to);
  }
};

struct Sample {
  Position at;
  bool up;
  MateState state;
  const void* target;
  double distance;  // to the target; 0 when none
  double stop;      // the state's stopping distance
};

TEST(MateMatch, TenMinutesOnVelvetReel) {
  MateWorld w;
  auto ana = w.human("ana", {10, 0, 10});
  auto bo = w.human("bo", {12, 0, 12});
  auto bot = w.bot({8, 0, 8}, 0.7);
  Walker a{ana};
  Walker b{bo, 0, 3.0};  // three seconds behind
  auto& agent = MateWorld::agent(bot);
  auto lock = w.map->lock();
  w.map->running = true;
  w.map->check_objects();

  std::deque<Sample> recent;
  Position previous = bot->position;
  double next_round_check = kRoundCheck;
  std::optional<int> downed_at;
  std::int64_t revives_seen = 0;
  for (int tick = 1; tick <= kTicks; ++tick) {
    w.world.advance(kTick);
    const double t = tick * kTick;
    if (t >= next_round_check) {
      w.map->check_objects();
      next_round_check += kRoundCheck;
    }
    a.step(w);
    b.step(w);
    // Kept alive by the test; ana is scripted down twice, and left for the bot.
    for (auto* h : {ana.get(), bo.get()}) h->health = h->max_health;
    if ((tick == 60 * 150 || tick == 60 * 420) && ana->is_alive) {
      ana->die();
      downed_at = tick;
    }
    if (downed_at && ana->is_alive) {
      ++revives_seen;
      downed_at.reset();
    }
    ASSERT_TRUE(w.map->run_tick()) << "the match stopped at tick " << tick;

    const Position now = bot->position;
    ASSERT_TRUE(w.map->is_valid_position(now)) << "tick " << tick << " at " << now.x << "," << now.z;
    if (!(now == previous)) {
      ASSERT_TRUE(w.map->has_direct_path(previous, now))
          << "tick " << tick << " " << previous.x << "," << previous.z << " -> " << now.x << "," << now.z;
    }
    previous = now;

    Sample s{now, bot->is_alive, agent.state, nullptr, 0.0, 0.0};
    if (agent.state == MateState::FOLLOWING_LEADER && agent.leader) {
      s.target = agent.leader.get();
      s.distance = w.map->calculate_distance(now, agent.leader->position);
      s.stop = game_components::mate::kRegroupDistance;
    } else if (auto enemy = agent.enemy.lock(); agent.state == MateState::COMBAT && enemy) {
      s.target = enemy.get();
      s.distance = w.map->calculate_distance(now, enemy->position);
      s.stop = game_components::mate::kDefaultWeaponRange;
    } else if (agent.state == MateState::REVIVING && agent.downed_player) {
      s.target = agent.downed_player.get();
      s.distance = w.map->calculate_distance(now, agent.downed_player->position);
      s.stop = game_components::mate::kReviveReach;
    }
    recent.push_back(s);
    if (recent.size() > kProgressWindow) recent.pop_front();
    if (recent.size() == kProgressWindow) {
      const auto& first = recent.front();
      bool pursuing = first.target != nullptr;
      for (const auto& r : recent) {
        pursuing = pursuing && r.up && r.state == first.state && r.target == first.target && r.distance > r.stop;
      }
      if (pursuing) {
        ASSERT_GE(ground(first.at, recent.back().at), kProgressLeast)
            << "stalled in state " << game_components::mate_state_name(first.state) << " at " << first.at.x << ","
            << first.at.z << " around tick " << tick << ", " << recent.back().distance << " from its target";
      }
    }
  }
  EXPECT_GT(w.map->round, 1);
  EXPECT_GT(bot->killed_zombies, 0);
  EXPECT_GT(bot->revived_others, 0);
  EXPECT_GT(revives_seen, 0);
  EXPECT_GT(bot->points, 500);
}

// Seeded matches of the same tour, the teammate scripted down every
// 70 s. A companion must never freeze: up, with a target beyond the state's
// stopping distance and never moving for more than 10 s. Every down the bot
// can reach (a route to the teammate exists when it happens) is revived
// within 15 s. Wall ends on the way to a revive used to hold the bot for
// most of a minute.
constexpr double kFreezeSeconds = 10.0;
constexpr double kReviveWithin = 15.0;
constexpr int kDownEvery = 60 * 70;
// Moving less than this counts as standing still.
constexpr double kStillLeast = 0.05;

class MateMatchSeeds : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(MateMatchSeeds, NoFreezeAndEveryReachableDownRevivedInTime) {
  tessal_core::SeededRng rng{GetParam()};
  MateWorld w(&rng);
  auto ana = w.human("ana", {10, 0, 10});
  auto bo = w.human("bo", {12, 0, 12});
  auto bot = w.bot({8, 0, 8}, 0.7);
  Walker a{ana};
  Walker b{bo, 0, 3.0};
  auto& agent = MateWorld::agent(bot);
  auto lock = w.map->lock();
  w.map->running = true;
  w.map->check_objects();

  double next_round_check = kRoundCheck;
  constexpr int kNotDown = -1;  // no tick of the match is negative
  int downed_at = kNotDown;
  int downs = 0;
  int reachable_downs = 0;
  bool down_reachable = false;
  Position still_at = bot->position;
  int still_since = 0;
  const void* still_target = nullptr;
  for (int tick = 1; tick <= kTicks; ++tick) {
    w.world.advance(kTick);
    const double t = tick * kTick;
    if (t >= next_round_check) {
      w.map->check_objects();
      next_round_check += kRoundCheck;
    }
    a.step(w);
    b.step(w);
    for (auto* h : {ana.get(), bo.get()}) h->health = h->max_health;
    if (tick % kDownEvery == 0 && ana->is_alive && downed_at == kNotDown) {
      ana->die();
      downed_at = tick;
      ++downs;
      down_reachable = bot->is_alive && !w.map->find_path(bot->position, ana->position).empty();
      if (down_reachable) ++reachable_downs;
    }
    if (downed_at != kNotDown && ana->is_alive) downed_at = kNotDown;
    if (downed_at != kNotDown && down_reachable) {
      ASSERT_LE((tick - downed_at) * kTick, kReviveWithin)
          << "ana, down at tick " << downed_at << ", not revived; the bot is in state "
          << game_components::mate_state_name(agent.state) << " at " << bot->position.x << ","
          << bot->position.z << ", " << ground(bot->position, ana->position) << " from her";
    }
    ASSERT_TRUE(w.map->run_tick()) << "the match stopped at tick " << tick;

    const void* target = nullptr;
    double distance = 0.0;
    double stop = 0.0;
    if (agent.state == MateState::FOLLOWING_LEADER && agent.leader) {
      target = agent.leader.get();
      distance = ground(bot->position, agent.leader->position);
      stop = game_components::mate::kRegroupDistance;
    } else if (auto enemy = agent.enemy.lock(); agent.state == MateState::COMBAT && enemy) {
      target = enemy.get();
      distance = ground(bot->position, enemy->position);
      stop = game_components::mate::kDefaultWeaponRange;
    } else if (agent.state == MateState::REVIVING && agent.downed_player) {
      target = agent.downed_player.get();
      distance = ground(bot->position, agent.downed_player->position);
      stop = game_components::mate::kReviveReach;
    }
    const bool wants_to_move = bot->is_alive && target != nullptr && distance > stop;
    if (!wants_to_move || target != still_target || ground(bot->position, still_at) >= kStillLeast) {
      still_at = bot->position;
      still_since = tick;
      still_target = wants_to_move ? target : nullptr;
    } else {
      ASSERT_LE((tick - still_since) * kTick, kFreezeSeconds)
          << "frozen in state " << game_components::mate_state_name(agent.state) << " at " << still_at.x
          << "," << still_at.z << " since tick " << still_since << ", " << distance << " from its target";
    }
  }
  EXPECT_GT(downs, 0);
  std::printf("seed %llu: %d downs, %d reachable, %lld revives by the bot\n",
              static_cast<unsigned long long>(GetParam()), downs, reachable_downs,
              static_cast<long long>(bot->revived_others));
}

// Each match costs about a minute under the sanitizers, so the suite runs
// the first three seeds; DUSKWARD_MATE_SEEDS=12 runs all twelve.
std::uint64_t seed_count() {
  const char* text = std::getenv("DUSKWARD_MATE_SEEDS");
  if (text == nullptr) return 3;
  const long value = std::strtol(text, nullptr, 10);
  return value >= 1 && value <= 100 ? static_cast<std::uint64_t>(value) : 3;
}

INSTANTIATE_TEST_SUITE_P(Seeds, MateMatchSeeds, ::testing::Range<std::uint64_t>(1, 1 + seed_count()));

}  // namespace
}  // namespace mate_match_test
}  // namespace game_server
