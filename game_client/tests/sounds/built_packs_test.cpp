// The sounds in the built packs, as a player hears them: no two members of a
// family, no two characters' takes of one line, no two weapons' shots, no two
// surfaces' steps and no refusal and confirmation are the same audio; cues
// are short and loops join without a click; the chat's cues are equally loud,
// the four characters speak at pitches of their own, and sounds that were once
// near copies are apart by ear. Those last tests print their figures.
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
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "game_client/tests/sounds/support/decoded_packs.hpp"
#include "game_client/tests/sounds/support/voice_measures.hpp"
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
    return a + " and " + b + ": lengths " + std::to_string(sa.seconds()) + " / " +
           std::to_string(sb.seconds()) + " s, spectra " + std::to_string(distance) +
           " dB apart, contours correlated " + std::to_string(shape);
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
    const auto second = s.name.find('_', first + 1);            // after the character
    takes[s.name.substr(0, first) + s.name.substr(second)].push_back(s.name);
  }
  ASSERT_FALSE(takes.empty());
  std::string found;
  for (const auto& [line, names] : takes) found += all_apart(names);
  EXPECT_TRUE(found.empty()) << found;
}

TEST(BuiltPacks, EachWeaponShootsAndEachSurfaceStepsItsOwnWay) {
  const std::map<std::string, std::vector<std::string>> shots = {
      {"m1911", names_of("m1911_shot")}, {"m16", names_of("m16_shot")},
      {"ak47", names_of("ak47_shot")},   {"cz75", names_of("cz75_shot")},
      {"m14", names_of("m14_shot")},     {"corvane", names_of("corvane72_shot")},
  };
  for (const auto& [weapon, names] : shots) EXPECT_FALSE(names.empty()) << weapon;
  EXPECT_EQ(groups_apart(shots), "");
  const std::map<std::string, std::vector<std::string>> reloads = {
      {"m1911", names_of("m1911_charge")}, {"m16", {"m16_charge"}},
      {"ak47", {"ak47_charge"}},           {"cz75", names_of("cz75_charge")},
      {"m14", names_of("m14_charge")},     {"corvane", names_of("corvane72_charge")},
  };
  EXPECT_EQ(groups_apart(reloads), "");
  const std::map<std::string, std::vector<std::string>> steps = {{"concrete", names_of("concrete_step")},
                                                                 {"carpet", names_of("carpet_step")},
                                                                 {"water", names_of("water_step")},
                                                                 {"ironbrew", names_of("ironbrew_step")}};
  for (const auto& [surface, names] : steps) EXPECT_FALSE(names.empty()) << surface;
  EXPECT_EQ(groups_apart(steps), "");
  EXPECT_EQ(groups_apart(
                {{"refused", {"deny"}}, {"confirmed", {"wpn_pickup", "sword_take", "accept", "menuselect"}}}),
            "");
  EXPECT_EQ(all_apart({"chat", "mapchat", "message", "secret", "server_announce", "connect", "disconnect"}),
            "");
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
      loudest = std::max(
          {loudest, std::abs(decoded.samples[i]), std::abs(decoded.samples[decoded.samples.size() - 1 - i])});
    }
    if (loudest > kLoopEdgeLevel) found += s.name + " loops with a jump of " + std::to_string(loudest) + "\n";
  }
  EXPECT_TRUE(found.empty()) << found;
}

// Cues heard side by side in the chat: none so much quieter that it is
// missed under the others (a whisper at -41 dB RMS against the chat's -19).
constexpr double kChatCueSpreadDb = 3.0;
// Teammates told apart by voice: every two characters' median pitches at
// least a whole tone apart, in every dialog language.
constexpr double kVoicesApartSemitones = 2.0;
// Two sounds the player must tell apart by ear differ in at least one of:
// length (the longer this much longer), colour (spectral envelopes this far
// apart on average, dB), or broad shape (coarse loudness contours correlated
// below this).
// Stricter than the family test's "same audio": one recipe with another
// length, or two nearly equal members of a family, counts as a near copy.
constexpr double kApartLength = 0.2;
constexpr double kApartSpectrumDb = 3.0;
constexpr double kApartContour = 0.5;

