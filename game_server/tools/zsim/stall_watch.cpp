// zsim's stall and bite watches (see stall_watch.hpp).
#include "game_server/tools/zsim/stall_watch.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>

#include "game_server/game_components/route_planner.hpp"
#include "game_server/game_components/zombie_horde.hpp"

namespace zsim {

namespace gc = game_server::game_components;
using tessal::maps::Position;

namespace {

double ground_distance(const Position& a, const Position& b) { return std::hypot(a.x - b.x, a.z - b.z); }

// Infinity when there are no players, which puts every zombie out of reach.
double nearest_of(const Position& at, const std::vector<Position>& players) {
  double best = std::numeric_limits<double>::infinity();
  for (const Position& p : players) best = std::min(best, ground_distance(at, p));
  return best;
}

// Samples closer than this in time count as the same moment.
constexpr double kTimeEpsilon = 1e-6;

}  // namespace

// A zombie is stalled when, over a full window, it has hardly moved from where it began, is out of
// reach of all players, is not holding its place in a horde, and has a route to some player.
// Successive stalled samples extend one spell.
void StallWatch::sample(double now, const std::vector<gc::ZombieAI*>& zombies,
                        const std::vector<Position>& players) {
  std::set<const void*> seen;
  for (gc::ZombieAI* zombie : zombies) {
    const auto entity = zombie ? zombie->entity() : nullptr;
    if (!entity) continue;
    // Marked before the early exits below, so a zombie skipped in this call keeps its track.
    seen.insert(zombie);
    Track& track = tracks_[zombie];
    // Limits samples to one per interval, however often this is called. The epsilon lets a sample
    // through when summed ticks fall just short of the interval. An open spell simply waits for
    // the next sample.
    if (!track.samples.empty() && now - track.samples.back().first < kSampleSeconds - kTimeEpsilon) continue;
    const Position at = entity->get_position();
    // A member falling back on its horde's retreat goes away and comes back
    // by design: its window begins when the retreat lets it go.
    if (zombie->horde && zombie->horde->retreats(*zombie)) {
      // Dropping the samples means a full new window must pass before the zombie can count as
      // stalled, and any later stall opens a new spell.
      track.samples.clear();
      track.stalled = false;
      continue;
    }
    track.samples.emplace_back(now, at);
    // Keep the newest sample that is at least a window old, and the later ones.
    while (track.samples.size() >= 2 && track.samples[1].first <= now - kWindowSeconds + kTimeEpsilon) {
      track.samples.pop_front();
    }
    // The sample the window is measured from. With a 5 second window and samples each second, at
    // time 7 it is the one from time 2.
    const auto& [then, from] = track.samples.front();
    bool stalled = false;
    const double nearest = nearest_of(at, players);
    // Net movement is compared, so pacing back and forth within a small area counts as not moving.
    // A track younger than the window never counts.
    if (now - then >= kWindowSeconds - kTimeEpsilon && ground_distance(at, from) < kLeastNetMove &&
        nearest > zombie->attack_distance + kReachSlack) {
      // A horde member standing at the place its behaviour aims for has arrived and is waiting,
      // not stuck.
      bool on_spot = false;
      if (zombie->zombie_state() == gc::ZombieState::FOLLOWING_HORDE) {
        const auto* follow =
            zombie->behavior<gc::ZombieFollowHordeBehavior>(gc::ZombieState::FOLLOWING_HORDE);
        on_spot = follow != nullptr && follow->current_target &&
                  ground_distance(at, *follow->current_target) <= kOnSpot;
      }
      if (!on_spot) {
        // The route searches come last, after the cheap tests have ruled out most work. One
        // reachable player is enough; a zombie cut off from all of them is not stalled.
        for (const Position& p : players) {
          if (!gc::RoutePlanner::search(map_, at, p).empty()) {
            stalled = true;
            break;
          }
        }
      }
    }
    if (!stalled) {
      track.stalled = false;
      continue;
    }
    if (!track.stalled) {
      // The spell starts at the window's beginning, not now, so it includes the time already spent
      // standing. The track keeps an index because growing the vector would invalidate a pointer.
      track.stalled = true;
      track.spell = spells_.size();
      spells_.push_back(Spell{entity->name, {}, then, now, 0.0, 0.0, 0.0});
    }
    Spell& spell = spells_[track.spell];
    // Overwritten at each stalled sample, so the spell reports the zombie as it last was.
    spell.until = now;
    spell.state = gc::zombie_state_text(zombie->zombie_state());
    spell.nearest = nearest;
    spell.x = at.x;
    spell.z = at.z;
  }
  // A zombie that is gone ends its spell.
  for (auto it = tracks_.begin(); it != tracks_.end();) {
    it = seen.count(it->first) ? std::next(it) : tracks_.erase(it);
  }
}

std::vector<StallWatch::Spell> StallWatch::spells() const { return spells_; }

double StallWatch::longest() const {
  double best = 0.0;
  for (const Spell& s : spells_) best = std::max(best, s.length());
  return best;
}

// Measures the longest time some zombie was in reach without a bite. In reach from 10.0, a bite at
// 10.8 and none by 13.0 gives 2.2. The gap belongs to the group: it runs on when one zombie leaves
// reach as another takes over.
void BiteWatch::tick(double now, bool bitten, const std::vector<gc::ZombieAI*>& zombies,
                     const std::vector<Position>& players) {
  if (bitten) ++bites_;
  const gc::ZombieAI* in_reach = nullptr;
  double distance = 0.0;
  for (gc::ZombieAI* zombie : zombies) {
    const auto entity = zombie ? zombie->entity() : nullptr;
    if (!entity) continue;
    distance = nearest_of(entity->get_position(), players);
    // The first zombie in list order that is in reach is the one reported, not the nearest;
    // `distance` stays its own because the loop stops here.
    if (distance <= zombie->attack_distance) {
      in_reach = zombie;
      break;
    }
  }
  // Must come before in_reach_ is updated, as it needs the previous tick's value to see reach
  // begin.
  if (bitten || (in_reach && !in_reach_)) gap_from_ = now;
  in_reach_ = in_reach != nullptr;
  if (!in_reach) return;
  // A growing gap rewrites the record each tick, so the text describes its latest moment; an equal
  // later gap leaves the earlier record.
  if (now - gap_from_ > longest_) {
    longest_ = now - gap_from_;
    longest_at_ = now;
    const auto entity = in_reach->entity();
    char text[160];
    std::snprintf(text, sizeof text, "%s %s at (%.2f, %.2f), %.2f from a player", entity->name.c_str(),
                  gc::zombie_state_text(in_reach->zombie_state()).c_str(), entity->get_position().x,
                  entity->get_position().z, distance);
    longest_who_ = text;
  }
}

// Finds the most state changes any one zombie made within a window while out of reach of the
// players.
void FlipWatch::tick(double now, const std::vector<gc::ZombieAI*>& zombies,
                     const std::vector<Position>& players) {
  std::set<const void*> seen;
  for (gc::ZombieAI* zombie : zombies) {
    const auto entity = zombie ? zombie->entity() : nullptr;
    if (!entity) continue;
    seen.insert(zombie);
    const gc::ZombieState state = zombie->zombie_state();
    // A zombie seen for the first time starts with its current state, which is not a flip.
    auto [it, fresh] = tracks_.try_emplace(zombie, Track{state, {}});
    Track& track = it->second;
    if (fresh || track.state == state) continue;
    // Stored before the reach test, so a change made within reach is passed over for good and not
    // counted on a later tick.
    track.state = state;
    const double nearest = nearest_of(entity->get_position(), players);
    if (nearest <= zombie->attack_distance + StallWatch::kReachSlack) continue;
    track.flips.push_back(now);
    // Old flips are dropped only when a new one is counted, which is enough because the size is
    // read only here.
    while (!track.flips.empty() && track.flips.front() <= now - kWindowSeconds + kTimeEpsilon)
      track.flips.pop_front();
    if (track.flips.size() > most_) {
      most_ = track.flips.size();
      char text[160];
      std::snprintf(text, sizeof text, "%s %s at (%.2f, %.2f) at %.3f, %.2f from a player",
                    entity->name.c_str(), gc::zombie_state_text(state).c_str(), entity->get_position().x,
                    entity->get_position().z, now, nearest);
      most_who_ = text;
    }
  }
  for (auto it = tracks_.begin(); it != tracks_.end();) {
    it = seen.count(it->first) ? std::next(it) : tracks_.erase(it);
  }
}

}  // namespace zsim
