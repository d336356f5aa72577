// A real Server on a loopback port, driven by the test's own thread, and
// clients that talk to it over the real transport. Waits are bounded and end
// as soon as what the test waits for has arrived.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game_server/channel.hpp"
#include "game_server/config.hpp"
#include "game_server/game_components/map.hpp"
#include "game_server/server.hpp"
#include "game_server/utilities/delayed_calls.hpp"
#include "tessal/utils/wire.hpp"
#include "tessal_core/src/net/native_client.hpp"
#include "tessal_core/src/net/native_server.hpp"
#include "tessal_core/src/support/clock.hpp"

namespace game_server::testing {

using tessal::utils::Json;

// Longest a test waits for a delivery on loopback.
inline constexpr double kDeliveryWait = 5.0;

inline Json default_settings() {
  return Json{{"debug", true}, {"api_off", true}, {"performance_debug", false}, {"api_token", ""}};
}

struct Client {
  explicit Client(std::uint16_t port) { native.connect("127.0.0.1", port); }
  void send(const Json& m) { native.send(tessal::utils::wire::dump(m), 0, true); }
  void raw(const std::string& text) { native.send(text, 0, true); }
  void poll() {
    for (auto& e : native.poll_events()) {
      Json m;
      try {
        m = tessal::utils::wire::parse(e.data);
      } catch (const std::exception&) {
      }
      received.push_back(std::move(m));
      channels.push_back(e.channel);
    }
  }
  std::vector<Json> of(const std::string& action) const {
    std::vector<Json> out;
    for (const auto& m : received)
      if (m.is_object() && m.value("action", Json()) == action) out.push_back(m);
    return out;
  }
  tessal_core::net::NativeClient native;
  std::vector<Json> received;
  std::vector<std::uint8_t> channels;
};

class Harness {
 public:
  // `delayed`: the matches' timer service (tests pump it on their clock).
  explicit Harness(Json settings = default_settings(), tessal_core::Clock* server_clock = nullptr,
                   utilities::DelayedCalls* delayed = nullptr) {
    config::install_for_tests(std::move(settings));
    Server::Options o;
    o.clock = server_clock;
    // The game may stand still on a test's clock; the transport may not: a
    // datagram the client could not take yet is resent only as time passes.
    o.transport_clock = &tessal_core::system_clock();
    o.host = "127.0.0.1";
    o.port = 0;
    o.inactivity_timeout = std::nullopt;
    o.with_native_maps = false;
    o.delayed_calls = delayed;
    server = std::make_unique<Server>(o);
    auto& clock = tessal_core::system_clock();
    const double until = clock.monotonic() + kDeliveryWait;
    while (server->native_server().bound_port() == 0 && clock.monotonic() < until) clock.sleep_for(0.002);
    port = server->native_server().bound_port();
  }
  ~Harness() {
    clients.clear();
    server->stop_background();
    server.reset();
    config::install_for_tests(std::nullopt);
  }

  Client& client() {
    clients.push_back(std::make_unique<Client>(port));
    return *clients.back();
  }

  // Runs the server loop and polls every client until `done` or the wait ends.
  bool drive_until(const std::function<bool()>& done, double wait = kDeliveryWait) {
    auto& clock = tessal_core::system_clock();
    const double until = clock.monotonic() + wait;
    for (;;) {
      server->update();
      for (auto& c : clients) c->poll();
      if (done()) return true;
      if (clock.monotonic() >= until) return false;
      clock.sleep_for(0.001);
    }
  }
  // Runs the loop for a while (to show that nothing arrives).
  void drive_for(double seconds) {
    drive_until([] { return false; }, seconds);
  }

  // Connects a client and logs it in with `nickname`; returns its channel.
  ChannelPtr login(Client& c, const std::string& nickname, const std::string& language = "english") {
    c.send(Json{{"action", "account.login"},
                {"nickname", nickname},
                {"token", ""},
                {"version", "2026.9.25"},
                {"uuid", "offline-player"},
                {"serial_number", "offline-player"},
                {"channel", language}});
    const auto before = c.of("logged").size();
    drive_until([&] { return c.of("logged").size() > before; });
    for (const auto& ch : server->players())
      if (ch->nickname() == nickname) return ch;
    return nullptr;
  }

  // Places a channel in a map as the lobby and match code will.
  static void place(const ChannelPtr& channel, const MapPtr& map) {
    auto lock = map->lock();
    map->players.push_back(channel);
    channel->set_map_id(map->id);
  }

  MapPtr add_match(bool running) {
    game_components::MapServices services{&server->topic_bus(), &server->game_clock(), false};
    auto map = std::make_shared<game_components::Map>(game_components::Map::kDefaultWidth,
                                                      game_components::Map::kDefaultHeight, services);
    map->id = server->next_public_id();
    map->running = running;
    server->add_map(map);
    return map;
  }

  std::unique_ptr<Server> server;
  std::uint16_t port = 0;
  std::vector<std::unique_ptr<Client>> clients;
};

}  // namespace game_server::testing
