// zsim's watch over stalls and bites, shared by the horde and wave scenarios.
//
// A stall is a zombie that, over the last 10 s, moved less than 1 unit net
// (where it is now against where it was 10 s ago, so a zombie that dithers
// back and forth counts as one that stands), while out of every player's
// reach, not holding its formation spot, and with a route to a player. A
// spell of stalling begins where its 10 s window began and lasts as long as
// each later sample still finds the zombie stalled. A member its horde's
// retreat sends back is not sampled: its window begins when the retreat
// lets it go (a retreat there and back within 10 s is no stall).
//
// A bite gap is the time since the last bite ("server.zombie_attack") while
// some zombie stands within its attack distance of a live player: it is
// measured from the later of the last bite and the moment a zombie came into
// reach, so a fight that never brings a zombie near has no gap.
//
// A flip is a change of a zombie's state while it stands out of every
// player's reach (in reach, attacking and pursuing take turns as they
// should); the flip watch keeps the most flips any zombie made within one
// window of 10 s, and where.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game_server/game_components/zombie_ai.hpp"
#include "tessal/maps/map2d.hpp"

namespace zsim {

class StallWatch {
 public:
  // The window over which a zombie must move and the net distance it must
  // cover in it.
  static constexpr double kWindowSeconds = 10.0;
  static constexpr double kLeastNetMove = 1.0;
  // Positions are sampled this often.
  static constexpr double kSampleSeconds = 0.5;
  // Within this beyond its attack distance a zombie is at the player (its
  // attack cooldown or slot decides when it bites).
  static constexpr double kReachSlack = 0.5;
  // Within this of its follow spot a following member holds it.
  static constexpr double kOnSpot = 0.5;

  struct Spell {
    std::string zombie;
    std::string state;
    double since = 0.0;    // where its first stalled window began
    double until = 0.0;    // the last sample that found it stalled
    double nearest = 0.0;  // distance to the nearest player at that sample
    double x = 0.0;
    double z = 0.0;
    double length() const { return until - since; }
  };

  explicit StallWatch(tessal::maps::Map2D& map) : map_(map) {}

  // One sample at simulated time `now` of every zombie agent against the
  // live players' positions; prints nothing.
  void sample(double now, const std::vector<game_server::game_components::ZombieAI*>& zombies,
              const std::vector<tessal::maps::Position>& players);
  // Spells that have ended or are still running, in the order they began.
  std::vector<Spell> spells() const;
  // The longest spell, 0 without any.
  double longest() const;

 private:
  struct Track {
    std::deque<std::pair<double, tessal::maps::Position>> samples;
    bool stalled = false;
    std::size_t spell = 0;  // index into spells_ while stalled
  };

  tessal::maps::Map2D& map_;
  std::map<const void*, Track> tracks_;
  std::vector<Spell> spells_;
};

class BiteWatch {
 public:
  // Call once per tick, after the zombies moved, with whether a bite landed
  // in this tick.
  void tick(double now, bool bitten, const std::vector<game_server::game_components::ZombieAI*>& zombies,
            const std::vector<tessal::maps::Position>& players);
  double longest_gap() const { return longest_; }
  double longest_gap_at() const { return longest_at_; }
  // Who stood in reach at the end of the longest gap: name, state, distance.
  const std::string& longest_gap_zombie() const { return longest_who_; }
  std::int64_t bites() const { return bites_; }

 private:
  bool in_reach_ = false;
  double gap_from_ = 0.0;
  double longest_ = 0.0;
  double longest_at_ = 0.0;
  std::string longest_who_;
  std::int64_t bites_ = 0;
};

class FlipWatch {
 public:
  static constexpr double kWindowSeconds = 10.0;

  // Call once per tick, after the zombies moved.
  void tick(double now, const std::vector<game_server::game_components::ZombieAI*>& zombies,
            const std::vector<tessal::maps::Position>& players);
  // The most flips of one zombie within one window, and who and where.
  std::size_t most() const { return most_; }
  const std::string& most_zombie() const { return most_who_; }

 private:
  struct Track {
    game_server::game_components::ZombieState state;
    std::deque<double> flips;
  };
  std::map<const void*, Track> tracks_;
  std::size_t most_ = 0;
  std::string most_who_;
};

}  // namespace zsim
