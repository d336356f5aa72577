// What the client has open stays with the client: the programs it starts
// besides the offline server (the browser opener, the sign-in's browser,
// the update's bootstrap)
// hold only their standard streams. Each stand-in writes its process id and
// then becomes `sleep` (same process, same descriptors), so its descriptor
// table can be read while it runs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>

#include "game_client/testing/update_service.hpp"
#include "game_client/tests/support/background_run.hpp"
#include "game_client/tests/support/online_sign_in.hpp"
#include "game_client/tests/support/update_fixtures.hpp"

namespace child_descriptors_headless_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using headless_run::quoted;
using headless_run::read;
using tessal::testing::TempDir;

// The start-up of the sanitised build on a busy machine, then the script.
constexpr auto kToTheChild = 180s;

// A stand-in program: its pid to `pid_file` (whole, once written), then it
// sleeps in the same process.
std::string recording_program(const fs::path& pid_file) {
  return "#!/bin/sh\necho $$ > " + quoted(pid_file.string() + ".tmp") + " && mv " +
         quoted(pid_file.string() + ".tmp") + " " + quoted(pid_file.string()) + "\nexec sleep 60\n";
}

// The descriptors of `pid` other than its standard streams, with their targets.
std::string beyond_standard_streams(pid_t pid) {
  std::string found;
  const fs::path dir = "/proc/" + std::to_string(pid) + "/fd";
  std::error_code ec;
  for (const auto& fd : fs::directory_iterator(dir, ec)) {
    const std::string number = fd.path().filename().string();
    if (number == "0" || number == "1" || number == "2") continue;
    std::error_code link;
    found += number + " -> " + fs::read_symlink(fd.path(), link).string() + "\n";
  }
  return found;
}

// True once `pid` is blocked in its sleep call. `sleep`'s own start opens and
// closes files of its own (the C library reads the locale's files one by
// one), so its table shows only what it was given once it sleeps.
bool in_its_sleep_call(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  if (!(in >> number)) return false;  // "running", gone, or not readable
  return number == SYS_clock_nanosleep || number == SYS_nanosleep;
}

// Waits for the stand-in's pid, reads its descriptors, ends it.
std::string descriptors_of_stand_in(const fs::path& pid_file, const std::string& evidence_if_missing) {
  if (!background_run::wait_file(pid_file, kToTheChild)) {
    ADD_FAILURE() << "waited for the child to start\n" << evidence_if_missing;
    return {};
  }
  const pid_t pid = static_cast<pid_t>(std::stol(read(pid_file)));
  // `exec sleep` keeps the pid: wait until the shell has become sleep and
  // sleep has finished starting.
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (!(read("/proc/" + std::to_string(pid) + "/comm") == "sleep\n" && in_its_sleep_call(pid)) &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(10ms);
  const std::string held = beyond_standard_streams(pid);
  ::kill(pid, SIGKILL);
  return held;
}

TEST(ChildDescriptors, TheBrowserOpenerOfVisitWebsiteHoldsOnlyItsStandardStreams) {
  TempDir work;
  const auto app = work.path() / "app";
  work.write("app/config/game.conf", "[settings]\nfirst_start = False\nplay_logo_on_startup = False\n");
  const auto bin = work.path() / "bin";
  const auto pid_file = work.path() / "browser.pid";
  fs::create_directories(bin);
  work.write("bin/xdg-open", recording_program(pid_file));
  ::chmod((bin / "xdg-open").c_str(), 0755);
  std::string script = "cap 100000\nwait scene MainMenu\ncap 3000\n";
  for (int i = 0; i < 6; ++i) script += "key DOWN\n";
  script += "wait speech Visit website\nkey RETURN\nwait speech opening website...\nwait file " +
            (work.path() / "never").string() + "\n";
  // The run takes this process's environment (one test a process): the
  // stand-in comes first on the search path.
  const char* path = std::getenv("PATH");
  ::setenv("PATH", (bin.string() + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
  background_run::Run run(work, "website", app, script, {"--real-clock"}, {});
  const std::string held = descriptors_of_stand_in(pid_file, headless_run::diagnostics(work, "website", app));
  EXPECT_EQ(held, "") << "the browser opener holds the client's descriptors";
}

// The sign-in's browser: started from the login dialog of a listed server
// (the browser never comes back, so neither the game server nor the
// account service is asked anything).
TEST(ChildDescriptors, TheSignInsBrowserHoldsOnlyItsStandardStreams) {
  TempDir work;
  const auto app = work.path() / "app";
  work.write("app/config/game.conf", "[settings]\nfirst_start = False\nplay_logo_on_startup = False\n");
  const auto bin = work.path() / "bin";
  const auto pid_file = work.path() / "browser.pid";
  fs::create_directories(bin);
  work.write("bin/xdg-open", recording_program(pid_file));
  ::chmod((bin / "xdg-open").c_str(), 0755);
  const char* path = std::getenv("PATH");
  ::setenv("PATH", (bin.string() + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
  // No stored session: the dialog offers the browser.
  ::setenv("XDG_CONFIG_HOME", (work.path() / "xdg").c_str(), 1);
  headless_run::ServerList list(1);
  const std::string script = headless_run::kToLogin + headless_run::kBrowserSignIn + "wait file " +
                             (work.path() / "never").string() + "\n";
  background_run::Run run(work, "sign-in", app, script, {"--real-clock", "--server-list", list.url()}, {});
  const std::string held = descriptors_of_stand_in(pid_file, headless_run::diagnostics(work, "sign-in", app));
  EXPECT_EQ(held, "") << "the sign-in's browser holds the client's descriptors";
}

TEST(ChildDescriptors, TheUpdatesBootstrapHoldsOnlyItsStandardStreams) {
  TempDir work;
  const auto ca = game_client::testing::make_test_ca(work.path() / "ca");
  game_client::testing::UpdateService service(ca);
  const auto temp_root = work.path() / "tmp";
  fs::create_directories(temp_root);
  const auto pid_file = work.path() / "bootstrap.pid";
  const std::string package = update_fixtures::make_zip(
      work.path() / "p.zip", {{"bootstrap-lin.sh", recording_program(pid_file)}, {"duskward", "x", 0100755}});
  service.set("/pkg/update.zip", game_client::testing::Route{200, package});
  const std::string manifest_path = "/duskward/public/update.json";
  service.set(manifest_path, game_client::testing::Route{
                                 200,
                                 update_fixtures::manifest("2099.1.1", service.url("/pkg/update.zip"),
                                                           update_fixtures::sha256_hex(package)),
                                 "application/json"});
  const auto app = work.path() / "app";
  const std::string script =
      "cap 100000\n"
      "wait scene Logo\n"
      "wait sound logo\n"
      "wait frames 30\n"
      "key RETURN\n"
      "wait speech Checking for updates...\n"
      "wait speech-match There is an update available\\..*\n"
      "key RETURN\n"
      "wait file " +
      (work.path() / "never").string() + "\n";
  background_run::Run run(work, "update", app, script,
                          {"--real-clock", "--update-endpoint", service.url(manifest_path), "--update-ca",
                           ca.ca_file.string(), "--update-temp", temp_root.string()},
                          {});
  const std::string held = descriptors_of_stand_in(pid_file, headless_run::diagnostics(work, "update", app));
  EXPECT_EQ(held, "") << "the update's bootstrap holds the client's descriptors";
}

}  // namespace
}  // namespace child_descriptors_headless_test
