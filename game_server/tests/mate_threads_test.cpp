// Companion bots under threads: the match's real enemy loop ticks the bot
// while the network thread adds and removes bots with the command and the
// bot's disconnect, another thread moves, downs and revives the humans, and
// the humans finally leave, ending the match while its loop still runs.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "game_server/contents/commands_support.hpp"
#include "game_server/game_components/bot_channel.hpp"
#include "support/action_fixture.hpp"

namespace game_server {
namespace {

using testing::ActionFixture;

class MateThreads : public ActionFixture {};

// Between two moves of the humans: still thousands of moves a second, each
// meeting the loop at another point of its tick.
constexpr auto kPeoplePause = std::chrono::microseconds(200);

TEST_F(MateThreads, BotTicksAgainstTheCommandLeavesAndTheMatchEnd) {
  auto ana = sign_in("ana");
  auto bo = sign_in("bo");
  auto map = running_match({&ana, &bo});
  game_components::Map::start_enemy_loop(map);

  std::atomic<bool> stop{false};
  std::atomic<int> bots_added{0};
  std::thread people([&] {
    double x = 5.0;
    while (!stop) {
      auto lock = map->lock();
      x = x > 15.0 ? 5.0 : x + 0.5;
      map->update_entity_position(ana.record(), {x, 0.0, 10.0});
      auto record = bo.record();
      if (record->is_alive) {
        map->down_player(*bo.channel);
      } else {
        record->revive(true);
      }
      lock.unlock();
      // The map's mutex is not fair: retaken at once, it starved the enemy
      // loop, whose 600 ticks then took over a minute with this thread and
      // the waiting one below each keeping a core busy.
      std::this_thread::sleep_for(kPeoplePause);
    }
  });
  // The network thread: a bot in, some ticks, the bot out, again.
  for (int round = 0; round < 20; ++round) {
    contents::commands::cmd_addmate(*ana.channel,
                                    Json{{"action", "command"}, {"command", "addmate"}, {"values", {"60"}}});
    std::shared_ptr<game_components::BotChannel> bot;
    {
      auto lock = map->lock();
      for (const auto& p : map->players)
        if (auto b = std::dynamic_pointer_cast<game_components::BotChannel>(p)) bot = b;
    }
    ASSERT_TRUE(bot);
    ++bots_added;
    const auto ticks = map->ticks_run();
    while (map->ticks_run() < ticks + 30 && map->enemy_loop_running()) std::this_thread::sleep_for(kPeoplePause);
    bot->disconnect();
  }
  contents::commands::cmd_addmate(*ana.channel, Json{{"action", "command"}, {"command", "addmate"}, {"values", {"60"}}});
  stop = true;
  people.join();
  // Both humans leave while the loop runs; the match ends with its bot.
  contents::safezone::leave_game(*ana.channel, Json::object());
  contents::safezone::leave_game(*bo.channel, Json::object());
  map->stop_enemy_loop();
  EXPECT_TRUE(map->ended);
  EXPECT_FALSE(map->enemy_loop_running());
  EXPECT_EQ(bots_added.load(), 20);
  EXPECT_EQ(map->tick_errors(), 0);
}

}  // namespace
}  // namespace game_server
