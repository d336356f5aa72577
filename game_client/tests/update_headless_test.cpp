// The start-up update check end to end: duskward-headless against the
// loopback update stand-in (its endpoint and CA given through the harness).
// An accepted offer downloads with readable progress and hands over to the
// fixture bootstrap; "No" and a silent failed check lead to the first-start
// screen; a stalled package ends in the failure dialog, with one download
// however often "Yes" is chosen.
//
// The runs are on the real clock: the check, the download and its stall limit
// are the workers' real time, so a frame cap is a bound in real time (60
// frames a second), and a run waits no longer than they take.
#include <gtest/gtest.h>

#include <chrono>
#include <stop_token>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <sstream>

#include "game_client/testing/update_service.hpp"
#include "game_client/tests/support/update_fixtures.hpp"
#include "tessal/core/tests/support/temp_dir.hpp"

namespace update_headless_test {
namespace {

namespace fs = std::filesystem;
using namespace update_fixtures;
using game_client::testing::Route;

const fs::path kBin = fs::path(TESSAL_BINARY_DIR) / "game_client";
constexpr const char* kManifest = "/duskward/public/update.json";
constexpr const char* kOffer =
    "There is an update available. Would you like to download and install it now? In order to install the update, "
    "the game will be restarted.";
constexpr const char* kWelcomeStart = "It seems this is the first time you open Duskward.";
// How long a run may take to ask for the package (a loaded sanitizer build's
// start-up, the check and the offer).
constexpr auto kRequestWait = std::chrono::minutes(3);

class UpdateHeadless : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("DUSKWARD_SPEECH_LOG");
    ca = game_client::testing::make_test_ca(work.path() / "ca");
    service = std::make_unique<game_client::testing::UpdateService>(ca);
    temp_root = work.path() / "tmp";
    fs::create_directories(temp_root);
  }

  // Runs the client from the start to the update check, then `script`.
  int run(const std::string& name, const std::string& script) {
    app = work.path() / name;
    const std::string full =
        // Bounds for a loaded sanitizer build's start-up, then for the check.
        "cap 6000\n"
        "wait scene Logo\n"
        "wait sound logo\n"
        "wait frames 30\n"
        "key RETURN\n"
        "wait speech Checking for updates...\n"
        "cap 1800\n" +
        script;
    const auto file = work.path() / (name + ".script");
    std::ofstream(file) << full;
    const std::string command = (kBin / "duskward-headless").string() + " " + file.string() + " " + app.string() +
                                " --real-clock --update-endpoint " + service->url(kManifest) + " --update-ca " +
                                ca.ca_file.string() + " --update-stall 1 --update-temp " + temp_root.string() +
                                " > " + (work.path() / (name + ".out")).string() + " 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string diagnostics() {
    const std::string out = read_file(work.path() / (app.filename().string() + ".out"));
    const std::string sounds = read_file(app / "sounds.log");
    return read_file(app / "harness.log") + read_file(app / "speech.log") + "--- output (end)\n" +
           out.substr(out.size() > 1500 ? out.size() - 1500 : 0) + "--- sounds (end)\n" +
           sounds.substr(sounds.size() > 1500 ? sounds.size() - 1500 : 0);
  }

  void offer(const std::string& package) {
    service->set("/pkg/update.zip", Route{200, package});
    service->set(kManifest,
                 Route{200, manifest("2099.1.1", service->url("/pkg/update.zip"), sha256_hex(package)), "application/json"});
  }

  // An offer whose package stalls after its headers: the offer stays
  // current, and the download runs until its stall limit or "No".
  void offer_a_stalling_package() {
    const std::string package = make_zip(work.path() / "p.zip", {{"bootstrap-lin.sh", "#!/bin/sh\n"}});
    offer(package);
    Route stalled{200, package};
    stalled.stall_after = 0;
    service->set("/pkg/update.zip", stalled);
  }

