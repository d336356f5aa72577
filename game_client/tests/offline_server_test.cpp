// The local server child: its command line, one child at a time, its log,
// and ending it (politely, then by force). Its reaper beside the frames' own
// stop and start is in offline_server_threads_test.cpp.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "game_client/offline_server.hpp"
#include "game_client/paths.hpp"
#include "tessal/core/tests/support/temp_dir.hpp"
#include "tessal_core/src/support/log.hpp"
#include "tessal_core/tests/net/support/wait.hpp"

#include <spdlog/spdlog.h>

namespace game_client {
namespace {

using tessal::testing::TempDir;
using tessal_core::net::testing::wait_until;

const std::filesystem::path kServer = std::filesystem::path(TESSAL_BINARY_DIR) / "game_client/offline-server/server";

std::string read(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Waits (bounded) for the child's first line: it is a real process.
bool wait_for_text(const std::filesystem::path& path, const std::string& text) {
  for (int i = 0; i < 500; ++i) {
    if (read(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// Waits until `path` is a folder (a child makes its logs' folder once it
// holds its port, after it has said which).
bool wait_for_folder(const std::filesystem::path& path) {
  for (int i = 0; i < 500; ++i) {
    if (std::filesystem::is_directory(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

TEST(OfflineServerCommand, ArgumentsInOrderAndModesChecked) {
  TempDir dir;
  const auto program = dir.write("offline-server/server", "#!/bin/sh\n");
  OfflineServer server(program, dir.path() / "log");
  const auto cmd = server.command(4321, "hard", false);
  EXPECT_EQ(cmd.argv, (std::vector<std::string>{program.string(), "--offline", "--port", "4321", "--zombie-mode",
                                                 "hard"}));
  EXPECT_EQ(cmd.working_directory, program.parent_path());
  const auto debug = server.command(4321, "easy", true);
  ASSERT_EQ(debug.argv.size(), 7U);
  EXPECT_EQ(debug.argv.back(), "--performance-debug");
  for (const char* mode : {"Hard", "", "nightmare", "normal "}) {
    EXPECT_EQ(server.command(4321, mode).argv[5], "normal") << mode;
  }
}

TEST(OfflineServerCommand, MissingProgramStartsNothingAndSaysWhere) {
  TempDir dir;
  const auto program = dir.path() / "offline-server" / "server";
  OfflineServer server(program, dir.path() / "log");
  try {
    server.start();
    ADD_FAILURE() << "started";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Offline server is missing: " + program.string());
  }
  EXPECT_FALSE(server.is_running());
}

TEST(OfflineServerProcess, OneChildAtATimeWithItsOwnLog) {
  ASSERT_TRUE(std::filesystem::exists(kServer)) << kServer;
  TempDir dir;
  const auto log = dir.path() / "offline-server.log";
  OfflineServer server(kServer, log);
  EXPECT_FALSE(server.is_running());
  const int first_port = server.start();
  const pid_t first = *server.pid();
  EXPECT_TRUE(server.is_running());
  // The server names its port in its start-up record.
  ASSERT_TRUE(wait_for_text(log, "at port " + std::to_string(first_port) + " "));

  const int second_port = server.start("hard");
  // The second child starts on a later look, once the first has ended.
  ASSERT_TRUE(wait_until([&] {
    server.is_running();
    return server.pid().has_value();
  }));
  EXPECT_FALSE(alive(first));
  ASSERT_TRUE(wait_for_text(log, "at port " + std::to_string(second_port) + " "));
  const std::string text = read(log);
  EXPECT_EQ(text.find("at port " + std::to_string(first_port) + " "), std::string::npos);
  // The chosen zombie mode reaches the child's command line.
  std::ifstream cmdline("/proc/" + std::to_string(*server.pid()) + "/cmdline", std::ios::binary);
  const std::string args((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
  EXPECT_NE(args.find(std::string("--zombie-mode\0hard", 18)), std::string::npos);

  const pid_t second = *server.pid();
  server.stop();
  EXPECT_FALSE(server.is_running());
  EXPECT_FALSE(alive(second));
  EXPECT_NO_THROW(server.stop());
}

// The menus' stop gives a child its whole grace before SIGKILL.
TEST(OfflineServerProcess, AChildThatIgnoresTerminationIsKilledAfterTheGrace) {
  TempDir dir;
  const auto program = dir.write("offline-server/server",
                                 "#!/bin/sh\ntrap '' TERM\necho ready\nwhile true; do sleep 0.05; done\n");
  ::chmod(program.c_str(), 0755);
  // A real child needs real time to die; the grace itself is what is checked.
  tessal_core::Clock& clock = tessal_core::system_clock();
  OfflineServer server(program, dir.path() / "log", &clock);
  server.start();
  const pid_t child = *server.pid();
  ASSERT_TRUE(wait_for_text(dir.path() / "log", "ready"));
  const double before = clock.monotonic();
  server.stop_in_background();
  ASSERT_TRUE(wait_until([&] { return !server.reaping(); }));
  EXPECT_GE(clock.monotonic() - before, kStopGraceSeconds);
  EXPECT_FALSE(alive(child));
  EXPECT_FALSE(server.is_running());
}

TEST(OfflineServerProcess, AChildThatEndedByItselfIsJustForgotten) {
  TempDir dir;
  const auto program = dir.write("offline-server/server", "#!/bin/sh\nexit 0\n");
  ::chmod(program.c_str(), 0755);
  OfflineServer server(program, dir.path() / "log");
  server.start();
  for (int i = 0; i < 500 && server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(server.is_running());
  EXPECT_NO_THROW(server.stop());
}

// An installed copy (no development marker) whose program folder is
// read-only: the child writes under the player's data folder and runs.
TEST(OfflineServerProcess, AnInstalledCopysChildWritesUnderThePlayersDataFolder) {
  ASSERT_TRUE(std::filesystem::exists(kServer)) << kServer;
  TempDir dir;
  const auto program_dir = dir.path() / "install/offline-server";
  std::filesystem::create_directories(program_dir);
  std::error_code ec;
  std::filesystem::create_hard_link(kServer, program_dir / "server", ec);
  if (ec) std::filesystem::copy_file(kServer, program_dir / "server");
  ::chmod(program_dir.c_str(), 0555);
  ::chmod((dir.path() / "install").c_str(), 0555);
  const std::string old_xdg = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
  ::setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
  paths::configure(dir.path() / "install");
  ASSERT_EQ(paths::mode(), paths::Mode::installed);
  const auto log = dir.path() / "offline-server.log";
  {
    OfflineServer server(program_dir / "server", log);
    const int port = server.start();
    EXPECT_TRUE(wait_for_text(log, "at port " + std::to_string(port) + " ")) << read(log);
    EXPECT_TRUE(server.is_running()) << read(log);
    EXPECT_TRUE(wait_for_folder(dir.path() / "data/Duskward/offline-server/logs"));
    server.stop();
  }
  ::chmod(program_dir.c_str(), 0755);
  ::chmod((dir.path() / "install").c_str(), 0755);
  EXPECT_FALSE(std::filesystem::exists(program_dir / "logs"));
  if (old_xdg.empty()) ::unsetenv("XDG_DATA_HOME"); else ::setenv("XDG_DATA_HOME", old_xdg.c_str(), 1);
  paths::configure(paths::executable_dir());
}

// What the client has open stays with the client: the child holds its
// standard streams and its own files only.
TEST(OfflineServerProcess, TheChildInheritsOnlyItsStandardStreams) {
  ASSERT_TRUE(std::filesystem::exists(kServer)) << kServer;
  TempDir dir;
  const auto mine = dir.write("the-clients-own-file", "x");
  const int leaked = ::open(mine.c_str(), O_RDONLY);  // not close-on-exec, on purpose
  ASSERT_GE(leaked, 0);
  const auto log = dir.path() / "offline-server.log";
  OfflineServer server(kServer, log);
  const int port = server.start();
  ASSERT_TRUE(wait_for_text(log, "at port " + std::to_string(port) + " ")) << read(log);
  std::vector<std::string> inherited;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(*server.pid()) + "/fd")) {
    std::error_code ec;
    const auto target = std::filesystem::read_symlink(fd.path(), ec).string();
    if (target == mine.string()) inherited.push_back(fd.path().filename().string() + " -> " + target);
  }
  server.stop();
  ::close(leaked);
  EXPECT_TRUE(inherited.empty()) << "the child holds the client's " << inherited.front();
}

// The child ends with its parent, also with one that died before the child
// could ask to follow it.
TEST(OfflineServerProcess, TheChildEndsWithItsParent) {
  ASSERT_TRUE(std::filesystem::exists(kServer)) << kServer;
  TempDir dir;
  const auto pid_file = dir.path() / "child.pid";
  const int port = OfflineServer::available_port();
  // A parent shell that names itself, starts the server and waits.
  const std::string parent_script = "DUSKWARD_SERVER_PARENT_PID=$$ '" + kServer.string() + "' --offline --port " +
                                    std::to_string(port) + " > '" + (dir.path() / "log").string() + "' 2>&1 & echo $! > '" +
                                    pid_file.string() + "'; wait";
  const pid_t shell = ::fork();
  if (shell == 0) {
    ::execl("/bin/sh", "sh", "-c", parent_script.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(shell, 0);
  ASSERT_TRUE(wait_for_text(dir.path() / "log", "at port " + std::to_string(port) + " ")) << read(dir.path() / "log");
  const pid_t child = static_cast<pid_t>(std::stol(read(pid_file)));
  ::kill(shell, SIGKILL);
  int status = 0;
  ::waitpid(shell, &status, 0);
  bool ended = false;
  for (int i = 0; i < 500 && !ended; ++i) {
    // The child is reparented, and reaped by whoever adopts it.
    const std::string stat = read("/proc/" + std::to_string(child) + "/stat");
    ended = stat.empty() || stat.find(") Z") != std::string::npos;
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(ended) << "the server outlived its parent by 5 s";
  if (!ended) ::kill(child, SIGKILL);

  // A parent that is already gone: the server does not start.
  const std::string late = "DUSKWARD_SERVER_PARENT_PID=" + std::to_string(shell) + " '" + kServer.string() +
                           "' --offline --port " + std::to_string(port) + " > /dev/null 2>&1";
  EXPECT_NE(std::system(late.c_str()), 0);
}

}  // namespace
}  // namespace game_client
