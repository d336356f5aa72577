// Settings file: the INI dialect, validation against the specification, and
// what start-up does with a fresh, incomplete, wrong or broken game.conf.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "game_client/configuration/configuration.hpp"
#include "tessal/core/tests/support/temp_dir.hpp"

namespace game_client::configuration {
namespace {

using tessal::testing::TempDir;

std::string read(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

const std::filesystem::path kSpec = std::filesystem::path(TESSAL_SOURCE_DIR) / "game_client/app-configuration.defaults";

TEST(Ini, WrittenTextParsesBackToTheSameValues) {
  Section root;
  root.set("top", std::string("plain"));
  auto& a = root.ensure_section("a");
  a.set("comma", std::string("x, y"), {"# a comment"});
  a.set("hash", std::string("#tag"));
  a.set("blank_edges", std::string(" padded "));
  a.set("empty", std::string());
  a.set("quote", std::string("it's"));
  a.set("list", std::vector<std::string>{"one", "two, three"});
  a.set("single", std::vector<std::string>{"alone"});
  a.set("none", std::vector<std::string>{});
  a.set("flag", true);
  a.set("count", std::int64_t{-3});
  a.set("ratio", 0.1);
  a.ensure_section("b").set("deep", std::string("yes"));

  const std::string text = write_ini(root);
  const Section back = parse_ini(text);
  EXPECT_EQ(write_ini(back), text);
  const Section* parsed = back.section("a");
  ASSERT_NE(parsed, nullptr);
  EXPECT_EQ(std::get<std::string>(*parsed->find("comma")), "x, y");
  EXPECT_EQ(std::get<std::string>(*parsed->find("hash")), "#tag");
  EXPECT_EQ(std::get<std::string>(*parsed->find("blank_edges")), " padded ");
  EXPECT_EQ(std::get<std::string>(*parsed->find("empty")), "");
  EXPECT_EQ(std::get<std::string>(*parsed->find("quote")), "it's");
  EXPECT_EQ(std::get<std::vector<std::string>>(*parsed->find("list")), (std::vector<std::string>{"one", "two, three"}));
  EXPECT_EQ(std::get<std::vector<std::string>>(*parsed->find("single")), std::vector<std::string>{"alone"});
  EXPECT_TRUE(std::get<std::vector<std::string>>(*parsed->find("none")).empty());
  EXPECT_EQ(std::get<std::string>(*parsed->section("b")->find("deep")), "yes");
  EXPECT_NE(text.find("# a comment\ncomma = "), std::string::npos);
}

TEST(Ini, MalformedTextIsAParseErrorWithItsLine) {
  const struct {
    const char* text;
    std::size_t line;
  } cases[] = {
      {"[a]\njust words\n", 2},
      {"[a]\n[[[c]]]\n", 2},            // skips a level
      {"[a]\nk = 1\nk = 2\n", 3},       // duplicate key
      {"[a]\n[a]\n", 2},                // duplicate section
      {"[a]\nk = \"open\n", 2},         // unclosed quote
      {"[a]\nk = a,,b\n", 2},           // empty list item
      {"[a\n", 1},                      // unclosed header
      {"[a]]\n", 1},
      {"[a]\n = value\n", 2},           // no key
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      parse_ini(c.text);
      ADD_FAILURE() << "parsed";
    } catch (const IniParseError& e) {
      EXPECT_EQ(e.line(), c.line);
    }
  }
}

TEST(Spec, ChecksConvertAndRefuse) {
  const struct {
    const char* check;
    Value input;
    std::optional<Value> expected;
  } cases[] = {
      {"boolean(default=True)", std::string("yes"), Value(true)},
      {"boolean(default=True)", std::string("Off"), Value(false)},
      {"boolean(default=True)", std::string("maybe"), std::nullopt},
      {"integer(min=1, max=5, default=1)", std::string("5"), Value(std::int64_t{5})},
      {"integer(min=1, max=5, default=1)", std::string("6"), std::nullopt},
      {"integer(min=1, max=5, default=1)", std::string("2.5"), std::nullopt},
      {"float(min=0.0, max=1.0, default=0.5)", std::string("0.25"), Value(0.25)},
      {"float(min=0.0, max=1.0, default=0.5)", std::string("nan"), std::nullopt},
      {"float(min=0.0, max=1.0, default=0.5)", std::string("1.5"), std::nullopt},
      {"string(max=3, default=\"en\")", std::string("abc"), Value(std::string("abc"))},
      {"string(max=3, default=\"en\")", std::string("abcd"), std::nullopt},
      {"string(default=\"en\")", std::vector<std::string>{"a", "b"}, std::nullopt},
      {"option(\"easy\", \"normal\", default=\"normal\")", std::string("easy"), Value(std::string("easy"))},
      {"option(\"easy\", \"normal\", default=\"normal\")", std::string("Easy"), std::nullopt},
      {"string_list(default=list())", std::string("solo"), Value(std::vector<std::string>{"solo"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.check);
    EXPECT_EQ(Check::parse(c.check).convert(c.input), c.expected);
  }
  EXPECT_THROW(Check::parse("colour(default=1)"), std::logic_error);
  EXPECT_THROW(Check::parse("integer(min=1, default=0)"), std::logic_error);
}

class SettingsFile : public ::testing::Test {
 protected:
  std::filesystem::path conf() const { return dir.path() / "game.conf"; }
  std::filesystem::path corrupt() const { return dir.path() / "game.conf.corrupt"; }
  TempDir dir;
};

TEST_F(SettingsFile, FreshFileIsWrittenWithEveryDefault) {
  EXPECT_EQ(setup(conf(), kSpec), Outcome::loaded);
  const Section written = parse_ini(read(conf()));
  ASSERT_NE(written.section("settings"), nullptr);
  EXPECT_EQ(std::get<std::string>(*written.section("settings")->find("language")), "en");
  EXPECT_EQ(std::get<std::string>(*written.section("settings")->find("first_start")), "True");
  for (const char* group : {"environment", "music", "players", "powerups", "ui", "weapons", "zombies"}) {
    EXPECT_NE(written.section("volume")->find(group), nullptr) << group;
  }
  EXPECT_EQ(app().root().section("settings")->get_int("menu_theme", 0), 1);
  EXPECT_FALSE(std::filesystem::exists(corrupt()));
}

TEST_F(SettingsFile, MissingKeysAreAddedAndEverythingElseKept) {
  dir.write("game.conf",
            "[settings]\nlanguage = ru\nmy_own = kept\n[input]\n[[keyboard]]\nfire = SPACE\n[extra]\nx = 1\n");
  EXPECT_EQ(setup(conf(), kSpec), Outcome::loaded);
  const Section written = parse_ini(read(conf()));
  EXPECT_EQ(std::get<std::string>(*written.section("settings")->find("language")), "ru");
  EXPECT_EQ(std::get<std::string>(*written.section("settings")->find("my_own")), "kept");
  EXPECT_NE(written.section("settings")->find("menu_theme"), nullptr);
  EXPECT_EQ(std::get<std::string>(*written.section("input")->section("keyboard")->find("fire")), "SPACE");
  EXPECT_EQ(std::get<std::string>(*written.section("extra")->find("x")), "1");
}

TEST_F(SettingsFile, DamagedFilesAreKeptAsideAndTheFailingValuesTakeDefaults) {
  const struct {
    const char* name;
    const char* text;
    Outcome outcome;
    const char* language_after;  // a value the damage did not touch survives
  } cases[] = {
      {"wrong type", "[settings]\nlanguage = ru\nmenu_theme = loud\n", Outcome::invalid, "ru"},
      {"out of range", "[settings]\nlanguage = ru\n[volume]\nmusic = 7\n", Outcome::invalid, "ru"},
      {"section as key", "settings = 3\n", Outcome::invalid, "en"},
      {"broken line", "[settings]\nlanguage = ru\nthis is not ini\n", Outcome::unparsable, "en"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(corrupt());
    dir.write("game.conf", c.text);
    EXPECT_EQ(setup(conf(), kSpec), c.outcome);
    EXPECT_EQ(read(corrupt()), c.text);
    const Section written = parse_ini(read(conf()));
    EXPECT_EQ(std::get<std::string>(*written.section("settings")->find("language")), c.language_after);
    EXPECT_EQ(app().root().section("settings")->get_int("menu_theme", 0), 1);
    EXPECT_DOUBLE_EQ(app().root().section("volume")->get_double("music", -1), 0.6);
  }
}

TEST_F(SettingsFile, UnwritableLocationKeepsTheSettingsInMemory) {
  // A write that cannot land fails cleanly and leaves nothing behind.
  dir.write("not_a_dir", "x");
  Settings nowhere(dir.path() / "not_a_dir" / "game.conf", Section{});
  EXPECT_FALSE(nowhere.write());

  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only directories";
  std::filesystem::create_directory(dir.path() / "ro");
  const auto path = dir.path() / "ro" / "game.conf";
  std::ofstream(path) << "[settings]\nlanguage = es\n";
  ::chmod((dir.path() / "ro").c_str(), 0555);
  EXPECT_EQ(setup(path, kSpec), Outcome::loaded);
  EXPECT_EQ(app().root().section("settings")->get_string("language", ""), "es");
  EXPECT_EQ(read(path), "[settings]\nlanguage = es\n");
  ::chmod((dir.path() / "ro").c_str(), 0755);
}

TEST_F(SettingsFile, WriteReplacesTheFileWhole) {
  ASSERT_EQ(setup(conf(), kSpec), Outcome::loaded);
  app()["settings"].set("language", std::string("es"));
  app()["settings"].set("first_start", false);
  ASSERT_TRUE(app().write());
  const Section written = parse_ini(read(conf()));
  EXPECT_EQ(std::get<std::string>(*written.section("settings")->find("language")), "es");
  EXPECT_EQ(std::get<std::string>(*written.section("settings")->find("first_start")), "False");
  // No temporary file is left behind.
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) files += entry.is_regular_file();
  EXPECT_EQ(files, 1U);
}

}  // namespace
}  // namespace game_client::configuration
