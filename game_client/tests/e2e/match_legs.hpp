// Walking in an offline match by ear, as the match runs' scripts do: a leg
// presses the location key, the face-north chord and one step in turns,
// until the place spoken falls in the leg's window. A round-1 zombie's bite
// turns the player toward it, and walking is relative to the facing, so each
// step comes one frame after the player faced north.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace match_legs {

// A leg's turn, in frames (one key a frame): the location key, the
// face-north chord, the step, then the location key every few frames until
// the turn ends. A sprinting step waits 200 ms (and a little more as the
// player tires) for the next: a turn of 14 frames (233 ms) lets each step
// go. An exact leg (one that must end on its place, not one past it) walks,
// 30 frames a turn, so that a step's echo is spoken before the next step
// goes.
constexpr std::size_t kLegFrames = 14;
constexpr std::size_t kExactLegFrames = 30;
constexpr std::size_t kLocationEvery = 6;
// The face-north chord, and a key bound to nothing (the turn's idle frames).
constexpr const char* kFaceNorth = "ctrl+UP";
constexpr const char* kIdle = "Y";

// Turns of `frames` keys around the step `move` until the spoken location
// matches `until` (a regular expression of "x.0, z.0.").
inline std::string steps_until(const std::string& move, const std::string& until, std::size_t frames) {
  std::vector<std::string> keys(frames, kIdle);
  keys[0] = "C";
  keys[1] = kFaceNorth;
  keys[2] = move;
  for (std::size_t at = 2 + kLocationEvery; at < frames; at += kLocationEvery) keys[at] = "C";
  std::string list;
  for (const auto& k : keys) list += (list.empty() ? "" : ",") + k;
  return "repeat " + list + " every 1 until speech-match " + until + "\n";
}

// A sprinted leg.
inline std::string leg(const std::string& move, const std::string& until) {
  return steps_until("shift+" + move, until, kLegFrames);
}
// A walked leg that ends exactly on the place "X;Z": each step is chosen
// from where the player faces at that frame, so a bite that turns him after
// the face-north chord costs one step aside, which the next steps undo (a
// fixed arrow key would walk on along the wrong row or column for good).
inline std::string exact_leg_to(const std::string& place, const std::string& until) {
  return steps_until("toward@" + place, until, kExactLegFrames);
}
// A sprinted leg whose steps head for the place "X;Z" (a bite that turns the
// player between the face-north chord and the step sends that step sideways;
// the next ones come back onto the column).
inline std::string leg_to(const std::string& place, const std::string& until) {
  return steps_until("shift+toward@" + place, until, kLegFrames);
}

}  // namespace match_legs
