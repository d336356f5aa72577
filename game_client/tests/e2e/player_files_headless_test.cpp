// The real headless client started the ways players' machines hold their
// files: a game.conf that is a FIFO, a settings folder with a file in its
// place, an installed copy with no HOME and no XDG variable that then goes to
// "Login". Each reaches the main menu, says once what became of the
// settings, and ends only when told.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "game_client/testing/harness.hpp"
#include "game_client/tests/support/headless_run.hpp"
#include "game_client/tests/support/online_sign_in.hpp"

namespace player_files_headless_test {
namespace {

namespace fs = std::filesystem;
using namespace headless_run;
using tessal::testing::TempDir;

const std::string kDamaged =
    "Your settings file could not be read and was kept as game.conf.corrupt. Default settings are used where "
    "it "
    "was damaged.";
const std::string kUnkept =
    "Your settings folder cannot be made, so your settings and sign-in will not be kept after you quit.";
const std::string kSessionOnly =
    "Your sign-in cannot be stored on this computer, so you will be signed in for this session only.";

std::size_t times_said(const fs::path& transcript, const std::string& text) {
  const auto said = lines(transcript);
  return static_cast<std::size_t>(std::count(said.begin(), said.end(), text));
}

TEST(PlayerFilesHeadless, DamagedOrUnkeptSettingsReachTheMainMenuAndAreToldOnce) {
  TempDir work;
  ::unsetenv("DUSKWARD_SPEECH_LOG");
  const std::string to_menu_told = "cap 100000\nwait speech ";

  // game.conf is a FIFO nobody writes to.
  const auto fifo_app = work.path() / "fifo";
  fs::create_directories(fifo_app / "config");
  ASSERT_EQ(::mkfifo((fifo_app / "config/game.conf").c_str(), 0644), 0);
  ASSERT_EQ(run(work, "fifo", fifo_app, to_menu_told + kDamaged + "\nwait scene MainMenu\nquit\n", {}), 0)
      << diagnostics(work, "fifo", fifo_app);
  EXPECT_EQ(times_said(fifo_app / "speech.log", kDamaged), 1U);
  struct stat kept {};
  ASSERT_EQ(::lstat((fifo_app / "config/game.conf.corrupt").c_str(), &kept), 0);
  EXPECT_TRUE(S_ISFIFO(kept.st_mode)) << "the FIFO was kept aside as it was";
  EXPECT_NE(read(fifo_app / "config/game.conf").find("first_start = False"), std::string::npos);

  // A file where the settings folder goes.
  const auto file_app = work.path() / "file";
  work.write("file/config", "not a folder\n");
  ASSERT_EQ(run(work, "file", file_app, to_menu_told + kUnkept + "\nwait scene MainMenu\nquit\n", {}), 0)
      << diagnostics(work, "file", file_app);
  EXPECT_EQ(times_said(file_app / "speech.log", kUnkept), 1U);
  EXPECT_EQ(read(file_app / "config"), "not a folder\n");

  // An installed copy with no HOME and no XDG variable: no folder of the
  // player's can be named. "Login" says the sign-in lasts the session, and
  // "No, go back" returns to the main menu.
  const auto installed = work.path() / "installed";
  const auto evidence = work.path() / "evidence";
  game_client::testing::prepare_app_dir(DUSKWARD_APP_DIR, installed,
                                        game_client::testing::AppDirKind::installed);
  const ServerList list(1);  // a server nobody answers at: the dialog needs only the session
  const std::string login = to_menu_told + kUnkept + "\n" + kToLogin + "wait speech " + kSessionOnly + "\n" +
                            kBrowserSignIn.substr(0, kBrowserSignIn.find("key DOWN")) +
                            "key DOWN\nkey DOWN\nkey DOWN\nwait speech No, go back\nkey RETURN\n"
                            "wait scene MainMenu\nquit\n";
  const int status = std::system(
      command(
          work, "installed", installed, login,
          {"--real-clock", "--installed-copy", "--evidence", evidence.string(), "--server-list", list.url()},
          {"-u", "HOME", "-u", "XDG_DATA_HOME", "-u", "XDG_CONFIG_HOME", "-u", "XDG_CACHE_HOME"})
          .c_str());
  const std::string out = read(work.path() / "installed.out");
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "--- harness.log\n"
      << read(evidence / "harness.log") << "--- speech.log\n"
      << read(evidence / "speech.log") << "--- output (end)\n"
      << out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
  EXPECT_EQ(times_said(evidence / "speech.log", kUnkept), 1U);
  EXPECT_EQ(times_said(evidence / "speech.log", kSessionOnly), 1U);
}

}  // namespace
}  // namespace player_files_headless_test
