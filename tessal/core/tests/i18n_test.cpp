/*
 * Checks translation from the bytes of an MO file up to the text that `_` returns. MoCatalog
 * parses and validates a catalogue; LocalizationManager finds catalogues under a directory as
 * language/LC_MESSAGES/duskward.mo and installs the chosen one; the i18n functions wrap one
 * process-wide manager. The installed catalogue is shared by the whole process, so the fixture
 * clears it around each test. The process-wide manager cannot be reset that way, so its test runs
 * in a child process.
 */
#include "tessal/core/i18n.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "tessal/core/mo_catalog.hpp"
#include "tessal/core/tests/support/catalogues.hpp"
#include "tessal/core/tests/support/temp_dir.hpp"
#include "tessal/utils/tests/support/log_capture.hpp"

namespace tessal::core {
namespace {

using i18n::_;
using testing::compiled_catalogue;
using testing::make_mo;
using testing::TempDir;

// The u-umlaut is spelled as its two UTF-8 bytes, so the expected text does not depend on the
// encoding of the source file.
const char* const kGermanMenu = "Hauptmen\xC3\xBC";

TEST(MoCatalog, ReadsTheCompiledCatalogue) {
  const MoCatalog de = MoCatalog::load(compiled_catalogue("de"));
  ASSERT_NE(de.find("Main menu"), nullptr);
  EXPECT_EQ(*de.find("Main menu"), kGermanMenu);
  EXPECT_EQ(*de.find("Loading sounds... This may take a while"),
            "Lade Kl\xC3\xA4nge... Das kann eine Weile dauern");
  // Only plain singular messages answer a plain lookup.
  EXPECT_EQ(de.find("Open"), nullptr);       // has a context
  EXPECT_EQ(de.find("%d zombie"), nullptr);  // has a plural
  EXPECT_EQ(de.find("Untranslated here"), nullptr);
  EXPECT_EQ(de.find(""), nullptr);  // the header
}

TEST(MoCatalog, EitherByteOrder) {
  for (bool big_endian : {false, true}) {
    // The same two entries are written in both byte orders, and parse gets no hint which one it is
    // given, so it has to tell from the bytes themselves.
    const MoCatalog c = MoCatalog::parse(
        make_mo({{"", "Content-Type: text/plain; charset=UTF-8\n"}, {"Yes", "Ja"}}, big_endian));
    ASSERT_NE(c.find("Yes"), nullptr) << big_endian;
    EXPECT_EQ(*c.find("Yes"), "Ja");
  }
}

TEST(MoCatalog, DamagedBytesAreRefusedWithAReason) {
  const std::string good = make_mo({{"Yes", "Ja"}});
  // Returns a copy of the good catalogue with four bytes at an offset replaced, lowest byte first:
  // 0x12345678 at 0 stores 78 56 34 12. The good bytes stay untouched for the next case.
  auto with_u32 = [&](std::size_t at, std::uint32_t v) {
    std::string s = good;
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
  };
  struct Case {
    const char* what;
    std::string bytes;
  };
  // The patched offsets follow the MO header: 0 is the magic number, 4 the revision with its major
  // part in the upper 16 bits (2u << 16 is major 2), 8 the number of strings and 12 the position
  // of the table of originals. The header has seven 32-bit words, so 28 is the first byte after
  // it.
  const Case cases[] = {
      {"empty", ""},
      {"truncated header", good.substr(0, 12)},
      {"wrong magic", with_u32(0, 0x12345678)},
      {"future revision", with_u32(4, 2u << 16)},
      {"huge count", with_u32(8, 0x10000000)},
      {"table outside", with_u32(12, 0xFFFFFFF0)},
      {"string outside", with_u32(28, 0x7FFFFFFF)},
      {"cut short", good.substr(0, good.size() - 4)},
      {"not UTF-8", make_mo({{"Yes", "J\xFF"}})},
      {"overlong UTF-8", make_mo({{"Yes", "\xC0\xAF"}})},
      {"other charset", make_mo({{"", "Content-Type: text/plain; charset=ISO-8859-1\n"}, {"Yes", "Ja"}})},
  };
  // The undamaged bytes must parse, or the refusals below would prove nothing about the damage.
  EXPECT_NO_THROW(MoCatalog::parse(good));
  for (const auto& c : cases) EXPECT_THROW(MoCatalog::parse(c.bytes), std::runtime_error) << c.what;
  EXPECT_THROW(MoCatalog::load("/nonexistent/duskward.mo"), std::runtime_error);
}

// A catalogue directory laid out by the test.
class Localization : public ::testing::Test {
 protected:
  // Clears the catalogue behind `_` before and after each test, since one left installed would
  // translate texts in whichever test runs next.
  void SetUp() override { i18n::install(nullptr); }
  void TearDown() override { i18n::install(nullptr); }

