// The sounds in the built packs, as a player hears them: no two members of a
// family, no two characters' takes of one line, no two weapons' shots, no two
// surfaces' steps and no refusal and confirmation are the same audio; cues
// are short and loops join without a click.
//
// "The same audio" here: identical samples, or all three of: lengths within
// kSameLength of each other; spectral envelopes (mean power in 32 log-spaced
// bands, 60 Hz to 16 kHz, each sound relative to its own mean level) less
// than kSameSpectrumDb apart on average; loudness contours (the level of 96
// equal slices, silence at the ends left out) correlated above kSameContour. Level alone never counts as a
// difference; two takes of one noise with one filter count as the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "game_client/tests/sounds/support/decoded_packs.hpp"
#include "game_client/tools/soundcheck/sound_catalogue.hpp"

namespace {

namespace sc = game_client::soundcheck;
namespace st = game_client::sound_tests;

// Lengths closer than this share a length (a twentieth).
constexpr double kSameLength = 0.05;
// Envelopes closer than this on average (dB) share a spectrum.
constexpr double kSameSpectrumDb = 1.5;
// Contours correlated above this have one shape.
constexpr double kSameContour = 0.9;
// A cue is heard at once and over within this (s).
constexpr double kLongestCue = 1.0;
// A loop's ends: the first and last few milliseconds stay this quiet, so the
// join never jumps (a click).
constexpr double kLoopEdgeSeconds = 0.002;
constexpr float kLoopEdgeLevel = 0.02F;

const st::Decoded& sound(const std::string& name) {
  const auto& all = st::decoded_packs();
  const auto it = all.find(name);
  if (it == all.end()) throw std::runtime_error("no sound " + name + " in the built packs");
  return it->second;
}

const std::vector<double>& envelope(const std::string& name) {
  static std::map<std::string, std::vector<double>> cache;
  auto it = cache.find(name);
  if (it == cache.end()) it = cache.emplace(name, st::band_envelope(sound(name))).first;
  return it->second;
}

const std::vector<double>& contour(const std::string& name) {
  static std::map<std::string, std::vector<double>> cache;
  auto it = cache.find(name);
  if (it == cache.end()) it = cache.emplace(name, st::loudness_contour(sound(name))).first;
  return it->second;
}

double spectrum_distance(const std::string& a, const std::string& b) {
  const auto &ea = envelope(a), &eb = envelope(b);
  double sum = 0;
  for (std::size_t i = 0; i < ea.size(); ++i) sum += std::abs(ea[i] - eb[i]);
  return sum / static_cast<double>(ea.size());
}

// Empty when the two differ; otherwise why they count as the same audio.
std::string sameness(const std::string& a, const std::string& b) {
  const auto &sa = sound(a), &sb = sound(b);
  if (sa.samples == sb.samples) return a + " and " + b + " have identical samples";
  const double longer = std::max(sa.seconds(), sb.seconds());
  const bool same_length = longer == 0 || std::abs(sa.seconds() - sb.seconds()) / longer < kSameLength;
  const double distance = spectrum_distance(a, b);
  if (!same_length || distance >= kSameSpectrumDb) return {};
  const double shape = st::contour_correlation(contour(a), contour(b));
  if (shape > kSameContour) {
    return a + " and " + b + ": lengths " + std::to_string(sa.seconds()) + " / " + std::to_string(sb.seconds()) +
           " s, spectra " + std::to_string(distance) + " dB apart, contours correlated " + std::to_string(shape);
  }
  return {};
}

std::string all_apart(const std::vector<std::string>& names) {
  std::string found;
  for (std::size_t i = 0; i < names.size(); ++i) {
    for (std::size_t j = i + 1; j < names.size(); ++j) {
      const auto why = sameness(names[i], names[j]);
      if (!why.empty()) found += why + "\n";
    }
  }
  return found;
}

// Every pair of names from different groups differs.
std::string groups_apart(const std::map<std::string, std::vector<std::string>>& groups) {
  std::string found;
  for (auto a = groups.begin(); a != groups.end(); ++a) {
    for (auto b = std::next(a); b != groups.end(); ++b) {
      for (const auto& x : a->second) {
        for (const auto& y : b->second) {
          const auto why = sameness(x, y);
          if (!why.empty()) found += why + "\n";
        }
      }
    }
  }
  return found;
}

std::vector<sc::PlayedSound> everything_played() {
  const auto assets = std::filesystem::path(TESSAL_SOURCE_DIR) / "game_client/assets";
  auto played = sc::expand_played(sc::read_text_file(assets / "played.tsv"));
  for (auto& line : sc::voice_lines_played()) played.push_back(std::move(line));
  return played;
}

std::vector<std::string> names_of(const std::string& family) {
  std::vector<std::string> out;
  for (const auto& s : everything_played()) {
    if (s.family == family) out.push_back(s.name);
  }
  return out;
}

TEST(BuiltPacks, NoTwoMembersOfAFamilyAreTheSameAudio) {
  std::map<std::string, std::vector<std::string>> families;
  for (const auto& s : everything_played()) {
    if (!s.family.empty()) families[s.family].push_back(s.name);
  }
  std::string found;
  for (const auto& [family, names] : families) found += all_apart(names);
  EXPECT_TRUE(found.empty()) << found;
}

TEST(BuiltPacks, NoTwoCharactersSpeakALineTheSame) {
  // language, kind and variant -> the characters' recordings of it.
  std::map<std::string, std::vector<std::string>> takes;
  for (const auto& s : everything_played()) {
    if (s.kind != "voice") continue;
    const auto first = s.name.find('_', s.name.find('_') + 1);  // after "<lang>_vrl"
    const auto second = s.name.find('_', first + 1);             // after the character
    takes[s.name.substr(0, first) + s.name.substr(second)].push_back(s.name);
  }
  ASSERT_FALSE(takes.empty());
  std::string found;
  for (const auto& [line, names] : takes) found += all_apart(names);
  EXPECT_TRUE(found.empty()) << found;
}

TEST(BuiltPacks, EachWeaponShootsAndEachSurfaceStepsItsOwnWay) {
  const std::map<std::string, std::vector<std::string>> shots = {
      {"m1911", names_of("m1911_shot")}, {"m16", names_of("m16_shot")},   {"ak47", names_of("ak47_shot")},
      {"cz75", names_of("cz75_shot")},   {"m14", names_of("m14_shot")},   {"corvane", names_of("corvane72_shot")},
  };
  for (const auto& [weapon, names] : shots) EXPECT_FALSE(names.empty()) << weapon;
  EXPECT_EQ(groups_apart(shots), "");
  const std::map<std::string, std::vector<std::string>> reloads = {
      {"m1911", names_of("m1911_charge")}, {"m16", {"m16_charge"}}, {"ak47", {"ak47_charge"}},
      {"cz75", names_of("cz75_charge")},   {"m14", names_of("m14_charge")}, {"corvane", names_of("corvane72_charge")},
  };
  EXPECT_EQ(groups_apart(reloads), "");
  const std::map<std::string, std::vector<std::string>> steps = {
      {"concrete", names_of("concrete_step")}, {"carpet", names_of("carpet_step")},
      {"water", names_of("water_step")},       {"ironbrew", names_of("ironbrew_step")}};
  for (const auto& [surface, names] : steps) EXPECT_FALSE(names.empty()) << surface;
  EXPECT_EQ(groups_apart(steps), "");
  EXPECT_EQ(groups_apart({{"refused", {"deny"}}, {"confirmed", {"wpn_pickup", "sword_take", "accept", "menuselect"}}}),
            "");
  EXPECT_EQ(all_apart({"chat", "mapchat", "message", "secret", "server_announce", "connect", "disconnect"}), "");
}

TEST(BuiltPacks, CuesAreShortAndLoopsJoinWithoutAClick) {
  std::string found;
  for (const auto& s : everything_played()) {
    const auto& decoded = sound(s.name);
    if (decoded.samples.empty()) {
      found += s.name + " is empty\n";
      continue;
    }
    if (s.kind == "cue" && decoded.seconds() >= kLongestCue) {
      found += s.name + " is a cue of " + std::to_string(decoded.seconds()) + " s\n";
    }
    if (s.kind != "loop") continue;
    const auto edge = static_cast<std::size_t>(kLoopEdgeSeconds * decoded.rate);
    float loudest = 0;
    for (std::size_t i = 0; i < edge && i < decoded.samples.size(); ++i) {
      loudest = std::max({loudest, std::abs(decoded.samples[i]), std::abs(decoded.samples[decoded.samples.size() - 1 - i])});
    }
    if (loudest > kLoopEdgeLevel) found += s.name + " loops with a jump of " + std::to_string(loudest) + "\n";
  }
  EXPECT_TRUE(found.empty()) << found;
}

}  // namespace
