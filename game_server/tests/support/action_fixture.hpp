// A real server on the fake clock with signed-in clients, and a real Velvet
// Reel match that they create and start through the lobby handlers. Tests
// call the handlers directly on the server's channels (the test thread is
// the network thread) and read what the clients received over loopback.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "game_server/contents/catalogue.hpp"
#include "game_server/contents/maps.hpp"
#include "game_server/contents/safezone.hpp"
#include "game_server/game_components/players.hpp"
#include "harness.hpp"

namespace game_server::testing {

using game_components::Player;
using game_components::Zombie;
using tessal::maps::Position;

struct Seat {
  Client* client = nullptr;
  ChannelPtr channel;
  std::shared_ptr<Player> record() const { return channel->player; }
};

class ActionFixture : public ::testing::Test {
 protected:
  ActionFixture() : h(default_settings(), &clock) {}

  // A signed-in client in the lobby, with its lobby record.
  Seat sign_in(const std::string& nickname) {
    Seat s;
    s.client = &h.client();
    s.channel = h.login(*s.client, nickname);
    EXPECT_TRUE(s.channel);
    contents::safezone::join_safe_zone(*s.channel, Json::object());
    return s;
  }

  // Host creates a match, the others join, the host starts it.
  MapPtr running_match(std::vector<Seat*> seats) {
    contents::maps::create_map(*seats[0]->channel, Json::object());
    const auto id = seats[0]->channel->map_id();
    auto map = h.server->find_map(*id);
    for (std::size_t i = 1; i < seats.size(); ++i)
      contents::safezone::connect_to_map(*seats[i]->channel, Json{{"id", Json(std::get<std::int64_t>(*id))}});
    contents::safezone::start_game(*seats[0]->channel, Json::object());
    // The start's delayed part at once; then the enemy loop is stopped, since
    // its pacing would move the fake clock under the test.
    h.server->do_last_part(*id);
    map->stop_enemy_loop();
    auto lock = map->lock();
    map->running = true;
    return map;
  }

  // Puts a record where the test needs it (as an accepted step would).
  static void place(const MapPtr& map, const Seat& s, Position at) {
    auto lock = map->lock();
    map->update_entity_position(s.record(), at);
  }

  std::shared_ptr<Zombie> zombie(const MapPtr& map, const std::string& name, Position at, int health = 60) {
    auto z = std::make_shared<Zombie>(health, Zombie::kDefaultVel, map->id, map.get());
    z->name = name;
    z->position = at;
    auto lock = map->lock();
    map->add_entity(z);
    return z;
  }

  void act(const Seat& s, const std::string& action, Json data = Json::object()) {
    data["action"] = action;
    const auto handler = contents::find_action(action);
    ASSERT_NE(handler, nullptr) << action;
    handler(*s.channel, data);
  }

  // Everything sent on the reliable channel before now has arrived once the
  // answer to a player-list query, sent after it, arrives.
  void settle(const Seat& s) {
    const auto before = s.client->of("player_list").size();
    act(s, "maps.ask_player_list");
    h.drive_until([&] { return s.client->of("player_list").size() > before; });
  }

  std::size_t count(const Seat& s, const std::string& action) {
    settle(s);
    return s.client->of(action).size();
  }

  tessal_core::FakeClock clock;
  Harness h;
};

}  // namespace game_server::testing
