// The real duskward program under the X server (scripts/test runs the tests
// under Xvfb), with SDL's disk audio: Return typed with xdotool cuts the logo
// short, and SIGTERM ends the program like closing its window, with status 0.
// Beside a braille server that takes the connection and stays silent, its
// speech still reaches the speech daemon and SIGTERM still ends it.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <functional>
#include <iostream>
#include <optional>
#include <thread>

#include "game_client/testing/harness.hpp"
#include "game_client/tests/support/headless_run.hpp"
#include "tessal/core/tests/support/silent_braille_server.hpp"
#include "tessal/core/tests/support/ssip_stand_in.hpp"
#include "tessal/core/tests/support/temp_dir.hpp"
#include "tessal_core/tests/platform/support/xdotool.hpp"

extern char** environ;

namespace real_client_test {
namespace {

using headless_run::kBin;
using headless_run::read;
using tessal::testing::TempDir;

// How long a real process on a busy machine may take to reach a state.
constexpr int kStateWaitSeconds = 120;

// Waits (bounded) until `reached` holds.
bool wait_until(const std::function<bool()>& reached) {
  for (int i = 0; i < kStateWaitSeconds * 20; ++i) {
    if (reached()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// Waits for `text` in a file.
bool wait_for(const std::filesystem::path& path, const std::string& text) {
  return wait_until([&] { return read(path).find(text) != std::string::npos; });
}

// The caller's environment with the run's own variables in place of the
// caller's; "NAME=" only removes NAME.
std::vector<std::string> run_environment(const std::vector<std::string>& own) {
  std::vector<std::string> out;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const auto& o : own) replaced = replaced || entry.rfind(o.substr(0, o.find('=') + 1), 0) == 0;
    if (!replaced) out.push_back(entry);
  }
  for (const auto& o : own)
    if (o.back() != '=') out.push_back(o);
  return out;
}

// The application's `duskward` started with the caller's environment and
// `own` in place (see run_environment). A failed check that ends the test
// early takes the client with it: the destructor kills and reaps it.
class SpawnedClient {
 public:
  SpawnedClient(const std::filesystem::path& app, const std::vector<std::string>& own) {
    std::vector<std::string> env_text = run_environment(own);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = (app / "duskward").string();
    char* argv[] = {program.data(), nullptr};
    if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) pid_ = 0;
  }
  SpawnedClient(const SpawnedClient&) = delete;
  SpawnedClient& operator=(const SpawnedClient&) = delete;
  ~SpawnedClient() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }

