// The client's profile-name rules: trimming, length in code points, the
// character classes, the restricted words after case folding, and the order
// in which the checks decide.
#include <gtest/gtest.h>

#include "game_client/game_components/dialogs/profile_names.hpp"

namespace game_client::game_components::dialogs {
namespace {

constexpr const char* kLength = "Player names must contain between 3 and 100 characters.";
constexpr const char* kCharacters = "Player names may only contain letters, numbers, spaces, underscores, and periods.";
constexpr const char* kRestricted = "That player name contains a restricted word.";
constexpr const char* kAudible = "Player names must contain at least one letter or number.";

std::string repeat(const std::string& piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(ProfileNames, AcceptsOrRefusesByTheFirstFailingRule) {
  struct Case {
    std::string input;
    std::optional<std::string> name;   // accepted as
    const char* error;                 // or refused with
  };
  const std::vector<Case> cases = {
      {"", std::nullopt, kLength},
      {"   ", std::nullopt, kLength},
      {"  Ab  ", std::nullopt, kLength},
      {" Abc ", "Abc", nullptr},
      {"\t\u00a0\u2003Abc\u3000\x1f", "Abc", nullptr},   // every kind of blank trimmed
      {repeat("a", 100), repeat("a", 100), nullptr},
      {repeat("a", 101), std::nullopt, kLength},
      {repeat("\u00e9", 100), repeat("\u00e9", 100), nullptr},  // 200 bytes, 100 characters
      {"Zo\u00eb 2", "Zo\u00eb 2", nullptr},
      {"J.R_Smith", "J.R_Smith", nullptr},
      {"\u0663\u00b2\u00bd", "\u0663\u00b2\u00bd", nullptr},  // Arabic-Indic three, superscript two, one half
      {"\u5c0f\u660e\u540c\u5b66", "\u5c0f\u660e\u540c\u5b66", nullptr},
      {"Jo-Ann", std::nullopt, kCharacters},
      {"Jo\tAnn", std::nullopt, kCharacters},
      {"Jo\u00a0Ann", std::nullopt, kCharacters},
      {"Jose\u0301", std::nullopt, kCharacters},  // combining accent
      {"Ann\xff", std::nullopt, kCharacters},     // malformed UTF-8
      {"admin!", std::nullopt, kCharacters},      // characters are checked before words
      {"Staffan", std::nullopt, kRestricted},
      {"Chelper", std::nullopt, kRestricted},
      {"ADMIN_1", std::nullopt, kRestricted},
      {"The Duskward Fan", std::nullopt, kRestricted},
      {"BrannockSoftware", std::nullopt, kRestricted},
      {"\u017ftaff", std::nullopt, kRestricted},  // long s folds to s: case folding, not lower case
      {"ad min", "ad min", nullptr},
      {"st.aff", "st.aff", nullptr},
      // The server takes only names a listener hears something of.
      {"...", std::nullopt, kAudible},
      {"_ . _", std::nullopt, kAudible},
      {"\u3164\u3164\u3164", std::nullopt, kCharacters},  // Hangul fillers: letters no one hears
      {"Ann\u3164", std::nullopt, kCharacters},
      {"\uffa0bo", std::nullopt, kCharacters},
      {"a..", "a..", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const auto check = validate_profile_name(c.input);
    EXPECT_EQ(check.name, c.name);
    if (c.error == nullptr) {
      EXPECT_FALSE(check.error.has_value());
    } else {
      EXPECT_EQ(check.error, std::optional<std::string>(c.error));
    }
  }
}

TEST(ProfileNames, NoTextAtAllIsRequired) {
  const auto check = validate_profile_name(std::nullopt);
  EXPECT_FALSE(check.name);
  EXPECT_EQ(check.error, std::optional<std::string>("A player name is required."));
}

}  // namespace
}  // namespace game_client::game_components::dialogs