// A contour's broad shape (onset, swell, decay): the mean of every
// kCoarseSlices points, so a tremolo's phase does not count as a shape.
constexpr std::size_t kCoarseSlices = 8;
std::vector<double> coarse(const std::vector<double>& fine) {
  std::vector<double> out;
  for (std::size_t at = 0; at + kCoarseSlices <= fine.size(); at += kCoarseSlices) {
    double sum = 0;
    for (std::size_t i = at; i < at + kCoarseSlices; ++i) sum += fine[i];
    out.push_back(sum / kCoarseSlices);
  }
  return out;
}

TEST(BuiltPacks, TheChatCuesAreEquallyLoud) {
  const std::vector<std::string> cues = {"chat", "mapchat", "message", "secret", "server_announce"};
  double quietest = HUGE_VAL, loudest = -HUGE_VAL;
  for (const auto& name : cues) {
    const double rms = st::sounding_rms_db(sound(name).samples);
    std::printf("chat cue %-16s %6.1f dB RMS\n", name.c_str(), rms);
    quietest = std::min(quietest, rms);
    loudest = std::max(loudest, rms);
  }
  EXPECT_LE(loudest - quietest, kChatCueSpreadDb)
      << "the chat cues' loudness spreads over " << loudest - quietest << " dB";
}

TEST(BuiltPacks, EachCharacterSpeaksAtItsOwnPitch) {
  // language -> character -> the pitch of every voiced frame of its lines.
  std::map<std::string, std::map<std::string, std::vector<double>>> frames;
  for (const auto& s : everything_played()) {
    if (s.kind != "voice") continue;
    const auto language = s.name.substr(0, s.name.find('_'));
    const auto first = s.name.find('_', language.size() + 1);  // after "<lang>_vrl"
    const auto character = s.name.substr(first + 1, s.name.find('_', first + 1) - first - 1);
    const auto& decoded = sound(s.name);
    auto f0 = st::voiced_f0(decoded.samples, decoded.rate);
    auto& all = frames[language][character];
    all.insert(all.end(), f0.begin(), f0.end());
  }
  ASSERT_FALSE(frames.empty());
  for (const auto& [language, characters] : frames) {
    std::map<std::string, double> pitch;
    for (const auto& [character, f0] : characters) {
      const auto m = st::median(f0);
      ASSERT_TRUE(m) << language << " " << character << " has no voiced frame";
      pitch[character] = *m;
      std::printf("%s %-10s median F0 %6.1f Hz over %zu frames\n", language.c_str(), character.c_str(), *m,
                  f0.size());
    }
    for (auto a = pitch.begin(); a != pitch.end(); ++a) {
      for (auto b = std::next(a); b != pitch.end(); ++b) {
        const double apart = st::semitones_apart(a->second, b->second);
        std::printf("%s %s / %s: %.1f semitones apart\n", language.c_str(), a->first.c_str(),
                    b->first.c_str(), apart);
        EXPECT_GE(apart, kVoicesApartSemitones) << language << ": " << a->first << " " << a->second
                                                << " Hz and " << b->first << " " << b->second << " Hz";
      }
    }
  }
}

TEST(BuiltPacks, SoundsOnceAlikeAreApartByEar) {
  const std::vector<std::pair<std::string, std::string>> pairs = {{"round_start", "round_over"},
                                                                  {"wpn_pickup", "box_poof"},
                                                                  {"zmb_death9", "zmb_death10"},
                                                                  {"en_firesale", "en_firesale_short"}};
  for (const auto& [a, b] : pairs) {
    const auto &sa = sound(a), &sb = sound(b);
    const double longer = std::max(sa.seconds(), sb.seconds()),
                 shorter = std::min(sa.seconds(), sb.seconds());
    const double length = shorter > 0 ? longer / shorter - 1 : HUGE_VAL;
    const double colour = spectrum_distance(a, b);
    const double shape = st::contour_correlation(coarse(contour(a)), coarse(contour(b)));
    std::printf(
        "%s / %s: lengths %.3f / %.3f s (%.0f %% apart), spectra %.1f dB apart, contours correlated %.2f\n",
        a.c_str(), b.c_str(), sa.seconds(), sb.seconds(), 100 * length, colour, shape);
    EXPECT_TRUE(length >= kApartLength || colour >= kApartSpectrumDb || shape < kApartContour)
        << a << " and " << b << " are near copies";
  }
  // A later fire sale is announced by the name alone, shorter than the first.
  EXPECT_LT(sound("en_firesale_short").seconds(), sound("en_firesale").seconds());
}

}  // namespace
