/*
 * Checks looking up translations by language name or code, and filling placeholders afterwards,
 * each test loading its own catalogue directory through a scoped reset.
 */
#include "game_server/messages.hpp"

#include <gtest/gtest.h>

#include "tessal/core/tests/support/temp_dir.hpp"

namespace game_server::messages {
namespace {

const std::filesystem::path kCatalogues =
    std::filesystem::path(TESSAL_BINARY_DIR) / "game_server" / "locales";

// Resets on both sides, so no test sees catalogues loaded by another. Keep it a named local: a
// temporary would be destroyed, and the catalogues reset, before the checks run.
struct Fresh {
  explicit Fresh(const std::filesystem::path& dir) {
    reset_for_tests();
    setup(dir);
  }
  ~Fresh() { reset_for_tests(); }
};

TEST(Translations, LanguageNamesAndCodes) {
  Fresh f(kCatalogues);
  struct Case {
    const char* lang;
    const char* text;
  };
  // A language without a catalogue, such as "fr" or the empty string, gives back the text itself.
  const std::vector<Case> cases{
      {"spanish", "Comando no válido"}, {"es", "Comando no válido"},    {"russian", "Недопустимая команда"},
      {"ru", "Недопустимая команда"},   {"english", "Invalid command"}, {"English", "Invalid command"},
      {"fr", "Invalid command"},        {"", "Invalid command"},
  };
  for (const auto& c : cases) EXPECT_EQ(T("Invalid command", c.lang), c.text) << c.lang;
  EXPECT_EQ(T("Invalid command"), "Invalid command");
  EXPECT_EQ(T("A text no catalogue holds", "ru"), "A text no catalogue holds");
}

TEST(Translations, PlaceholdersSurviveAndAreFilledAfter) {
  Fresh f(kCatalogues);
  // The lookup key is the unfilled text, so translation comes first. The {0} inside the inserted
  // value must stay literal, not be filled again.
  EXPECT_EQ(fill(T("Changed message of the day to {0}", "spanish"), "hola {0}"),
            "Mensaje del día cambiado a hola {0}");
  EXPECT_EQ(fill(T("{0} Has joined a game", "russian"), "Ана"), "Ана присоединяется к игре");
}

TEST(Translations, NoCatalogueDirectoryGivesTheTextAsWritten) {
  tessal::testing::TempDir empty;
  // The temporary directory exists but its "locales" was not created, so setup must accept a
  // missing path.
  Fresh f(empty.path() / "locales");
  EXPECT_EQ(T("Changed message of the day to {0}", "es"), "Changed message of the day to {0}");
}

TEST(Translations, DamagedCatalogueIsSkipped) {
  tessal::testing::TempDir dir;
  dir.write("locales/es/LC_MESSAGES/server.mo", "not a catalogue");
  Fresh f(dir.path() / "locales");
  EXPECT_EQ(T("Invalid command", "es"), "Invalid command");
}

}  // namespace
}  // namespace game_server::messages
