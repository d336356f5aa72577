// The real duskward program under the X server (scripts/test runs the tests
// under Xvfb), with SDL's disk audio: Return typed with xdotool cuts the logo
// short, and SIGTERM ends the program like closing its window, with status 0.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "game_client/testing/harness.hpp"
#include "tessal/core/tests/support/temp_dir.hpp"
#include "tessal_core/tests/platform/support/xdotool.hpp"

extern char** environ;

namespace real_client_test {
namespace {

using tessal::testing::TempDir;

const std::filesystem::path kBin = std::filesystem::path(TESSAL_BINARY_DIR) / "game_client";

std::string read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Waits (bounded: a real process on a busy machine) for `text` in a file.
bool wait_for(const std::filesystem::path& path, const std::string& text, int seconds = 120) {
  for (int i = 0; i < seconds * 20; ++i) {
    if (read(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Seconds of audible sound in SDL's disk-audio file (float32 stereo, 48 kHz).
double audible_seconds(const std::filesystem::path& raw) {
  const std::string data = read(raw);
  const std::size_t count = data.size() / sizeof(float);
  const auto* samples = reinterpret_cast<const float*>(data.data());
  std::size_t audible = 0;
  for (std::size_t i = 0; i < count; ++i) audible += std::abs(samples[i]) > 1e-3F;
  return static_cast<double>(audible) / 2.0 / 48000.0;
}

TEST(RealClient, ReturnCutsTheLogoShortAndSigtermEndsTheProgramCleanly) {
  if (std::getenv("DISPLAY") == nullptr || !tessal_test::have_xdotool()) GTEST_SKIP() << "needs an X server";
  tessal_test::XKeyboardLock lock;
  TempDir work;
  const auto app = work.path() / "app";
  game_client::testing::prepare_app_dir(kBin, app);
  const auto speech = app / "speech.log";
  const auto audio = app / "audio.raw";
  std::vector<std::string> env_text;
  // Ours replace whatever the caller set (ctest's preset picks the dummy
  // driver), and the client opens a real window on the X server whatever
  // driver an earlier test of this process chose for itself.
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("SDL_AUDIODRIVER=", 0) == 0 || entry.rfind("SDL_DISKAUDIOFILE=", 0) == 0 ||
        entry.rfind("SDL_VIDEODRIVER=", 0) == 0 || entry.rfind("DUSKWARD_SPEECH_LOG=", 0) == 0) {
      continue;
    }
    env_text.push_back(entry);
  }
  env_text.push_back("DUSKWARD_SPEECH_LOG=" + speech.string());
  env_text.push_back("SDL_AUDIODRIVER=disk");
  env_text.push_back("SDL_DISKAUDIOFILE=" + audio.string());
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = (app / "duskward").string();
  char* argv[] = {program.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  // A failed check below ends the test early: the client goes with it.
  struct Reaper {
    pid_t& pid;
    ~Reaper() {
      if (pid <= 0) return;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } reaper{pid};

  // The logo starts once the last start-up pack is in.
  ASSERT_TRUE(wait_for(app / "logs/debug.log", "from common.zip.enc"));
  ASSERT_FALSE(tessal_test::focus_window("Duskward").empty());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_EQ(std::system("xdotool key Return"), 0);
  EXPECT_TRUE(wait_for(speech, "It seems this is the first time you open Duskward."));

  ::kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  pid = 0;
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Cut short: far less than the logo's five seconds were heard.
  const double heard = audible_seconds(audio);
  EXPECT_GT(heard, 0.1);
  EXPECT_LT(heard, 3.5);
}

}  // namespace
}  // namespace real_client_test
