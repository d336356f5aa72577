// The player's own files and folders as players' machines hold them: a
// game.conf or tokens.json that is a FIFO, a device, a directory, a link to
// one of them, far too long, or noise; a settings folder with a file in its
// place; no HOME at all. Each is read without waiting on it, within a bound,
// kept aside when it is damaged, and never ends the start.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <optional>
#include <random>
#include <sstream>

#include "game_client/client/token_store.hpp"
#include "game_client/configuration/configuration.hpp"
#include "game_client/paths.hpp"
#include "tessal/core/tests/support/temp_dir.hpp"

namespace game_client::player_files_test {
namespace {

namespace fs = std::filesystem;
using configuration::Outcome;
using tessal::testing::TempDir;

const fs::path kSchema = fs::path(TESSAL_SOURCE_DIR) / "game_client/app-configuration.defaults";

// Far longer than any read of a good file takes, under the sanitizers too.
constexpr auto kReadBound = std::chrono::seconds(10);

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// What is at `path` itself (a link is not followed).
std::optional<mode_t> kind_at(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return st.st_mode & S_IFMT;
}

// Runs `read` with a bound; past it, a FIFO that holds it is opened for
// writing and closed, so that a reader stuck in open() returns and the test
// can end.
template <class Read>
bool finishes_in_time(Read read, const fs::path& fifo_to_release) {
  auto done = std::async(std::launch::async, read);
  if (done.wait_for(kReadBound) == std::future_status::ready) {
    done.get();
    return true;
  }
  // Released again until it returns: it may open the file more than once.
  while (done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
    const int fd = ::open(fifo_to_release.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }
  return false;
}

// Everything in one player's file that is not a file: each is damaged, read
// at once and without bound on nothing, kept aside as it is, and the start
// goes to the main menu (the game was played before: first_start is false).
// The long file keeps the keys of its first MiB; so does noise, as far as it
// parses.
TEST(PlayerFiles, ASettingsFileThatIsNotAFileIsDamagedReadAtOnceAndKeptAside) {
  std::mt19937 random(76);
  std::string noise(64 * 1024, '\0');
  for (char& c : noise) c = static_cast<char>(random() & 0xFF);
  std::string long_file = "[settings]\nlanguage = ru\nfirst_start = False\n[stray]\n";
  for (int i = 0; long_file.size() < 3 * 1024 * 1024; ++i) long_file += "key_" + std::to_string(i) + " = 1\n";

  struct Case {
    const char* name;
    std::function<void(const fs::path& conf, const TempDir& dir)> make;
    mode_t kept_as;
    const char* language;
  };
  const std::vector<Case> cases = {
      {"a FIFO", [](const fs::path& conf, const TempDir&) { ::mkfifo(conf.c_str(), 0644); }, S_IFIFO, "en"},
      {"a link to a FIFO",
       [](const fs::path& conf, const TempDir& dir) {
         ::mkfifo((dir.path() / "pipe").c_str(), 0644);
         fs::create_symlink(dir.path() / "pipe", conf);
       },
       S_IFLNK, "en"},
      {"a link to /dev/zero",
       [](const fs::path& conf, const TempDir&) { fs::create_symlink("/dev/zero", conf); }, S_IFLNK, "en"},
      {"a directory", [](const fs::path& conf, const TempDir&) { fs::create_directory(conf); }, S_IFDIR,
       "en"},
      {"a link to nothing",
       [](const fs::path& conf, const TempDir& dir) { fs::create_symlink(dir.path() / "gone", conf); },
       S_IFLNK, "en"},
      {"3 MiB of distinct keys",
       [&](const fs::path& conf, const TempDir&) { std::ofstream(conf, std::ios::binary) << long_file; },
       S_IFREG, "ru"},
      {"random bytes",
       [&](const fs::path& conf, const TempDir&) { std::ofstream(conf, std::ios::binary) << noise; }, S_IFREG,
       "en"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path conf = dir.path() / "game.conf";
    c.make(conf, dir);
    std::optional<Outcome> outcome;
    ASSERT_TRUE(finishes_in_time([&] { outcome = configuration::setup(conf, kSchema); }, conf))
        << "the settings file held the start";
    EXPECT_EQ(outcome, Outcome::damaged);
    const auto& settings = *configuration::app().section("settings");
    EXPECT_FALSE(settings.get_bool("first_start", true)) << "a file was there: the game was played before";
    EXPECT_EQ(settings.get_string("language", ""), c.language);
    EXPECT_EQ(kind_at(dir.path() / "game.conf.corrupt"), c.kept_as) << "kept aside as it was";
    EXPECT_EQ(kind_at(conf), S_IFREG) << "a settings file of the game's own in its place";
    EXPECT_NE(read(conf).find("first_start = False"), std::string::npos)
        << configuration::setup_report().write_failure.value_or("written");
    EXPECT_TRUE(!configuration::setup_report().damaged.empty() || configuration::setup_report().unread);
  }
  struct stat zero {};
  ASSERT_EQ(::stat("/dev/zero", &zero), 0);
  EXPECT_EQ(zero.st_mode & 0777, 0666U) << "the device was left as it was";
}

// A file within the bound of distinct keys, or of distinct sections, is read
// in time proportional to its length: at the start's pace, not in seconds.
TEST(PlayerFiles, ALongSettingsFileIsReadInLinearTime) {
  for (const char* kind : {"keys", "sections"}) {
    SCOPED_TRACE(kind);
    TempDir dir;
    const bool keys = std::string(kind) == "keys";
    std::string text = "[settings]\nlanguage = es\nfirst_start = False\n[stray]\n";
    for (int i = 0; text.size() < 1000 * 1000; ++i) {
      text += keys ? "key_" + std::to_string(i) + " = 1\n" : "[s" + std::to_string(i) + "]\n";
    }
    dir.write("game.conf", text);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(configuration::setup(dir.path() / "game.conf", kSchema), Outcome::loaded);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // About a second under the sanitizers; a read that scans every entry
    // for each new line took minutes over this file.
    EXPECT_LT(seconds, 10.0);
    EXPECT_EQ(configuration::app().section("settings")->get_string("language", ""), "es");
  }
}

// Settings folders that cannot be made: the start goes on with the defaults
// in memory, and a write says why it cannot keep them.
TEST(PlayerFiles, ASettingsFolderThatCannotBeMadeLeavesTheDefaultsInMemory) {
  const char* saved_home = std::getenv("HOME");
  const std::string home = saved_home ? saved_home : "";
  struct Case {
    const char* name;
    bool development;
    bool environment;  // HOME and XDG_DATA_HOME set
  };
  for (const Case c : {Case{"a file in the place of the folder", true, true},
                       Case{"an installed copy with no HOME", false, false}}) {
    SCOPED_TRACE(c.name);
    TempDir app;
    fs::copy_file(kSchema, app.path() / configuration::MAINSCHEMA);
    app.write("config", "not a folder\n");
    if (c.development) app.write(paths::kDevelopmentMarker, "dev\n");
    if (!c.environment) {
      ::unsetenv("HOME");
      ::unsetenv("XDG_DATA_HOME");
    }
    paths::configure(app.path());
    EXPECT_NO_THROW(configuration::setup());
    ::setenv("HOME", home.c_str(), 1);
    ASSERT_TRUE(configuration::has_app());
    EXPECT_EQ(configuration::app().section("settings")->get_string("language", ""), "en");
    configuration::app()["settings"].set("language", std::string("de"));
    EXPECT_FALSE(configuration::app().write());
    EXPECT_EQ(read(app.path() / "config"), "not a folder\n");
  }
}

// A token file that is no file reads as no tokens, at once, and nothing it
// links to is touched; without HOME or XDG_CONFIG_HOME the store keeps its
// tokens for the session only.
TEST(PlayerFiles, ATokenFileThatIsNotAFileReadsAsNoTokensAndNoHomeKeepsThemForTheSession) {
  TempDir dir;
  const client::TokenStore store(dir.path() / "Duskward");
  ASSERT_TRUE(store.save({"access", "refresh"}));
  for (const char* kind : {"fifo", "link to a fifo", "directory", "too long"}) {
    SCOPED_TRACE(kind);
    fs::remove_all(store.file());
    fs::remove(dir.path() / "pipe");
    const std::string name = kind;
    if (name == "fifo") ::mkfifo(store.file().c_str(), 0644);
    if (name == "link to a fifo") {
      ::mkfifo((dir.path() / "pipe").c_str(), 0644);
      fs::create_symlink(dir.path() / "pipe", store.file());
    }
    if (name == "directory") fs::create_directory(store.file());
    if (name == "too long") {
      std::ofstream(store.file()) << "{\"token\": \"" << std::string(2 * 1024 * 1024, 'a') << "\"}";
    }
    client::Tokens tokens{"x", "y"};
    ASSERT_TRUE(finishes_in_time([&] { tokens = store.load(); }, store.file()));
    EXPECT_TRUE(tokens.empty());
    if (name == "link to a fifo") {
      struct stat st {};
      ::stat((dir.path() / "pipe").c_str(), &st);
      EXPECT_EQ(st.st_mode & 0777, 0644U) << "what the link names is not the store's";
    }
  }

  const char* saved_home = std::getenv("HOME");
  const std::string home = saved_home ? saved_home : "";
  ::unsetenv("HOME");
  ::unsetenv("XDG_CONFIG_HOME");
  std::optional<client::TokenStore> session;
  EXPECT_NO_THROW(session.emplace());
  ::setenv("HOME", home.c_str(), 1);
  ASSERT_TRUE(session);
  EXPECT_TRUE(session->save({"session-access", "session-refresh"}));
  EXPECT_EQ(session->load(), (client::Tokens{"session-access", "session-refresh"}));
  session->clear();
  EXPECT_TRUE(session->load().empty());
}

}  // namespace
}  // namespace game_client::player_files_test
