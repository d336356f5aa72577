// Sequences of lobby and match actions from three signed-in sessions on one
// server (fake clock, seeded generator): each input line is one message
// from one session. Nothing may crash or hang, no JSON library error may
// escape a handler (a handler decides each malformed field itself), and
// after every message the invariants hold: points never below zero,
// ammunition within its bounds, positions finite on the ground (y 0), and
// every session in the one member list its map id names.
//
// Each input leaves the server as it found it: its matches ended and what
// the network loop does next done (transport notices, web completions).
// libFuzzer scans the whole heap for leaks after every input that allocated
// more than it freed; when each match of an input outlived it, that scan
// took most of the run (17 inputs a second against 250), until libFuzzer
// gave the check up after a thousand. The matches' delayed effects go to a
// timer service of the input's own that never runs: the process's would
// start a match's loop two real seconds later, beside later inputs.
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "game_server/channel.hpp"
#include "game_server/config.hpp"
#include "game_server/contents/catalogue.hpp"
#include "game_server/game_components/map.hpp"
#include "game_server/game_components/players.hpp"
#include "game_server/game_components/weapons.hpp"
#include "game_server/server.hpp"
#include "game_server/utilities/delayed_calls.hpp"
#include "tessal/utils/wire.hpp"
#include "tessal_core/src/support/clock.hpp"
#include "tessal_core/src/support/log.hpp"
#include "tessal_core/src/support/rng.hpp"

namespace {

using game_server::ChannelPtr;
using game_server::MapId;
using tessal::utils::Json;

// Sessions per input, and most messages read from one input.
constexpr std::size_t kSessions = 3;
constexpr std::size_t kMaxMessages = 64;

struct World {
  tessal_core::FakeClock clock;
  tessal_core::SeededRng rng{7};
  // Never run: the start's later part and other delayed effects belong to
  // the input's matches, which end with the input.
  game_server::utilities::DelayedCalls delayed{clock};
  std::unique_ptr<game_server::Server> server;
  World() {
    tessal_core::log::set_sinks({std::make_shared<spdlog::sinks::null_sink_mt>()});
    game_server::config::install_for_tests(
        Json{{"debug", false}, {"api_off", true}, {"performance_debug", false}});
    game_server::Server::Options o;
    o.host = "127.0.0.1";
    o.port = 0;
    o.inactivity_timeout = std::nullopt;
    o.with_native_maps = false;
    o.clock = &clock;
    o.rng = &rng;
    o.delayed_calls = &delayed;
    server = std::make_unique<game_server::Server>(o);
  }
};

World& world() {
  static World* w = new World();  // lives for the whole run
  return *w;
}

[[noreturn]] void broken(const char* what) {
  std::fputs(what, stderr);
  std::fputc('\n', stderr);
  std::abort();
}

void check_record(const game_server::game_components::Player& p) {
  if (p.points < 0) broken("points below zero");
  if (!std::isfinite(p.position.x) || !std::isfinite(p.position.z) || p.position.y != 0.0)
    broken("a position off the ground");
  for (const auto& [weapon, state] : p.weapon_states) {
    const Json& profile = game_server::game_components::weapon_info()[weapon];
    if (state.magazine < 0 || state.reserve < 0 ||
        state.magazine > game_server::game_components::profile_int(profile, "magazine", 0) ||
        state.reserve > game_server::game_components::profile_int(profile, "reserve", 0))
      broken("ammunition out of bounds");
  }
}

void check_invariants(game_server::Server& s, const std::vector<ChannelPtr>& sessions) {
  const auto maps = s.maps();
  for (const auto& channel : sessions) {
    if (channel->player) check_record(*channel->player);
    const auto id = channel->map_id();
    std::size_t lists = 0;
    bool in_own = false;
    for (const auto& map : maps) {
      auto lock = map->lock();
      const auto n = std::count_if(map->players.begin(), map->players.end(),
                                   [&](const auto& p) { return p.get() == channel.get(); });
      if (n > 1) broken("twice in one member list");
      if (n == 1) {
        ++lists;
        in_own = in_own || (id && map->id == *id);
      }
    }
    if (lists > 1) broken("in two member lists");
    if (lists == 1 && !in_own) broken("in a list its map id does not name");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& w = world();
  auto& s = *w.server;
  std::vector<ChannelPtr> sessions;
  for (std::size_t i = 0; i < kSessions; ++i) {
    auto channel = std::make_shared<game_server::Channel>(s, "127.0.0.1:" + std::to_string(10 + i));
    s.connected(channel);
    channel->set_nickname("p" + std::to_string(i));
    channel->set_chat_channel("english");
    sessions.push_back(channel);
  }
  // Half of the inputs start in a running match of p0 (host) and p1, p2 in
  // the lobby, so the match handlers are reached without a long prefix.
  if (size > 0 && (data[0] & 1) != 0) {
    for (auto& channel : sessions) game_server::contents::find_action("safezone.join_safe_zone")(*channel, Json::object());
    game_server::contents::find_action("maps.create_map")(*sessions[0], Json::object());
    if (const auto id = sessions[0]->map_id(); id && std::holds_alternative<std::int64_t>(*id)) {
      game_server::contents::find_action("safezone.connect_to_map")(
          *sessions[1], Json{{"id", std::get<std::int64_t>(*id)}});
    }
    game_server::contents::find_action("safezone.start_game")(*sessions[0], Json::object());
    check_invariants(s, sessions);
  }
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t handled = 0;
  while (!input.empty() && handled < kMaxMessages) {
    const auto end = input.find('\n');
    std::string_view line = input.substr(0, end);
    input = end == std::string_view::npos ? std::string_view{} : input.substr(end + 1);
    if (line.size() < 2) continue;
    ++handled;
    auto& channel = sessions[static_cast<unsigned char>(line[0]) % kSessions];
    // The second byte moves the clock: up to 2.55 s between messages.
    w.clock.advance(static_cast<unsigned char>(line[1]) / 100.0);
    Json message;
    try {
      message = tessal::utils::wire::parse(std::string(line.substr(2)));
    } catch (const std::exception&) {
      continue;
    }
    if (!message.is_object()) continue;
    const auto action = message.find("action");
    if (action == message.end() || !action->is_string()) continue;
    const auto handler = game_server::contents::find_action(action->get<std::string>());
    if (!handler || action->get<std::string>().rfind("account.", 0) == 0) continue;
    try {
      handler(*channel, message);
    } catch (const Json::exception& e) {
      broken(e.what());
    } catch (const std::exception&) {
      // A handler may refuse a broken request by failing: the session ends.
      channel->leave_map();
    }
    check_invariants(s, sessions);
  }
  for (auto& channel : sessions) {
    channel->leave_map();
    s.disconnected(*channel);
  }
  for (const auto& map : s.maps()) {
    if (map != s.lobby()) s.end_match(map);
  }
  s.update();
  return 0;
}
