// End to end: a real Server on a loopback port, two probe sessions placed in
// a Velvet Reel match, and the match's manifest transfer sent to the match
// reliably. Each probe session reassembles it under the client's limits and
// prints the byte count and SHA-256, which must be those of this test's own
// encoding; a transfer with one altered chunk is reported.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game_server/channel.hpp"
#include "game_server/config.hpp"
#include "game_server/maps/manifest_transfer.hpp"
#include "game_server/maps/vrl.hpp"
#include "game_server/server.hpp"
#include "tessal_core/src/net/native_server.hpp"
#include "tessal_core/src/support/clock.hpp"
#include "tessal_core/src/support/rng.hpp"

extern char** environ;

namespace game_server::maps {
namespace {

namespace fs = std::filesystem;

constexpr double kWait = 30.0;  // longest wait for loopback deliveries and the probe

const std::string kProbe = std::string(TESSAL_BINARY_DIR) + "/game_server/tools/probe/probe";

std::string read_all(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ManifestProbe, ProbesCheckTheTransferOfARealMatch) {
  const fs::path dir = fs::temp_directory_path() / ("i19_probe_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  config::install_for_tests(
      Json{{"debug", true}, {"api_off", true}, {"performance_debug", false}, {"api_token", ""}});

  Server::Options options;
  options.host = "127.0.0.1";
  options.port = 0;
  options.inactivity_timeout = std::nullopt;
  auto server = std::make_unique<Server>(options);
  auto& clock = tessal_core::system_clock();
  double until = clock.monotonic() + kWait;
  while (server->native_server().bound_port() == 0 && clock.monotonic() < until) clock.sleep_for(0.002);
  const std::uint16_t port = server->native_server().bound_port();
  ASSERT_NE(port, 0);

  // Two sessions make themselves known, then wait for two transfers each.
  std::ofstream(dir / "probe.script") << "session a\n"
                                         "session b\n"
                                         "send a {\"action\": \"hello\"}\n"
                                         "send b {\"action\": \"hello\"}\n"
                                         "timeout 25\n"
                                         "expect a map_manifest_transfer_complete\n"
                                         "expect b map_manifest_transfer_complete\n"
                                         "expect a map_manifest_transfer_complete\n"
                                         "expect b map_manifest_transfer_complete\n"
                                         "wait 0.2\n";
  const std::string out_path = (dir / "probe.out").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const std::string port_text = std::to_string(port);
  const std::string script = (dir / "probe.script").string();
  std::vector<char*> argv{const_cast<char*>(kProbe.c_str()), const_cast<char*>("--port"),
                          const_cast<char*>(port_text.c_str()), const_cast<char*>(script.c_str()), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, kProbe.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);

  // The server's loop runs on this thread, between the test's own steps.
  until = clock.monotonic() + kWait;
  while (server->players().size() < 2 && clock.monotonic() < until) {
    server->update();
    clock.sleep_for(0.005);
  }
  ASSERT_EQ(server->players().size(), 2u);

  // The test places both sessions in a match and sends its transfer, then a
  // second transfer with one chunk altered.
  auto match = std::make_shared<VelvetReel>();
  match->id = server->next_public_id();
  server->add_map(match);
  for (const auto& channel : server->players()) {
    channel->set_map_id(match->id);
    match->players.push_back(channel);
  }
  const Json manifest = match->public_manifest();
  const std::string document = encode_manifest(manifest);
  tessal_core::SeededRng rng(19);
  const auto packets = map_manifest_transfer_packets(map_id_json(match->id), manifest, rng);
  for (const Json& p : packets) server->send_to_map(p, match->id, 0, true);
  auto tampered = map_manifest_transfer_packets(map_id_json(match->id), manifest, rng);
  std::string data = tampered[2]["data"].get<std::string>();
  data[0] = data[0] == 'A' ? 'B' : 'A';
  tampered[2]["data"] = data;
  for (const Json& p : tampered) server->send_to_map(p, match->id, 0, true);

  int status = -1;
  until = clock.monotonic() + kWait;
  while (clock.monotonic() < until) {
    server->update();
    if (waitpid(pid, &status, WNOHANG) == pid) break;
    clock.sleep_for(0.005);
  }
  if (status == -1) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  const std::string out = read_all(out_path);
  server->stop_background();
  server.reset();
  config::install_for_tests(Json::object());
  fs::remove_all(dir);

  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
  ASSERT_GT(packets.size(), 3u);  // the manifest takes several chunks
  for (const char* session : {"a", "b"}) {
    const std::string ok = std::string(session) + " manifest vrl " + std::to_string(document.size()) +
                           " bytes sha256 " + sha256_hex(document) + "\n";
    EXPECT_NE(out.find(ok), std::string::npos) << ok << out;
    const std::string bad = std::string(session) + " manifest error: transfer " +
                            tampered[0]["transfer_id"].get<std::string>() +
                            " does not match its SHA-256 digest\n";
    EXPECT_NE(out.find(bad), std::string::npos) << bad << out;
  }
}

}  // namespace
}  // namespace game_server::maps