  // The directory name and the language of the content are separate, so a test can put German text
  // under "pt_BR" and tell from the translation which file was read. copy_file fails if the target
  // exists, so a test adds each name once.
  void add_catalogue(const std::string& dir_name, const std::string& from_language) {
    const auto target = dir.path() / dir_name / "LC_MESSAGES" / "duskward.mo";
    std::filesystem::create_directories(target.parent_path());
    std::filesystem::copy_file(compiled_catalogue(from_language), target);
  }
  // Returns the codes in the manager's order and checks on the way that each language's display
  // name is simply its code.
  std::vector<std::string> codes(const LocalizationManager& m) {
    std::vector<std::string> out;
    for (const auto& [code, name] : m.get_available_languages()) {
      EXPECT_EQ(code, name);
      out.push_back(code);
    }
    return out;
  }

  // GoogleTest builds a new fixture for each test, so each one starts with a directory of its own.
  TempDir dir;
  // The process-wide manager's whole life (ProcessWideManagerLifecycle).
  void manager_life();
};

TEST_F(Localization, AvailableLanguagesStartWithEnglish) {
  add_catalogue("de", "de");
  add_catalogue("pt_BR", "pt");
  // English is offered even without a catalogue; having a directory for it as well must not list
  // it twice.
  add_catalogue("en", "de");
  std::filesystem::create_directories(dir.path() / "fr" / "LC_MESSAGES");  // empty: not available
  std::filesystem::create_directories(dir.path() / "it");                  // no LC_MESSAGES
  dir.write("README", "not a language");

  LocalizationManager m("duskward", dir.path());
  std::vector<std::string> found = codes(m);
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found.front(), "en");
  // Only the first place is promised. The rest is sorted before comparing because directory
  // iteration has no specified order.
  std::sort(found.begin() + 1, found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"en", "de", "pt_BR"}));
}

TEST_F(Localization, SettingALanguageInstallsItsCatalogue) {
  add_catalogue("de", "de");
  LocalizationManager m("duskward", dir.path());
  EXPECT_EQ(_("Main menu"), "Main menu");
  EXPECT_TRUE(m.set_language("de"));
  EXPECT_EQ(m.get_current_language(), "de");
  EXPECT_EQ(_("Main menu"), kGermanMenu);
  EXPECT_EQ(_("Not in the catalogue"), "Not in the catalogue");
  // Setting a language also exports its code in the environment variable "lang", in lower case.
  ASSERT_NE(std::getenv("lang"), nullptr);
  EXPECT_STREQ(std::getenv("lang"), "de");
}

TEST_F(Localization, TerritoryIsCutAtTheFirstUnderscore) {
  add_catalogue("pt_BR", "de");  // listed, but never read
  add_catalogue("pt", "pt");
  LocalizationManager m("duskward", dir.path());
  // "pt_BR" is cut to "pt" before loading. The "pt_BR" directory holds German, so reading it by
  // mistake would give the German menu text instead of "Menu principal".
  EXPECT_TRUE(m.set_language("pt_BR"));
  EXPECT_EQ(m.get_current_language(), "pt");
  EXPECT_EQ(_("Main menu"), "Menu principal");
}

TEST_F(Localization, UnavailableCodeIsLoggedAndUsedWithTheIdentity) {
  add_catalogue("de", "de");
  LocalizationManager m("duskward", dir.path());
  m.set_language("de");
  testing::LogCapture log("tessal.core.i18n");
  // Both codes are well formed but have no directory. "System" is among them because the special
  // name is the lower-case "system". The manager starts from German, so the untranslated text
  // shows that the old catalogue was removed.
  for (const char* code : {"xx", "System"}) {
    EXPECT_TRUE(m.set_language(code)) << code;
    EXPECT_EQ(m.get_current_language(), code);
    EXPECT_EQ(_("Main menu"), "Main menu") << code;
  }
  EXPECT_EQ(log.count(spdlog::level::err, "Language not available in locale directory: xx"), 1);
  EXPECT_EQ(log.count(spdlog::level::err, "Language not available in locale directory: System"), 1);
}

TEST_F(Localization, SystemUsesTheProcessLocale) {
  LocalizationManager m("duskward", dir.path());
  EXPECT_TRUE(m.set_language("system"));  // tests run in the C locale
  EXPECT_EQ(m.get_current_language(), "en");
}

