// Sessions end on the network loop while a match thread works on the same
// match and sends to it: under ThreadSanitizer this shows that the match
// mutex and the registry snapshots keep every access serialised.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/harness.hpp"

namespace game_server {
namespace {

using tessal::utils::Json;
using testing::Harness;

TEST(SessionThreads, ClosesBesideAMatchThread) {
  Harness h;
  auto match = h.add_match(true);
  std::vector<testing::Client*> clients;
  for (int i = 0; i < 4; ++i) {
    auto& c = h.client();
    auto channel = h.login(c, "p" + std::to_string(i));
    ASSERT_TRUE(channel);
    Harness::place(channel, match);
    clients.push_back(&c);
  }
  std::atomic<bool> stop{false};
  std::atomic<int> ticks{0};
  std::thread match_thread([&] {
    while (!stop) {
      {
        auto lock = match->lock();
        for (const auto& p : match->players) (void)p->nickname();
        ++match->round;
        if (!match->running) break;
      }
      h.server->send_to_map(Json{{"action", "tick"}}, match->id, 1, false);
      ++ticks;
      std::this_thread::yield();
    }
  });
  // The closes must meet a running match thread: on a loaded machine it may
  // not have been scheduled yet.
  const auto started_by = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (ticks.load() == 0 && std::chrono::steady_clock::now() < started_by) std::this_thread::yield();
  for (auto* c : clients) {
    const auto before = h.server->players().size();
    c->send(Json{{"action", "disconnect"}});
    ASSERT_TRUE(h.drive_until([&] { return h.server->players().size() < before; }));
  }
  stop = true;
  match_thread.join();
  EXPECT_GT(ticks.load(), 0);
  EXPECT_FALSE(match->running);
  EXPECT_EQ(h.server->maps().size(), 1u);
}

TEST(SessionThreads, TimersAndSendsBesideTheLoop) {
  Harness h;
  auto match = h.add_match(true);
  auto& c = h.client();
  auto channel = h.login(c, "ana");
  Harness::place(channel, match);
  std::atomic<bool> stop{false};
  std::thread timer_like([&] {
    while (!stop) {
      h.server->check_objects();
      h.server->send_to_all(Json{{"action", "all"}});
      (void)h.server->get_player("ANA");
    }
  });
  for (int i = 0; i < 20; ++i) {
    c.send(Json{{"action", "announce"}});
    h.drive_for(0.005);
  }
  c.send(Json{{"action", "disconnect"}});
  ASSERT_TRUE(h.drive_until([&] { return h.server->players().empty(); }));
  stop = true;
  timer_like.join();
}

}  // namespace
}  // namespace game_server
