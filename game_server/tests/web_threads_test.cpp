// Web completions arrive on the network loop while their channels close and
// a match thread works on the same match: under ThreadSanitizer this shows
// that the request queue, the completions and the channel state stay
// serialised, and that a closed channel's completion is dropped.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/harness.hpp"

namespace game_server {
namespace {

using tessal::utils::Json;
using testing::Harness;

TEST(WebThreads, CompletionsAsTheirChannelsCloseBesideAMatchThread) {
  Harness h;
  auto match = h.add_match(true);
  std::vector<ChannelPtr> channels;
  for (int i = 0; i < 6; ++i) {
    auto& c = h.client();
    auto channel = h.login(c, "p" + std::to_string(i));
    ASSERT_TRUE(channel);
    Harness::place(channel, match);
    channels.push_back(channel);
  }
  std::atomic<bool> stop{false};
  std::thread match_thread([&] {
    while (!stop) {
      {
        auto lock = match->lock();
        for (const auto& p : match->players) (void)p->nickname();
        ++match->round;
      }
      h.server->send_to_map(Json{{"action", "move_zombies"}}, match->id, 1, false);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  std::atomic<int> completed{0};
  std::vector<int> per_channel(channels.size(), 0);
  for (int round = 0; round < 3; ++round) {
    for (std::size_t i = 0; i < channels.size(); ++i) {
      if (channels[i]->closed()) continue;
      channels[i]->await_web(
          [] {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            return Json(1);
          },
          [&, i](Channel& channel, const Json&) {
            ++completed;
            ++per_channel[i];
            channel.send_data(0, Json{{"action", "done"}}, true);
          });
    }
    // Half of them close while their answers are on the way.
    if (round == 1)
      for (std::size_t i = 0; i < channels.size(); i += 2) channels[i]->close();
    h.drive_until([&] { return h.server->web().outstanding() == 0; });
  }
  stop = true;
  match_thread.join();
  for (std::size_t i = 0; i < channels.size(); ++i) {
    // Closed ones completed round 0 only; open ones all three rounds.
    EXPECT_EQ(per_channel[i], i % 2 == 0 ? 1 : 3) << i;
  }
  EXPECT_EQ(completed.load(), 3 * 1 + 3 * 3);
}

TEST(WebThreads, BoundedQueueAndStopDropsCompletions) {
  WebRequests web(1, 2);
  std::atomic<bool> release{false};
  std::atomic<bool> started{false};
  // One piece of work occupies the only worker; two more fill the queue.
  ASSERT_TRUE(web.submit([&] {
    started = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return WebRequests::Completion([] { ADD_FAILURE() << "a completion ran after stop"; });
  }));
  while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(web.submit([] { return WebRequests::Completion(); }));
  EXPECT_TRUE(web.submit([] { return WebRequests::Completion(); }));
  EXPECT_FALSE(web.submit([] { return WebRequests::Completion(); }));  // full: refused at once
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    release = true;
  });
  web.stop();
  releaser.join();
  EXPECT_EQ(web.run_completions(), 0u);
  EXPECT_FALSE(web.submit([] { return WebRequests::Completion(); }));
}

}  // namespace
}  // namespace game_server
