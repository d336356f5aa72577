// Counted texts: the plural rules catalogues declare, the forms a catalogue
// gives a count, and `_n` with and without a catalogue.
#include "tessal/core/plural_rule.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tessal/core/i18n.hpp"
#include "tessal/core/mo_catalog.hpp"
#include "tessal/core/tests/support/catalogues.hpp"

namespace tessal::core {
namespace {

using testing::compiled_catalogue;
using testing::make_mo;

// Texts joined by NUL, as an MO file holds a plural message and its forms.
std::string nul_joined(const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? std::string(1, '\0') : std::string()) + parts[i];
  return out;
}

constexpr const char* kSlavic =
    "nplurals=3; plural=(n%10==1 && n%100!=11 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);";

TEST(PluralRule, TheRulesOfTheOfferedLanguagesChooseTheirForms) {
  struct Case {
    const char* rule;
    std::vector<std::pair<unsigned long, std::size_t>> forms;  // count, form
  };
  const std::vector<Case> cases{
      {"nplurals=2; plural=(n != 1);", {{0, 1}, {1, 0}, {2, 1}, {21, 1}}},
      {"nplurals=2; plural=(n > 1);", {{0, 0}, {1, 0}, {2, 1}, {21, 1}}},  // Brazilian Portuguese
      {"nplurals=1; plural=0;", {{0, 0}, {1, 0}, {5, 0}}},                 // Japanese
      {kSlavic, {{1, 0}, {2, 1}, {4, 1}, {5, 2}, {11, 2}, {12, 2}, {14, 2}, {21, 0}, {22, 1}, {25, 2}, {111, 2},
                 {101, 0}, {0, 2}}},
      // Polish: 1 alone takes the first form, 21 the third.
      {"nplurals=3; plural=(n==1 ? 0 : n%10>=2 && n%10<=4 && (n%100<10 || n%100>=20) ? 1 : 2);",
       {{1, 0}, {2, 1}, {5, 2}, {12, 2}, {21, 2}, {22, 1}}},
      // Romanian: 2 to 19 the second form, 20 on "de" (the third), 101 to 119 the second again.
      {"nplurals=3; plural=(n==1 ? 0 : (n==0 || (n%100 > 0 && n%100 < 20)) ? 1 : 2);",
       {{0, 1}, {1, 0}, {2, 1}, {19, 1}, {20, 2}, {21, 2}, {100, 2}, {101, 1}, {120, 2}}},
      // Spacing, no parentheses, a negation, division by zero.
      {"  nplurals = 2 ;plural= !(n==1) ;", {{1, 0}, {3, 1}}},
      {"nplurals=2; plural=n/0;", {{7, 0}}},
      // A form beyond nplurals counts as the first.
      {"nplurals=2; plural=n;", {{1, 1}, {2, 0}, {9, 0}}},
  };
  for (const auto& c : cases) {
    const PluralRule rule = PluralRule::parse(c.rule);
    for (const auto& [n, form] : c.forms) EXPECT_EQ(rule.form_for(n), form) << c.rule << " n=" << n;
  }
  EXPECT_EQ(PluralRule().forms(), 2u);
  EXPECT_EQ(PluralRule().form_for(1), 0u);
  EXPECT_EQ(PluralRule().form_for(0), 1u);
}

TEST(PluralRule, RulesThatDoNotReadAreRefused) {
  const std::vector<std::string> cases{
      "",
      "nplurals=2;",
      "plural=(n != 1);",
      "nplurals=0; plural=0;",
      "nplurals=7; plural=0;",
      "nplurals=x; plural=0;",
      "nplurals=2; plural=(n != 1;",
      "nplurals=2; plural=n ? 1;",
      "nplurals=2; plural=n = 1;",
      "nplurals=2; plural=m;",
      "nplurals=2; plural=;",
      "nplurals=2; plural=" + std::string(200, '(') + "n" + std::string(200, ')') + ";",
      "nplurals=2; plural=" + std::string(2000, ' ') + "n;",
      "nplurals=2; plural=99999999999;",
  };
  for (const auto& rule : cases) EXPECT_THROW(PluralRule::parse(rule), std::runtime_error) << rule;
}

TEST(PluralRule, ACatalogueGivesTheFormItsRuleChooses) {
  const MoCatalog de = MoCatalog::load(compiled_catalogue("de"));
  ASSERT_NE(de.find_plural("%d zombie", 1), nullptr);
  EXPECT_EQ(*de.find_plural("%d zombie", 1), "%d Zombie");
  EXPECT_EQ(*de.find_plural("%d zombie", 2), "%d Zombies");
  EXPECT_EQ(de.find_plural("Main menu", 2), nullptr);  // no plural message

  const std::string header = std::string("Content-Type: text/plain; charset=UTF-8\nPlural-Forms: ") + kSlavic + "\n";
  const MoCatalog ru = MoCatalog::parse(make_mo(
      {{"", header},
       {nul_joined({"{0} player", "{0} players"}), nul_joined({"{0} игрок", "{0} игрока", "{0} игроков"})},
       {nul_joined({"{0} zombie", "{0} zombies"}), nul_joined({"{0} зомби", "", ""})}}));
  EXPECT_EQ(*ru.find_plural("{0} player", 1), "{0} игрок");
  EXPECT_EQ(*ru.find_plural("{0} player", 3), "{0} игрока");
  EXPECT_EQ(*ru.find_plural("{0} player", 5), "{0} игроков");
  EXPECT_EQ(*ru.find_plural("{0} player", 21), "{0} игрок");
  EXPECT_EQ(*ru.find_plural("{0} zombie", 1), "{0} зомби");
  EXPECT_EQ(ru.find_plural("{0} zombie", 2), nullptr);  // an empty form is no translation
  EXPECT_EQ(ru.find("{0} player"), nullptr);            // a plural message is no plain one

  EXPECT_THROW(MoCatalog::parse(make_mo({{"", "Plural-Forms: nplurals=2; plural=(n !=;\n"}, {"Yes", "Ja"}})),
               std::runtime_error);
}

TEST(PluralRule, CountedTextsFollowTheInstalledCatalogueOrEnglish) {
  i18n::install(nullptr);
  EXPECT_EQ(i18n::_n("{0} zombie", "{0} zombies", 1), "{0} zombie");
  EXPECT_EQ(i18n::_n("{0} zombie", "{0} zombies", 0), "{0} zombies");
  EXPECT_EQ(i18n::_n("{0} zombie", "{0} zombies", 2), "{0} zombies");
  const std::string header = std::string("Plural-Forms: ") + kSlavic + "\n";
  i18n::install(std::make_shared<const MoCatalog>(MoCatalog::parse(make_mo(
      {{"", header}, {nul_joined({"{0} zombie", "{0} zombies"}), nul_joined({"{0} зомби", "{0} зомби", "{0} зомби"})}}))));
  EXPECT_EQ(i18n::_n("{0} zombie", "{0} zombies", 5), "{0} зомби");
  EXPECT_EQ(i18n::_n("{0} door", "{0} doors", 5), "{0} doors");  // not in the catalogue
  i18n::install(nullptr);
}

}  // namespace
}  // namespace tessal::core
