// Names as a listener tells them apart: what counts as one name, and what
// may be a name at all.
#include "game_server/names.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace game_server {
namespace {

TEST(Names, TwinsAfterNormalisationAndCaseFoldingAreOneName) {
  struct Case {
    std::string a;
    std::string b;
    bool same;
  };
  const std::vector<Case> cases{
      {"watcher", "WATCHER", true},
      {"watcher", "\xEF\xBD\x97\xEF\xBD\x81\xEF\xBD\x94\xEF\xBD\x83\xEF\xBD\x88\xEF\xBD\x85\xEF\xBD\x92",
       true},                                 // full-width letters
      {"caf\xC3\xA9", "cafe\xCC\x81", true},  // composed and decomposed é
      {"\xEF\xAC\x81sh", "fish", true},       // the fi ligature
      {"Stra\xC3\x9F"
       "e",
       "STRASSE", true},                     // ß folds to ss
      {"\xC3\x89LAN", "\xC3\xA9lan", true},  // ÉLAN, élan
      {"ann\xC2\xA0"
       "bo",
       "ann bo", true},  // a no-break space is a space
      {"watcher", "watcher2", false},
      {"ann", "anne", false},
      {"\xD0\xB0nn", "ann", false},  // Cyrillic а is another letter
      // Spaces a screen reader does not speak, and silent code points.
      {"watcher", "watcher ", true},
      {"watcher", " watcher", true},
      {"watcher", "\twatcher\xE3\x80\x80", true},  // a tab, an ideographic space
      {"ann bo", "ann  bo", true},
      {"ann bo", "ann \xC2\xA0 bo", true},
      {"watcher", "wat\xE3\x85\xA4"
                  "cher",
       true},  // U+3164 HANGUL FILLER inside
      {"watcher", "watcher\xCD\x8F", true},  // U+034F COMBINING GRAPHEME JOINER
      {"annbo", "ann bo", false},
  };
  for (const auto& c : cases) EXPECT_EQ(names::same_name(c.a, c.b), c.same) << c.a << " / " << c.b;
}

TEST(Names, ANameIsCleanAndSaysSomething) {
  struct Case {
    std::string name;
    bool usable;
  };
  const std::vector<Case> cases{
      {"watcher", true},
      {"R2 D2", true},
      {"\xD0\x92\xD0\xB5\xD1\x80\xD0\xB0", true},  // Вера
      {"7", true},
      {"   ", false},
      {"", false},
      {"...", false},
      {"watcher\xE2\x80\x8B", false},  // zero-width space
      {"\xEF\xBB\xBFwatcher", false},  // byte-order mark
      {"watch\xC2\xAD"
       "er",
       false},                                           // soft hyphen
      {"ann\xE2\x80\xA8Server: you are banned", false},  // line separator
      {"ann\nbo", false},
      // Silent letters and marks alone say nothing, however many.
      {"\xE3\x85\xA4", false},                          // U+3164
      {"\xE3\x85\xA4\xE3\x85\xA4\xE3\x85\xA4", false},  // three of them
      {"\xE1\x85\x9F\xEF\xBE\xA0", false},              // U+115F, U+FFA0 fillers
      {"\xCD\x8F \xCD\x8F", false},                     // U+034F and a space
      {"\xE3\x85\xA4" "bo", true},
  };
  for (const auto& c : cases) EXPECT_EQ(names::usable(c.name), c.usable) << c.name;
}

// The name a player goes by is the one others hear: spaces trimmed and
// collapsed, silent code points gone, the letters as typed.
TEST(Names, ThePlayerGoesByTheCleanedName) {
  struct Case {
    std::string typed;
    std::string kept;
  };
  const std::vector<Case> cases{
      {"Watcher", "Watcher"},
      {"  Watcher ", "Watcher"},
      {"Ann \xC2\xA0  Bo", "Ann Bo"},
      {"Wat\xE3\x85\xA4"
       "cher\xCD\x8F",
       "Watcher"},
      {"Brodie (AI)", "Brodie (AI)"},
      {"\xD0\x92\xD0\xB5\xD1\x80\xD0\xB0", "\xD0\x92\xD0\xB5\xD1\x80\xD0\xB0"},
  };
  for (const auto& c : cases) EXPECT_EQ(names::cleaned(c.typed), c.kept) << c.typed;
}

TEST(Names, ARefusalSaysWhatIsWrong) {
  EXPECT_EQ(names::fault_of("watcher\xE2\x80\x8B"), names::Fault::hidden_characters);
  EXPECT_EQ(names::fault_of("\xE3\x85\xA4"), names::Fault::nothing_audible);
  EXPECT_EQ(names::fault_of("..."), names::Fault::nothing_audible);
  EXPECT_EQ(names::fault_of(" w "), names::Fault::none);
}

}  // namespace
}  // namespace game_server