TEST_F(Localization, CodesThatArePathsAreRefused) {
  add_catalogue("de", "de");
  dir.write("secret/LC_MESSAGES/duskward.mo", make_mo({{"Main menu", "leaked"}}));
  LocalizationManager m("duskward", dir.path() / "de");  // "../secret" would reach the file above
  LocalizationManager top("duskward", dir.path());
  top.set_language("de");
  testing::LogCapture log("tessal.core.i18n");
  for (const char* code :
       {"../secret", "..", ".", "", "de/../secret", "/etc", "a\\b", "de\n", "_de", ".hidden"}) {
    // A refused code returns false and changes nothing, unlike an unavailable one, which is
    // accepted and becomes the current language.
    EXPECT_FALSE(top.set_language(code)) << code;
    EXPECT_FALSE(m.set_language(code)) << code;
  }
  EXPECT_EQ(top.get_current_language(), "de");
  EXPECT_EQ(_("Main menu"), kGermanMenu);
  // Ten codes, each tried on two managers, give twenty messages.
  EXPECT_EQ(log.count(spdlog::level::err, "Refusing language code"), 20);
  EXPECT_TRUE(i18n::is_valid_language_code("pt_BR"));
  EXPECT_TRUE(i18n::is_valid_language_code("sr_RS@latin"));
}

TEST_F(Localization, DamagedCatalogueIsReportedAndFallsBack) {
  add_catalogue("de", "de");
  dir.write("xx/LC_MESSAGES/duskward.mo", "this is not a catalogue");
  LocalizationManager m("duskward", dir.path());
  m.set_language("de");
  testing::LogCapture log("tessal.core.i18n");
  // A catalogue that exists but cannot be parsed gives false, yet "xx" still becomes the current
  // language and texts come back untranslated rather than in the previous German.
  EXPECT_FALSE(m.set_language("xx"));
  EXPECT_EQ(m.get_current_language(), "xx");
  EXPECT_EQ(_("Main menu"), "Main menu");
  EXPECT_EQ(log.count(spdlog::level::err, "Failed to install translations for xx: "), 1);
}

TEST_F(Localization, MissingDirectoryOffersOnlyEnglish) {
  // Capturing starts before the manager is built, so a warning logged by its constructor is
  // counted too.
  testing::LogCapture log("tessal.core.i18n");
  LocalizationManager m("duskward", dir.path() / "nowhere");
  EXPECT_EQ(codes(m), std::vector<std::string>{"en"});
  EXPECT_EQ(log.count(spdlog::level::warn, "Locale directory does not exist: "), 1);
  EXPECT_TRUE(m.set_language("de"));
  EXPECT_EQ(_("Main menu"), "Main menu");
}

TEST_F(Localization, ReloadFindsNewLanguagesAndReappliesTheCurrentOne) {
  LocalizationManager m("duskward", dir.path());
  EXPECT_TRUE(m.reload());  // no current language
  // "de" has no catalogue yet, so it is accepted but translates nothing. The manager remembers the
  // code, which lets reload pick up the catalogue added afterwards without another set_language.
  EXPECT_TRUE(m.set_language("de"));
  EXPECT_EQ(_("Main menu"), "Main menu");
  add_catalogue("de", "de");
  EXPECT_TRUE(m.reload());
  EXPECT_EQ(codes(m), (std::vector<std::string>{"en", "de"}));
  EXPECT_EQ(_("Main menu"), kGermanMenu);
}

// The process-wide manager exists once per process, so its whole life is one
// test, run in a process of its own: the program started again for this test
// alone ("threadsafe" death tests re-execute it), so no earlier test or
// repeat has made the manager yet.
TEST_F(Localization, ProcessWideManagerLifecycle) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Failed expectations in the child process are not seen by the parent, so the child turns them
  // into exit status 1 and the parent expects 0.
  EXPECT_EXIT(
      {
        manager_life();
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

// The steps depend on their order: the checks for an absent manager must come before
// change_language creates it, and nothing here takes it away again.
void Localization::manager_life() {
  add_catalogue("de", "de");
  add_catalogue("pt", "pt");
  EXPECT_TRUE(i18n::get_available_languages().empty());
  EXPECT_EQ(i18n::get_current_language(), std::nullopt);
  try {
    i18n::get_localization_manager();
    // ADD_FAILURE records the failure without throwing, so the handler below does not swallow it.
    ADD_FAILURE() << "expected an error before setup";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Localization system not initialized. Call setup() first.");
  }

  // change_language before setup runs setup with its arguments.
  EXPECT_TRUE(i18n::change_language("de", "duskward", dir.path().string()));
  EXPECT_EQ(i18n::get_current_language(), "de");
  EXPECT_EQ(_("Main menu"), kGermanMenu);
  EXPECT_EQ(&i18n::get_localization_manager(), &LocalizationManager::get_instance());

  // A later setup only switches the language.
  EXPECT_EQ(i18n::setup("other", "/nonexistent", "pt"), "pt");
  EXPECT_EQ(i18n::get_localization_manager().game_name(), "duskward");
  EXPECT_EQ(i18n::get_localization_manager().locale_dir(), dir.path());
  EXPECT_EQ(_("Main menu"), "Menu principal");
  EXPECT_TRUE(i18n::change_language("en", "ignored"));
  EXPECT_EQ(_("Main menu"), "Main menu");
  EXPECT_EQ(i18n::get_available_languages().front().first, "en");
}

}  // namespace
}  // namespace tessal::core