  bool started() const { return pid_ > 0; }
  void terminate() const {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
  }
  // The exit status once the process is gone within `cap`; nothing while it
  // still runs (the destructor then kills it).
  std::optional<int> wait_for_exit(std::chrono::steady_clock::duration cap) {
    const auto until = std::chrono::steady_clock::now() + cap;
    int status = 0;
    for (;;) {
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        pid_ = 0;
        return status;
      }
      if (done < 0 || std::chrono::steady_clock::now() >= until) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

 private:
  pid_t pid_ = 0;
};

// Seconds of audible sound in SDL's disk-audio file (float32 stereo, 48 kHz),
// which SDL writes at the device's own pace.
double audible_seconds(const std::filesystem::path& raw) {
  const std::string data = read(raw);
  const std::size_t count = data.size() / sizeof(float);
  const auto* samples = reinterpret_cast<const float*>(data.data());
  std::size_t audible = 0;
  for (std::size_t i = 0; i < count; ++i) audible += std::abs(samples[i]) > 1e-3F;
  return static_cast<double>(audible) / 2.0 / 48000.0;
}

// Audible sound that shows the logo playing (well under its five seconds).
constexpr double kLogoHeardSeconds = 0.05;

TEST(RealClient, ReturnCutsTheLogoShortAndSigtermEndsTheProgramCleanly) {
  if (std::getenv("DISPLAY") == nullptr || !tessal_test::have_xdotool()) GTEST_SKIP() << "needs an X server";
  tessal_test::XKeyboardLock lock;
  TempDir work;
  const auto app = work.path() / "app";
  game_client::testing::prepare_app_dir(kBin, app);
  const auto speech = app / "speech.log";
  const auto audio = app / "audio.raw";
  // Ours replace whatever the caller set (ctest's preset picks the dummy
  // driver), and the client opens a real window on the X server whatever
  // driver an earlier test of this process chose for itself.
  SpawnedClient client(app, {"DUSKWARD_SPEECH_LOG=" + speech.string(), "SDL_AUDIODRIVER=disk",
                             "SDL_DISKAUDIOFILE=" + audio.string(), "SDL_VIDEODRIVER="});
  ASSERT_TRUE(client.started());

  // The logo starts once the last start-up pack is in; Return cuts it short
  // once it is heard (the first sound of a start), its screen taking keys.
  ASSERT_TRUE(wait_for(app / "logs/debug.log", "from common.zip.enc"));
  ASSERT_FALSE(tessal_test::focus_window("Duskward").empty());
  ASSERT_TRUE(wait_until([&] { return audible_seconds(audio) > kLogoHeardSeconds; })) << "the logo was never heard";
  ASSERT_EQ(std::system("xdotool key Return"), 0);
  EXPECT_TRUE(wait_for(speech, "It seems this is the first time you open Duskward."));

  client.terminate();
  const auto status = client.wait_for_exit(std::chrono::minutes(10));
  ASSERT_TRUE(status.has_value());
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  // Cut short: far less than the logo's five seconds were heard.
  const double heard = audible_seconds(audio);
  EXPECT_GT(heard, 0.1);
  EXPECT_LT(heard, 3.5);
}

// Without a transcript the client speaks through speech-dispatcher and shows
// every text on a braille display. The braille server here takes BrlAPI's
// connection and never answers, so each opening waits until it is broken off.
TEST(RealClient, ASilentBrailleServerHoldsNeitherTheSpeechNorTheEnd) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X server";
  using namespace std::chrono_literals;
  // Start-up of the sanitised build on a busy machine.
  constexpr auto kStartCap = 120s;
  // SIGTERM to the process gone. The client's own end is far quicker (about
  // half a second here); the sanitizers' exit work on a loaded machine is
  // not the client's. An end that waits on the braille opening never comes.
  constexpr auto kExitCap = 15s;
  TempDir work;
  const auto app = work.path() / "app";
  game_client::testing::prepare_app_dir(kBin, app);
  work.write("app/config/game.conf", "[settings]\nfirst_start = False\nplay_logo_on_startup = False\n");
  tessal::testing::SsipStandIn daemon(work.path() / "speechd.sock", 1000,
                                      tessal::testing::SsipStandIn::After::silent);
  tessal::testing::SilentBrailleServer braille(tessal::testing::SilentBrailleServer::Kind::tcp, {});
  // No transcript: the client's own outputs.
  SpawnedClient client(app, {"SPEECHD_ADDRESS=" + daemon.address(), "BRLAPI_HOST=" + braille.host(),
                             "SDL_AUDIODRIVER=dummy", "SDL_VIDEODRIVER=", "DUSKWARD_SPEECH_LOG="});
  ASSERT_TRUE(client.started());
  const auto heard = [&](const std::string& text) {
    for (const auto& u : daemon.utterances())
      if (u == text) return true;
    return false;
  };
  const auto until = std::chrono::steady_clock::now() + kStartCap;
  while (!heard("Checking for updates...") && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(50ms);
  ASSERT_TRUE(heard("Checking for updates..."))
      << "the speech daemon heard " << daemon.utterances().size() << " texts\n"
      << read(app / "logs/debug.log");
  EXPECT_TRUE(heard("Loading sounds... This may take a while"));
  ASSERT_GT(braille.accepted(), 0) << "the braille opening never came";
  // SIGTERM while an opening waits on the silent server (one starts every
  // few seconds).
  for (int i = 0; i < 200 && braille.ended() >= braille.accepted(); ++i) std::this_thread::sleep_for(50ms);
  ASSERT_LT(braille.ended(), braille.accepted()) << "no braille opening was waiting";
  const auto term = std::chrono::steady_clock::now();
  client.terminate();
  const auto status = client.wait_for_exit(kExitCap);
  ASSERT_TRUE(status.has_value()) << "still running " << kExitCap.count() << " s after SIGTERM";
  const auto took = std::chrono::steady_clock::now() - term;
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_EQ(braille.ended(), braille.accepted()) << "the end left the braille connection open";
  std::cout << "[ figure ] SIGTERM to exit "
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
}

}  // namespace
}  // namespace real_client_test
