// An installed copy of the game (no development marker) whose program folder
// the player cannot write plays offline into a match: the client and its
// offline server keep their settings and logs in the player's data folder,
// and the program folder is left exactly as it was installed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>

#include "game_client/application.hpp"
#include "game_client/testing/harness.hpp"
#include "game_client/tests/support/headless_run.hpp"

namespace installed_copy_headless_test {
namespace {

namespace fs = std::filesystem;
using tessal::testing::TempDir;

// The machine's tests run as root, and root writes into a 0555 folder
// anyway; without the capability that overrides file modes it is held to
// them as any player is.
const fs::path kSetpriv = "/usr/bin/setpriv";
constexpr const char* kWithoutOverride = " --bounding-set=-dac_override,-dac_read_search -- ";

// Every entry below `dir` (links not followed) with its kind, size and
// modification time: two listings differ when anything was written there.
std::map<std::string, std::string> listing(const fs::path& dir) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    out[it->path().lexically_relative(dir).string()] =
        std::to_string(st.st_mode) + " " + std::to_string(S_ISREG(st.st_mode) ? st.st_size : 0) + " " +
        std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
  }
  return out;
}

std::string joined(const std::map<std::string, std::string>& entries) {
  std::string out;
  for (const auto& [path, facts] : entries) out += path + " " + facts + "\n";
  return out;
}

std::string all_files(const fs::path& dir) {
  std::string out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       ++it) {
    if (it->is_regular_file()) out += "--- " + it->path().string() + "\n" + headless_run::read(it->path());
  }
  return out;
}

TEST(InstalledCopyHeadless, AReadOnlyInstalledCopyPlaysOfflineIntoTheMatchAndWritesOnlyUnderThePlayersData) {
  if (!fs::exists(headless_run::kServer)) GTEST_SKIP() << "no server program beside the client";
  TempDir work;
  const auto app = work.path() / "app";
  const auto data = work.path() / "data";
  const auto evidence = work.path() / "evidence";
  game_client::testing::prepare_app_dir(DUSKWARD_APP_DIR, app, game_client::testing::AppDirKind::installed);
  ASSERT_FALSE(fs::exists(app / "duskward.development"));
  work.write("data/Duskward/config/game.conf",
             "[settings]\nfirst_start = False\nplay_logo_on_startup = False\noffline_zombie_mode = easy\n");
  for (const auto& dir : {app / "offline-server", app}) ::chmod(dir.c_str(), 0555);
  const auto installed = listing(app);

  const std::string script =
      "cap 100000\n"
      "wait scene MainMenu\n"
      "cap 3000\n"
      "key DOWN\n"
      "key DOWN\n"
      "wait speech Play offline\n"
      "key RETURN\n"
      "wait speech Starting offline game...\n"
      "cap 6000\n"
      "wait scene VelvetReel\n"
      // The match's map applied and the server's record of the player in it.
      "wait player\n"
      "quit\n";
  const std::string line = headless_run::command(
      work, "installed", app, script, {"--real-clock", "--installed-copy", "--evidence", evidence.string()},
      {"XDG_DATA_HOME=" + data.string(), "DUSKWARD_CLIENT_VERSION=" + game_client::application::version()});
  // A machine that will not drop the capability (no setpriv, a container
  // without the right to) runs the client unconfined; a player is always held.
  const bool as_root = ::geteuid() == 0;
  const std::string confined = kSetpriv.string() + kWithoutOverride;
  const bool confinable = as_root && fs::exists(kSetpriv) && std::system((confined + "true").c_str()) == 0;
  const bool held_to_modes = !as_root || confinable;
  const int status = std::system(((confinable ? confined : std::string()) + line).c_str());
  const auto after = listing(app);
  for (const auto& dir : {app, app / "offline-server"}) ::chmod(dir.c_str(), 0755);
  const auto player = data / "Duskward";
  const std::string out = headless_run::read(work.path() / "installed.out");
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << (held_to_modes ? "" : "(root could write the folder) ") << "--- harness.log\n"
      << headless_run::read(evidence / "harness.log") << "--- speech.log\n"
      << headless_run::read(evidence / "speech.log") << "--- output (end)\n"
      << out.substr(out.size() > 3000 ? out.size() - 3000 : 0) << "--- player's files\n"
      << all_files(player / "logs");

  EXPECT_EQ(joined(after), joined(installed)) << "the program folder changed";
  // The client's logs, the child's output and the child's own logs are the player's.
  const std::string client_logs = all_files(player / "logs");
  EXPECT_NE(client_logs.find("Map manifest applied: "), std::string::npos) << client_logs;
  EXPECT_TRUE(fs::exists(player / "logs/offline-server.log"));
  EXPECT_FALSE(all_files(player / "offline-server/logs").empty()) << "the child wrote no logs of its own";
}

}  // namespace
}  // namespace installed_copy_headless_test
