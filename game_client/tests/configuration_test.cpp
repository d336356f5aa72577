// Settings file: the INI dialect, validation against the settings schema,
// and what start-up does with a fresh, incomplete, wrong, damaged or
// unwritable game.conf.
#include "game_client/configuration/configuration.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "game_client/configuration/durable_file.hpp"
#include "tessal/core/tests/support/temp_dir.hpp"

namespace game_client::configuration {
namespace {

using tessal::testing::TempDir;

// A file that cannot be opened reads as an empty string, not as an error. Comparisons with a
// non-empty text therefore still fail when the file is missing.
std::string read(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The schema in the source tree, not a test copy. The defaults expected below ("en", menu_theme 1,
// music 0.6) come from it, so changing a default there means changing these tests.
const std::filesystem::path kSchema =
    std::filesystem::path(TESSAL_SOURCE_DIR) / "game_client/app-configuration.defaults";

// Each key holds a value that a careless writer would lose: a comma would turn a text into a list,
// a leading # into a comment, and bare edge blanks would be trimmed.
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
  // A list of one has to come back as a list. If it were read as a plain text, the std::get below
  // would throw.
  a.set("single", std::vector<std::string>{"alone"});
  a.set("none", std::vector<std::string>{});
  a.set("flag", true);
  a.set("count", std::int64_t{-3});
  a.set("ratio", 0.1);
  a.ensure_section("b").set("deep", std::string("yes"));

  const std::string text = write_ini(root);
  const Section back = parse_ini(text);
  // Covers the typed values too. Parsing gives back texts, so true, -3 and 0.1 return as strings,
  // and writing those must produce the same characters as writing the bool, the integer and the
  // double did.
  EXPECT_EQ(write_ini(back), text);
  const Section* parsed = back.section("a");
  ASSERT_NE(parsed, nullptr);
  EXPECT_EQ(std::get<std::string>(*parsed->find("comma")), "x, y");
  EXPECT_EQ(std::get<std::string>(*parsed->find("hash")), "#tag");
  EXPECT_EQ(std::get<std::string>(*parsed->find("blank_edges")), " padded ");
  EXPECT_EQ(std::get<std::string>(*parsed->find("empty")), "");
  EXPECT_EQ(std::get<std::string>(*parsed->find("quote")), "it's");
  EXPECT_EQ(std::get<std::vector<std::string>>(*parsed->find("list")),
            (std::vector<std::string>{"one", "two, three"}));
  EXPECT_EQ(std::get<std::vector<std::string>>(*parsed->find("single")), std::vector<std::string>{"alone"});
  EXPECT_TRUE(std::get<std::vector<std::string>>(*parsed->find("none")).empty());
  EXPECT_EQ(std::get<std::string>(*parsed->section("b")->find("deep")), "yes");
  // The comment must sit on the line directly above its key. The search stops after "= " so that
  // it does not depend on how the value is quoted.
  EXPECT_NE(text.find("# a comment\ncomma = "), std::string::npos);
}

// Lines count from 1, and the number is that of the line where the fault shows: for the key given
// twice it is 3, the second "k", not 2, where the first one stands.
TEST(Ini, MalformedTextIsAParseErrorWithItsLine) {
  const struct {
    const char* text;
    std::size_t line;
  } cases[] = {
      {"[a]\njust words\n", 2},
      {"[a]\n[[[c]]]\n", 2},       // skips a level
      {"[a]\nk = 1\nk = 2\n", 3},  // duplicate key
      {"[a]\n[a]\n", 2},           // duplicate section
      {"[a]\nk = \"open\n", 2},    // unclosed quote
      {"[a]\nk = a,,b\n", 2},      // empty list item
      {"[a\n", 1},                 // unclosed header
      {"[a]]\n", 1},
      {"[a]\n = value\n", 2},  // no key
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      parse_ini(c.text);
      // Reached when parse_ini accepts the text. ADD_FAILURE records the failure and lets the loop
      // go on to the other cases. An exception of another type is not caught here and fails the
      // test.
      ADD_FAILURE() << "parsed";
    } catch (const IniParseError& e) {
      EXPECT_EQ(e.line(), c.line);
    }
  }
}

TEST(Schema, ChecksConvertAndRefuse) {
  // An expected nullopt means the check refuses the input. In the row with the embedded NUL, the
  // length 7 is needed because a string built from the bare literal would end at the NUL, and the
  // literal is split before "C" because that letter would otherwise be read as another hex digit
  // of \x85.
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
      // A stored text keeps only what can be shown: control characters, NUL
      // and bytes that are not UTF-8 go (a truncated sequence, a lone
      // continuation byte, an overlong form, a surrogate).
      {"string(max=4, default=\"\")", std::string("Zo\x01\xC3\xAB\x7F\n"), Value(std::string("Zo\xC3\xAB"))},
      {"string(default=\"\")",
       std::string("A\0B\xC2\x85"
                   "C\xC3",
                   7),
       Value(std::string("ABC"))},
      {"string(default=\"\")", std::string("\x80x\xC0\xAFy\xED\xA0\x80z\xF0\x9F\x98\x80"),
       Value(std::string("xyz\xF0\x9F\x98\x80"))},
      {"string_list(default=list())", std::vector<std::string>{"a\tb", "c"},
       Value(std::vector<std::string>{"ab", "c"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.check);
    // The comparison covers the type held as well as the value: "5" under an integer check must
    // become an int64, so a double 5.0 or the text "5" would not match.
    EXPECT_EQ(Check::parse(c.check).convert(c.input), c.expected);
  }
  // Mistakes in the schema itself surface when the check is parsed, before any value is converted:
  // an unknown check name, and a default outside its own range (0 with min=1).
  EXPECT_THROW(Check::parse("colour(default=1)"), std::logic_error);
  EXPECT_THROW(Check::parse("integer(min=1, default=0)"), std::logic_error);
}

// Each test gets a folder of its own, so no game.conf or set-aside copy carries over between
// tests. The settings reached through app() and the setup_report() do not belong to the fixture:
// they tell of the latest setup(), so read them after the call they are meant to check.
class SettingsFile : public ::testing::Test {
 protected:
  std::filesystem::path conf() const { return dir.path() / "game.conf"; }
  std::filesystem::path corrupt() const { return dir.path() / "game.conf.corrupt"; }
  TempDir dir;
};

TEST_F(SettingsFile, FreshFileIsWrittenWithEveryDefault) {
  EXPECT_EQ(setup(conf(), kSchema), Outcome::loaded);
  // parse_ini throws on malformed text, so this also proves that the file just written is well
  // formed.
  const Section written = parse_ini(read(conf()));
  ASSERT_NE(written.section("settings"), nullptr);
  EXPECT_EQ(std::get<std::string>(*written.section("settings")->find("language")), "en");
  EXPECT_EQ(std::get<std::string>(*written.section("settings")->find("first_start")), "True");
  for (const char* group : {"environment", "music", "players", "powerups", "ui", "weapons", "zombies"}) {
    EXPECT_NE(written.section("volume")->find(group), nullptr) << group;
  }
  // The file holds texts, while app() holds values converted by the schema. The fallback 0 differs
  // from the default 1 on purpose, so a missing key cannot pass for a correct one; the other
  // getters below mostly follow the same pattern.
  EXPECT_EQ(app().root().section("settings")->get_int("menu_theme", 0), 1);
  EXPECT_FALSE(std::filesystem::exists(corrupt()));
}

// The file holds a key and a section the test treats as the player's own (my_own, [extra]) beside
// known ones. Completing it must add what is missing, such as menu_theme, without dropping or
// resetting what was there.
TEST_F(SettingsFile, MissingKeysAreAddedAndEverythingElseKept) {
  dir.write(
      "game.conf",
      "[settings]\nlanguage = ru\nmy_own = kept\n[input]\n[[keyboard]]\nfire = SPACE\n[extra]\nx = 1\n");
  EXPECT_EQ(setup(conf(), kSchema), Outcome::loaded);
  const Section written = parse_ini(read(conf()));
  EXPECT_EQ(std::get<std::string>(*written.section("settings")->find("language")), "ru");
  EXPECT_EQ(std::get<std::string>(*written.section("settings")->find("my_own")), "kept");
  EXPECT_NE(written.section("settings")->find("menu_theme"), nullptr);
  EXPECT_EQ(std::get<std::string>(*written.section("input")->section("keyboard")->find("fire")), "SPACE");
  EXPECT_EQ(std::get<std::string>(*written.section("extra")->find("x")), "1");
}

// Two outcomes are told apart: "invalid" for a file that parses but holds something the schema
// refuses, "damaged" for one with a line that is not INI at all. In both, the original text goes
// to game.conf.corrupt and a usable game.conf is written in its place.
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
      {"broken line", "[settings]\nlanguage = ru\nthis is not ini\n", Outcome::damaged, "ru"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the previous case's copy, so the one compared below can only come from this case.
    std::filesystem::remove(corrupt());
    dir.write("game.conf", c.text);
    EXPECT_EQ(setup(conf(), kSchema), c.outcome);
    EXPECT_EQ(read(corrupt()), c.text);
    const Section written = parse_ini(read(conf()));
    EXPECT_EQ(std::get<std::string>(*written.section("settings")->find("language")), c.language_after);
    EXPECT_EQ(app().root().section("settings")->get_int("menu_theme", 0), 1);
    // 0.6 is the default. It replaces the refused 7 in the "out of range" case and fills in the
    // missing key in the others.
    EXPECT_DOUBLE_EQ(app().root().section("volume")->get_double("music", -1), 0.6);
  }
}

// A player's file with every key away from its default, each case damaging
// it the way files get damaged. The damaged line is set aside and reported
// by its number; every other key keeps its value, first_start and the key
// bindings included, now and at the next start.
TEST_F(SettingsFile, ADamagedLineCostsAtMostItsOwnKey) {
  // The numbers at the line ends are what the expected line lists below are counted from; adding
  // or moving a line here shifts them.
  const std::string whole =
      "[settings]\n"           // 1
      "language = ru\n"        // 2
      "first_start = False\n"  // 3
      "menu_theme = 3\n"       // 4
      "username = Ann\n"       // 5
      "[input]\n"              // 6
      "[[keyboard]]\n"         // 7
      "space = attack\n"       // 8
      "[volume]\n"             // 9
      "music = 0.25\n";        // 10
  // Edits a copy of the whole text at the first match. The text to replace must occur in it:
  // otherwise find gives npos and replace throws.
  const auto with = [&](const std::string& from, const std::string& to) {
    std::string text = whole;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  struct Case {
    const char* name;
    std::string text;
    std::string lost;  // the key that takes its default, if any
    std::vector<std::size_t> lines;
    bool rumble_off = false;  // a key only the damaged part holds
  };
  const std::vector<Case> cases = {
      {"a key given twice (the first counts)",
       with("menu_theme = 3\n", "menu_theme = 3\nmenu_theme = 5\n"),
       "",
       {5}},
      {"a stray line", with("first_start = False\n", "first_start = False\nthis is not ini\n"), "", {4}},
      {"an unbalanced quote", with("username = Ann", "username = \"Ann"), "username", {5}},
      {"an unclosed section", with("[volume]", "[volume"), "", {9}},
      {"a section given twice (both count)", whole + "[settings]\nrumble_enabled = False\n", "", {11}, true},
      {"a truncated file", whole.substr(0, whole.size() - std::string("ic = 0.25\n").size()), "music", {10}},
      {"a byte-order mark", "\xEF\xBB\xBF" + whole, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(corrupt());
    dir.write("game.conf", c.text);
    // The first pass reads the damaged text, the second reads what the first wrote back. A value
    // rescued in memory but not saved would fail in the second.
    for (const char* start : {"this start", "the next start"}) {
      SCOPED_TRACE(start);
      setup(conf(), kSchema);
      const Section* settings = app().section("settings");
      ASSERT_NE(settings, nullptr);
      EXPECT_EQ(settings->get_string("language", ""), "ru");
      EXPECT_FALSE(settings->get_bool("first_start", true));
      EXPECT_EQ(settings->get_int("menu_theme", 0), 3);
      EXPECT_EQ(settings->get_string("username", "?"), c.lost == "username" ? "" : "Ann");
      EXPECT_EQ(app().section("input")->section("keyboard")->get_string("space", ""), "attack");
      EXPECT_DOUBLE_EQ(app().section("volume")->get_double("music", -1), c.lost == "music" ? 0.6 : 0.25);
      EXPECT_EQ(settings->get_bool("rumble_enabled", true), !c.rumble_off);
      // read_ini collects damaged lines where parse_ini would throw, so an empty list here means
      // nothing had to be set aside.
      EXPECT_TRUE(read_ini(read(conf())).damaged.empty()) << "the file written back is whole";
    }
    // The second start read a repaired file, so its report has no damage to show. The damaged text
    // is put back and loaded once more to check the reported lines.
    dir.write("game.conf", c.text);
    setup(conf(), kSchema);
    std::vector<std::size_t> lines;
    for (const DamagedLine& line : setup_report().damaged) lines.push_back(line.line);
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(setup_report().outcome, c.lines.empty() ? Outcome::loaded : Outcome::damaged);
    if (c.lines.empty()) {
      // The copy was removed at the top of the loop, so this holds for all three setups of the
      // case.
      EXPECT_FALSE(std::filesystem::exists(corrupt()));
    } else {
      EXPECT_EQ(read(corrupt()), c.text) << "the player's file is kept whole beside it";
    }
  }
}

// game.conf says what it is: a file the game writes. An older version's file
// carried the schema's header ("the program never writes it"); that goes,
// and the player's own comments stay.
TEST_F(SettingsFile, TheHeaderSaysTheGameWritesTheFile) {
  const std::string old_header =
      "# Duskward settings: what each key may hold and its default. Ships beside the\n"
      "# program; the program never writes it. Tokens and passwords are never kept\n"
      "# here: they live in a file of their own.\n";
  for (const std::optional<std::string>& before :
       {std::optional<std::string>(),
        std::optional<std::string>(old_header + "[settings]\n# mine\nlanguage = es\n")}) {
    SCOPED_TRACE(before ? "an older version's file" : "a new file");
    std::filesystem::remove(conf());
    if (before) dir.write("game.conf", *before);
    setup(conf(), kSchema);
    const std::string text = read(conf());
    // rfind with position 0 matches only at the very start, so the new header must come first,
    // with nothing of the old one before it.
    EXPECT_EQ(text.rfind("# Duskward's settings. The game reads this file when it starts and writes it\n", 0),
              0u)
        << text;
    EXPECT_EQ(text.find("never writes"), std::string::npos) << text;
    EXPECT_EQ(text.find("settings schema"), std::string::npos)
        << "the schema's own header stays in the schema";
    if (before) {
      EXPECT_NE(text.find("# mine\nlanguage = es\n"), std::string::npos) << text;
    }
  }
}

// A settings folder that cannot be written, and a full disk: start-up goes
// on with what the file held (the defaults when there is none), says why it
// could not write, and the file stays as it was. A complete file is not
// rewritten at all, so such a folder costs the player nothing at start.
TEST_F(SettingsFile, AFolderThatCannotBeWrittenStartsWithWhatTheFileHeld) {
  dir.write("not_a_dir", "x");
  // A failed write does not change the outcome, which tells how reading went; the reason is kept
  // apart in write_failure. A path below a regular file fails for root as well, unlike a read-only
  // folder.
  EXPECT_EQ(setup(dir.path() / "not_a_dir" / "game.conf", kSchema), Outcome::loaded);
  EXPECT_EQ(app().section("settings")->get_string("language", ""), "en");
  EXPECT_EQ(setup_report().write_failure, std::optional<std::string>("Not a directory"));

  // This setup runs while writing still works and fills in the missing keys. The result serves
  // below as the complete file, which needs no rewrite and so reports no failure even when every
  // flush fails.
  dir.write("game.conf", "[settings]\nlanguage = es\nfirst_start = False\n");
  ASSERT_EQ(setup(conf(), kSchema), Outcome::loaded);
  const std::string complete = read(conf());
  set_flush_for_testing([](int) {
    errno = ENOSPC;
    return -1;
  });
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> failure;
  };
  for (const Case& c : {Case{"a complete file", complete, std::nullopt},
                        Case{"a file that lacks keys", "[settings]\nlanguage = es\nfirst_start = False\n",
                             "No space left on device"}}) {
    SCOPED_TRACE(c.name);
    dir.write("game.conf", c.text);
    EXPECT_EQ(setup(conf(), kSchema), Outcome::loaded);
    EXPECT_EQ(setup_report().write_failure, c.failure);
    EXPECT_EQ(app().section("settings")->get_string("language", ""), "es");
    EXPECT_FALSE(app().section("settings")->get_bool("first_start", true));
    // Changes the settings in memory and forces a write, which the failing flush must turn into
    // false. The file has to keep its exact text, neither cut short nor holding "de".
    app()["settings"].set("language", std::string("de"));
    EXPECT_FALSE(app().write());
    EXPECT_EQ(read(conf()), c.text);
  }
  // The hook is set outside the fixture and would stay for later tests, such as the one that
  // expects write() to succeed. The checks since it was set are EXPECTs, which do not return
  // early; a failing ASSERT there would skip this line.
  set_flush_for_testing(nullptr);
}

TEST_F(SettingsFile, UnwritableLocationKeepsTheSettingsInMemory) {
  // A write that cannot land fails cleanly and leaves nothing behind.
  dir.write("not_a_dir", "x");
  Settings nowhere(dir.path() / "not_a_dir" / "game.conf", Section{});
  EXPECT_FALSE(nowhere.write());

  // Root is not held back by the folder's mode, so the rest would prove nothing. The check above
  // has already run by then.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only directories";
  std::filesystem::create_directory(dir.path() / "ro");
  const auto path = dir.path() / "ro" / "game.conf";
  // The temporary stream is closed at the end of this statement, so the text is on file before the
  // folder loses its write permission. The file lacks most keys, which gives setup() a reason to
  // write.
  std::ofstream(path) << "[settings]\nlanguage = es\n";
  ::chmod((dir.path() / "ro").c_str(), 0555);
  EXPECT_EQ(setup(path, kSchema), Outcome::loaded);
  EXPECT_EQ(app().root().section("settings")->get_string("language", ""), "es");
  EXPECT_EQ(read(path), "[settings]\nlanguage = es\n");
  ::chmod((dir.path() / "ro").c_str(), 0755);
}

TEST_F(SettingsFile, WriteReplacesTheFileWhole) {
  ASSERT_EQ(setup(conf(), kSchema), Outcome::loaded);
  app()["settings"].set("language", std::string("es"));
  app()["settings"].set("first_start", false);
  ASSERT_TRUE(app().write());
  const Section written = parse_ini(read(conf()));
  EXPECT_EQ(std::get<std::string>(*written.section("settings")->find("language")), "es");
  EXPECT_EQ(std::get<std::string>(*written.section("settings")->find("first_start")), "False");
  // No temporary file is left behind.
  std::size_t files = 0;
  // Adds 1 for each regular file. The fixture's folder starts empty, so a total of 1 means
  // game.conf alone: no temporary file and no set-aside copy.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) files += entry.is_regular_file();
  EXPECT_EQ(files, 1U);
}

}  // namespace
}  // namespace game_client::configuration