  // The offer's "Yes", and the script waits there until the stand-in has
  // been asked for the package (the download runs): a thread of the test
  // touches the flag the script waits for.
  std::string yes_until_the_package_is_asked_for() {
    const fs::path flag = work.path() / "package-requested";
    package_watch_ = std::jthread([this, flag](const std::stop_token& stop) {
      const auto until = std::chrono::steady_clock::now() + kRequestWait;
      while (!stop.stop_requested() && service->hits("/pkg/update.zip") == 0 &&
             std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      if (service->hits("/pkg/update.zip") > 0) std::ofstream(flag.string()) << "x";
    });
    return "wait speech " + std::string(kOffer) + "\nkey RETURN\nwait file " + flag.string() + "\n";
  }

  std::vector<std::string> speech_after(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(read_file(app / "speech.log"));
    bool seen = false;
    for (std::string l; std::getline(in, l);) {
      if (seen) out.push_back(l);
      if (l == line) seen = true;
    }
    return out;
  }

  tessal::testing::TempDir work;
  game_client::testing::TestCa ca;
  std::unique_ptr<game_client::testing::UpdateService> service;
  fs::path temp_root;
  fs::path app;
  std::jthread package_watch_;
};

TEST_F(UpdateHeadless, AnAcceptedOfferDownloadsWithReadableProgressAndHandsOver) {
  const fs::path marker = work.path() / "bootstrap-args.txt";
  // Incompressible, so the package is as large as the payload.
  std::mt19937 random(29);
  std::string payload(1600000, '\0');
  for (char& c : payload) c = static_cast<char>(random());
  const std::string package = make_zip(work.path() / "p.zip", {{"bootstrap-lin.sh", bootstrap_script(marker)},
                                                               {"duskward", payload, 0100755}});
  offer(package);
  // Slow enough that the player can read the line mid-way.
  Route slow{200, package};
  slow.piece = 16384;
  slow.pause_ms = 50;
  service->set("/pkg/update.zip", slow);
  const std::string script = "wait speech " + std::string(kOffer) +
                             "\n"
                             "key RETURN\n"
                             // The script trims lines; the spoken line ends in a blank.
                             "wait speech-match Downloading\\.\\.\\.\\s\n"
                             "wait speech Use the arrow keys to read the progress.\n"
                             "key DOWN\n"
                             "wait frames 10\n"
                             "key DOWN\n"
                             "wait frames 20\n"
                             "key DOWN\n"
                             "wait speech-match Downloading\\.\\.\\. [0-9.]+(KB|MB)? of [0-9.]+MB\n"
                             // The paced package takes about five seconds.
                             "cap 6000\n"
                             "wait file " + marker.string() + "\n";
  ASSERT_EQ(run("accepted", script), 0) << diagnostics();
  EXPECT_EQ(service->hits("/pkg/update.zip"), 1);
  std::vector<std::string> args;
  std::istringstream lines(read_file(marker));
  for (std::string line; std::getline(lines, line);) args.push_back(line);
  ASSERT_EQ(args.size(), 4U);
  EXPECT_NE(args[0].find_first_of("0123456789"), std::string::npos);
  EXPECT_NE(args[0], std::to_string(::getpid()));
  const fs::path source = args[1];
  EXPECT_EQ(source.filename(), "update");
  EXPECT_EQ(source.parent_path().parent_path(), temp_root);
  EXPECT_EQ(args[2], fs::absolute(app).lexically_normal().string());
  EXPECT_EQ(args[3], fs::canonical(kBin / "duskward-headless").string());
  const fs::path dir = source.parent_path();
  EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(read_file(dir / "update.zip"), package);
  EXPECT_EQ(read_file(source / "duskward"), payload);
  EXPECT_TRUE(fs::exists(dir / "bootstrap-lin.sh"));
}

TEST_F(UpdateHeadless, NoAndASilentFailedCheckLeadToTheFirstStartScreen) {
  offer(make_zip(work.path() / "p.zip", {{"bootstrap-lin.sh", "#!/bin/sh\n"}}));
  const std::string declined = "wait speech " + std::string(kOffer) +
                               "\n"
                               "key DOWN\n"
                               "wait speech No\n"
                               "key RETURN\n"
                               "wait scene FirstStartHandler\n";
  ASSERT_EQ(run("declined", declined), 0) << diagnostics();
  EXPECT_EQ(service->hits("/pkg/update.zip"), 0);

  service->set(kManifest, Route{500, "down"});
  ASSERT_EQ(run("failed", "wait scene FirstStartHandler\nwait frames 5\n"), 0) << diagnostics();
  const auto after = speech_after("Checking for updates...");
  ASSERT_FALSE(after.empty()) << diagnostics();
  EXPECT_EQ(after.front().rfind(kWelcomeStart, 0), 0U) << after.front();
  EXPECT_NE(read_file(app / "logs" / "debug.log").find("Could not check for updates during startup"), std::string::npos);
}

TEST_F(UpdateHeadless, AStalledPackageFailsOnceAndASecondYesStartsNoSecondDownload) {
  offer_a_stalling_package();
  // The second "Yes" while the first download is stalled (its stall limit is
  // a second).
  const std::string script =
      yes_until_the_package_is_asked_for() +
      "key RETURN\n"
      "wait speech The update download is damaged or could not be verified. Please try again later.\n"
      "key RETURN\n"
      "wait scene FirstStartHandler\n";
  ASSERT_EQ(run("stalled", script), 0) << diagnostics();
  EXPECT_EQ(service->hits("/pkg/update.zip"), 1);
  EXPECT_TRUE(fs::is_empty(temp_root));
}

// "No" after "Yes": the download stops, its folder goes, and its end never
// replaces the screen the player went back to: once the download has ended
// and the main thread has taken its last report, the first-start screen is
// still current.
TEST_F(UpdateHeadless, NoAfterYesCancelsTheDownloadAndKeepsTheFirstStartScreen) {
  offer_a_stalling_package();
  const std::string script = yes_until_the_package_is_asked_for() +
                             "key DOWN\n"
                             "wait speech No\n"
                             "key RETURN\n"
                             "wait scene FirstStartHandler\n"
                             "wait no-download\n"
                             "expect scene FirstStartHandler\n"
                             "quit\n";
  ASSERT_EQ(run("cancelled", script), 0) << diagnostics();
  EXPECT_TRUE(fs::is_empty(temp_root)) << "the download's folder was left behind";
}

}  // namespace
}  // namespace update_headless_test
