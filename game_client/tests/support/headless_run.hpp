// Running duskward-headless beside real processes: one run with options and
// extra environment, its evidence read back, and the offline server children
// of one application directory found among the machine's processes.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tessal/core/tests/support/temp_dir.hpp"

namespace headless_run {

inline const std::filesystem::path kBin = std::filesystem::path(TESSAL_BINARY_DIR) / "game_client";
inline const std::filesystem::path kServer = kBin / "offline-server/server";

// The file's bytes; empty when it cannot be read (a process's file under
// /proc vanishes with the process, even mid-read). Copied by the stream
// library itself: the recorded renders run to 8-20 MB, and byte by byte
// through a stream iterator (unoptimised in the sanitizer build) each read of
// one took one to two seconds of CPU, against a tenth of a second.
inline std::string read(const std::filesystem::path& path) {
  try {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return std::move(bytes).str();
  } catch (const std::exception&) {
    return {};
  }
}

inline std::vector<std::string> lines(const std::filesystem::path& path) {
  std::vector<std::string> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// A shell word.
inline std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// A repeat step's key list of `key` `times` times ("X,X,X").
inline std::string repeated_keys(const std::string& key, int times) {
  std::string keys;
  for (int i = 0; i < times; ++i) keys += (i == 0 ? "" : ",") + key;
  return keys;
}

// The command line of one run (a transcript left by an earlier run in `app`
// is the caller's to remove): `env` are "NAME=value" words put before it,
// the output goes to <name>.out in `work`.
inline std::string command(const tessal::testing::TempDir& work, const std::string& name,
                           const std::filesystem::path& app, const std::string& script,
                           const std::vector<std::string>& options, const std::vector<std::string>& env = {}) {
  const auto file = work.write(name + ".script", script);
  std::string line = "env";
  for (const auto& e : env) line += " " + quoted(e);
  line += " " + quoted((kBin / "duskward-headless").string()) + " " + quoted(file.string()) + " " + quoted(app.string());
  for (const auto& o : options) line += " " + quoted(o);
  return line + " > " + quoted((work.path() / (name + ".out")).string()) + " 2>&1";
}

// Runs to the end; the exit status (-1 when it did not exit). Each run gets
// a fresh transcript: the harness's speech waits read the whole file.
inline int run(const tessal::testing::TempDir& work, const std::string& name, const std::filesystem::path& app,
               const std::string& script, const std::vector<std::string>& options,
               const std::vector<std::string>& env = {}) {
  std::filesystem::remove(app / "speech.log");
  const int status = std::system(command(work, name, app, script, options, env).c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The processes whose argument vector holds `program` followed, somewhere,
// by "--offline": the offline servers started from one application directory.
inline std::vector<pid_t> offline_children(const std::filesystem::path& program) {
  std::vector<pid_t> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string args = read(entry.path() / "cmdline");
    for (char& c : args) {
      if (c == '\0') c = ' ';
    }
    if (args.rfind(program.string() + " ", 0) == 0 && args.find(" --offline ") != std::string::npos) {
      // A zombie still has its argument vector until it is reaped: only
      // processes that still run count.
      const std::string stat = read(entry.path() / "stat");
      const auto close = stat.rfind(')');
      if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') continue;
      found.push_back(static_cast<pid_t>(std::stol(name)));
    }
  }
  return found;
}

// A fresh application folder `work/app` for a player who has started the
// game before and plays no logo: a run starts at the main menu. The run
// picks its own transcript inside the folder.
inline std::filesystem::path returning_player_app(const tessal::testing::TempDir& work) {
  ::unsetenv("DUSKWARD_SPEECH_LOG");
  work.write("app/config/game.conf", "[settings]\nfirst_start = False\nplay_logo_on_startup = False\n");
  return work.path() / "app";
}

// The diagnostics of a failed run: its harness log, transcript and output.
inline std::string diagnostics(const tessal::testing::TempDir& work, const std::string& name,
                               const std::filesystem::path& app) {
  const std::string out = read(work.path() / (name + ".out"));
  return "--- harness.log\n" + read(app / "harness.log") + "--- speech.log\n" + read(app / "speech.log") +
         "--- output (end)\n" + out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
}

}  // namespace headless_run
