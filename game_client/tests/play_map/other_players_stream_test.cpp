// Another player as the map hears it, from a real match: a dedicated
// `server` on loopback (web API off) and two `probe` sessions, "ana" and
// "bo", play the start of a match; bo walks, fires and leaves. Every message
// ana's session received is then handed, in order, to the client's own
// session dispatcher (`Client::network`), whose topics reach a VelvetReel
// built as the client builds it after the match start. The stream is
// recorded live and replayed on the map's fake clock: the map's frame and
// its sound layer stay deterministic while the server's side is real.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>

#include "game_client/client.hpp"
#include "game_client/data/vrl.hpp"
#include "game_client/tests/map/support/map_fixture.hpp"
#include "game_server/tests/support/probe_script.hpp"
#include "tessal/utils/wire.hpp"

namespace game_client::testing {
namespace {

namespace fs = std::filesystem;
namespace gs = game_server::testing;

// Longest the server may take to start or stop under a loaded sanitizer build.
constexpr double kProcessWait = 30.0;
// Longest the scripted start of the match may take.
constexpr double kMatchWait = 120.0;
// Where the dedicated server puts a match's players.
constexpr double kSpawnX = 1.0;
constexpr double kSpawnZ = 1.0;
// bo's walk: one unit a step, northwards from the spawn.
constexpr int kSteps = 3;
// Two places closer than this (map units) are the same place.
constexpr double kSamePlace = 0.01;

// Every sound the client ships, so the scene plays what it asks for.
void load_every_sound(sound::GameSoundManager& manager) {
  std::ifstream table(fs::path(TESSAL_SOURCE_DIR) / "build/assets/sounds/table.tsv");
  const std::uint8_t byte = 0;
  for (std::string line; std::getline(table, line);) {
    if (line.empty() || line[0] == '#') continue;
    manager.load_sound_from_memory(line.substr(0, line.find('\t')), std::span(&byte, 1));
  }
}

// A text member of a message, or "" (absent, or of another type).
std::string text_of(const Json& m, const char* key) {
  const auto it = m.find(key);
  return it != m.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The messages session `who` received, in order, from the probe's output.
std::vector<Json> received(const std::string& out, const std::string& who) {
  std::vector<Json> messages;
  const std::regex line("^" + who + " ch[0-9]+ (\\{.*\\})$");
  std::istringstream in(out);
  for (std::string text; std::getline(in, text);) {
    std::smatch m;
    if (!std::regex_match(text, m, line)) continue;
    Json message = tessal::utils::wire::parse(m[1].str());
    // The transport's own heartbeat answers are no game message.
    if (text_of(message, "action").rfind("__", 0) == 0) continue;
    messages.push_back(std::move(message));
  }
  return messages;
}

std::vector<std::string> match_start_script() {
  using gs::login;
  using gs::send;
  std::vector<std::string> s{
      "timeout 30",
      "session a",
      "session b",
      login("a", "ana"),
      "expect a logged",
      login("b", "bo"),
      "expect b logged",
      send("a", Json{{"action", "safezone.join_safe_zone"}}),
      send("b", Json{{"action", "safezone.join_safe_zone"}}),
      R"(expect a create_object {"object": "player", "name": "bo"})",
      send("a", Json{{"action", "maps.create_map"}}),
      R"(expect a player_connected {"name": "ana", "definition_id": "vrl"})",
      send("b", Json{{"action", "safezone.connect_to_map"}, {"id", 2}}),
      "expect b map_connected",
      send("a", Json{{"action", "safezone.start_game"}}),
      "expect_manifest a",
      R"(expect a start_game {"definition_id": "vrl"})",
      R"(expect b start_game {"definition_id": "vrl"})",
      // The players are placed 2 s after the start.
      R"(expect a create_object {"object": "player", "name": "bo"})",
      R"(expect b create_object {"object": "player", "name": "ana"})",
  };
  gs::walk(s, "b", kSpawnX, kSpawnZ, kSpawnX, kSpawnZ + kSteps);
  const std::vector<std::string> rest{
      send("b", Json{{"action", "maps.fire_weapon"}, {"weapon", "m1911"}}),
      R"(expect a shoot {"player": "bo", "weapon": "m1911"})",
      // bo leaves the game as the client does: its goodbye.
      send("b", Json{{"action", "disconnect"}}),
      R"(expect a remove_player {"player": "bo"})",
      "wait 0.5",
  };
  s.insert(s.end(), rest.begin(), rest.end());
  return s;
}

class OtherPlayersStreamTest : public MapTest {
 protected:
  void SetUp() override {
    MapTest::SetUp();
    load_every_sound(*manager);
  }
  void TearDown() override {
    game_map.reset();
    client::close();
    MapTest::TearDown();
  }
  // The voices started since `from`, whose name matches `pattern`.
  std::vector<Voice> started_since(std::size_t from, const std::string& pattern) {
    const auto all = voices();
    std::vector<Voice> out;
    const std::regex re(pattern);
    for (std::size_t i = from; i < all.size(); ++i) {
      if (std::regex_match(all[i].name, re)) out.push_back(all[i]);
    }
    return out;
  }
};

TEST_F(OtherPlayersStreamTest, ASecondPlayersArrivalStepsShotAndLeavingFromARealMatch) {
  if (!fs::exists(gs::kServerExe) || !fs::exists(gs::kProbeExe)) GTEST_SKIP() << "no server or probe program";
  gs::ServerDir dir("other-players");
  const auto port = gs::free_udp_port();
  dir.write("config.json", tessal::utils::wire::dump(Json{{"port", port},
                                                          {"bind_address", "127.0.0.1"},
                                                          {"debug", true},
                                                          {"api_off", true},
                                                          {"api_token", ""},
                                                          {"performance_debug", false}}));
  gs::Process server(dir.exe(), {}, dir.path(), "server");
  const auto run = gs::run_probe(dir, port, match_start_script(), "match", kMatchWait);
  ASSERT_EQ(run.status, std::optional<int>(0)) << run.out;
  const auto stream = received(run.out, "a");

  // The client's session, as the game has it (its topics on this map's bus).
  client::SessionOptions options;
  options.clock = &clock;
  options.bus = &bus;
  options.heartbeat_thread = false;
  options.loading = [] { return false; };
  options.speak = [](const std::string&) {};
  client::init_client("127.0.0.1", port, options);
  auto session = client::current();
  ASSERT_TRUE(session);

  // Up to the match start the lobby has the session; the scene is built
  // after it, from the manifest the session keeps.
  game_map.reset();
  std::size_t at = 0;
  for (; at < stream.size(); ++at) {
    session->network(stream[at]);
    if (text_of(stream[at], "action") == "start_game") break;
  }
  ASSERT_LT(at, stream.size()) << "no start_game in the stream";
  ASSERT_FALSE(session->map_manifests().empty()) << "the manifest did not arrive";
  game_map = build<data::VelvetReel>();
  game_map->own_name_source = [] { return std::string("ana"); };
  frame();

  int connects = 0;
  std::vector<std::pair<double, double>> steps_at;  // bo's place at each of its steps
  bool removed = false;
  bool disconnect_action = false;
  for (++at; at < stream.size(); ++at) {
    const Json& m = stream[at];
    const std::string action = text_of(m, "action");
    const std::size_t before = voices().size();
    session->network(m);
    frame();
    const bool about_bo = text_of(m, "name") == "bo" || text_of(m, "player") == "bo";
    if (action == "disconnect") disconnect_action = true;
    if (!about_bo) continue;
    SCOPED_TRACE(tessal::utils::wire::dump(m));
    if (action == "create_object") {
      // A player who joins: the cue, and bo stands at the spawn.
      connects += static_cast<int>(started_since(before, "connect").size());
      auto bo = game_map->get_object("bo");
      ASSERT_TRUE(bo);
      EXPECT_NEAR(bo->position.x, kSpawnX, kSamePlace);
      EXPECT_NEAR(bo->position.z, kSpawnZ, kSamePlace);
    } else if (action == "move_object") {
      auto bo = game_map->get_object("bo");
      ASSERT_TRUE(bo);
      const auto heard = started_since(before, ".*step.*");
      if (text_of(m, "function") == "step") {
        // One footstep, placed where bo now stands.
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_TRUE(heard[0].is_3d);
        EXPECT_NEAR(heard[0].x, bo->position.x, kSamePlace);
        EXPECT_NEAR(heard[0].z, bo->position.z, kSamePlace);
        steps_at.emplace_back(bo->position.x, bo->position.z);
      }
    } else if (action == "shoot") {
      // The shot at the shooter's place.
      auto bo = game_map->get_object("bo");
      ASSERT_TRUE(bo);
      const auto shots = started_since(before, "m1911_shot[0-4]");
      ASSERT_EQ(shots.size(), 1u);
      EXPECT_TRUE(shots[0].is_3d);
      EXPECT_NEAR(shots[0].x, kSpawnX, kSamePlace);
      EXPECT_NEAR(shots[0].z, kSpawnZ + kSteps, kSamePlace);
    } else if (action == "remove_player") {
      removed = true;
      EXPECT_FALSE(game_map->get_object("bo")) << "bo is gone from the map";
    }
  }
  EXPECT_EQ(connects, 1) << "one cue for the one other player; none for ana herself";
  // Each unit walked was heard where it was taken. (The probe sends its
  // last step once more in case the server dropped it; taken twice, it is
  // heard twice at the same place.)
  steps_at.erase(std::unique(steps_at.begin(), steps_at.end(),
                             [](const auto& a, const auto& b) {
                               return std::hypot(a.first - b.first, a.second - b.second) < kSamePlace;
                             }),
                 steps_at.end());
  ASSERT_EQ(steps_at.size(), static_cast<std::size_t>(kSteps));
  for (int i = 0; i < kSteps; ++i) {
    EXPECT_NEAR(steps_at[i].first, kSpawnX, kSamePlace);
    EXPECT_NEAR(steps_at[i].second, kSpawnZ + i + 1, kSamePlace);
  }
  EXPECT_TRUE(removed);
  // The server tells a match of a player who left with "remove_player"
  // (the map despawns it without a cue); the "disconnect" action, whose
  // cue the map plays, is not what this server sends for a leaving player.
  EXPECT_FALSE(disconnect_action);
  EXPECT_TRUE(game_map->local()) << "ana is still there";

  server.signal(SIGINT);
  server.wait(kProcessWait);
}

}  // namespace
}  // namespace game_client::testing
