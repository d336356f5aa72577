// A task that no I/O thread runs still sends and receives when its owner's
// caller sends or polls: the work is done on the caller's thread, without a
// hand-off (the round trip's cost). The task's io_context is never run here,
// so anything that reaches the wire or the event queue got there on the test's
// own thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <asio/io_context.hpp>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tessal_core/src/net/address.hpp"
#include "tessal_core/src/net/server_task.hpp"
#include "tessal_core/src/support/clock.hpp"
#include "tessal_core/tests/net/support/scripted_peer.hpp"

namespace tessal_core::net {
namespace {

constexpr std::uint32_t kPeerTag = 0x5EED0001;

struct IdleServer {
  asio::io_context io;  // never run unless a test runs it
  FakeClock clock;
  std::shared_ptr<EventQueue> events = std::make_shared<EventQueue>();
  std::shared_ptr<std::atomic<std::uint16_t>> port = std::make_shared<std::atomic<std::uint16_t>>(0);
  std::shared_ptr<ServerTask> task;
  std::shared_ptr<CommandQueue> commands;

  // `scheduling`: the clock of the task's scheduling decisions (real time when null).
  explicit IdleServer(Clock* scheduling = nullptr) {
    task = std::make_shared<ServerTask>(
        io,
        TaskShared{events, std::make_shared<NoticeQueue>(), std::make_shared<std::atomic<bool>>(false), port,
                   &clock, nullptr, scheduling, nullptr, nullptr},
        *parse_socket_address("127.0.0.1:0"));
    commands = task->make_command_queue();
    task->start(false);
  }
  ~IdleServer() {
    task->stop();
    io.run();  // lets the cancelled handlers go, and the task with them
  }
};

TEST(CallerTurns, AnIdleTaskSendsAndReceivesOnTheCallersThread) {
  IdleServer server;
  ASSERT_NE(server.port->load(), 0);
  testing::ScriptedPeer peer(server.port->load());

  // The handshake: the challenge and the welcome go out in the polls' turns.
  ASSERT_TRUE(peer.join(kPeerTag, [&] { server.task->receive_waiting(); }));
  // Receiving: the datagram waits on the socket until the poll's turn reads
  // it; the message is queued and the acknowledgement is on its way back.
  peer.send_data(1, kPeerTag, "hello", 0x09 | flag::kStreamStart);
  bool delivered = false;
  for (int i = 0; i < 2000 && !delivered; ++i) {
    server.task->receive_waiting();
    delivered = !server.events->drain().empty();
  }
  ASSERT_TRUE(delivered);
  const auto ack = peer.receive();
  ASSERT_TRUE(ack.has_value());
  EXPECT_EQ(classify(ack->flags), FrameKind::kAck);
  EXPECT_EQ(ack->ack, 1u);

  // Sending: the command goes out within the caller's send.
  const auto target = *parse_socket_address(peer.address());
  const std::size_t cost = message_cost(5);
  ASSERT_TRUE(server.task->budget()->reserve(target, cost));
  ASSERT_EQ(server.commands->push(TransportCommand{"reply", peer.address(), false, DeliveryMode::kReliableOrdered, 0, cost}),
            CommandQueue::PushResult::kQueued);
  server.task->send_queued();
  const auto data = peer.receive_data();
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(data->payload, "reply");
  EXPECT_EQ(data->sequence, 1u);
}

// Datagrams that leave in one turn go many per system call, a run to one
// peer as one segmented send; on the wire it must still be one frame per
// message, in order, whatever the sizes (a run's datagrams share one size but
// the last, so a longer one starts another run). Commands queued before the
// caller's turn all leave in it; a burst of sends one by one may be gathered
// and what it still holds goes with the program's next poll.
TEST(CallerTurns, DatagramsSentTogetherLeaveAsOneFramePerMessageInOrder) {
  IdleServer server;
  testing::ScriptedPeer peer(server.port->load());
  ASSERT_TRUE(peer.join(kPeerTag, [&] { server.task->receive_waiting(); }));
  const auto target = *parse_socket_address(peer.address());
  const std::vector<std::size_t> sizes = {1000, 1000, 1000, 400, 1000, 1000, kMaxPayloadSize, kMaxPayloadSize,
                                          20,   20,   1000, 3,   3,    3,    3,    3,
                                          3,    3,    3,    3,   3,    3,    3,    3,
                                          3,    3,    3,    3,   3,    3,    3,    3,
                                          3,    3,    3,    3,   3,    900,  900,  900};
  std::vector<std::string> sent;
  auto queue = [&](std::size_t i) {
    std::string text = std::to_string(i) + ":";
    text.resize(std::max(sizes[i], text.size()), static_cast<char>('a' + i % 26));
    const std::size_t cost = message_cost(text.size());
    ASSERT_TRUE(server.task->budget()->reserve(target, cost));
    ASSERT_EQ(server.commands->push(TransportCommand{text, peer.address(), false, DeliveryMode::kReliableOrdered, 0, cost}),
              CommandQueue::PushResult::kQueued);
    sent.push_back(std::move(text));
  };
  for (std::size_t i = 0; i < sizes.size(); ++i) queue(i);
  server.task->send_queued();
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    queue(i);
    server.task->send_queued();
  }
  server.task->receive_waiting();
  for (std::size_t i = 0; i < sent.size(); ++i) {
    const auto frame = peer.receive_data();
    ASSERT_TRUE(frame.has_value()) << "message " << i << " of " << sent.size() << " never arrived";
    EXPECT_EQ(frame->sequence, i + 1);
    ASSERT_EQ(frame->payload, sent[i]) << "message " << i;
  }
  EXPECT_TRUE(peer.silent_for(0.05));
}

// A program that polls busily and answers each request at once gets its
// request without waiting for the acknowledgement's system call: the reply
// leaves first and the acknowledgement after it. What was held goes with the
// program's very next call, whatever it is: the reply, another poll, the I/O
// thread's next look once the program stops calling, or the end of the task.
// The scheduling clock decides what "at once" and "busily" are.
TEST(CallerTurns, ARequestIsAnsweredFirstAndAcknowledgedByTheProgramsNextCall) {
  FakeClock scheduling;
  IdleServer server(&scheduling);
  testing::ScriptedPeer peer(server.port->load());
  ASSERT_TRUE(peer.join(kPeerTag, [&] { server.task->receive_waiting(); }));
  const auto target = *parse_socket_address(peer.address());
  constexpr double kPollGap = 10e-6;  // a busy loop's polls, and a reply right after one
  // The next `count` frames other than welcomes, as "ack N" or the payload;
  // the peer acknowledges every reply, as a client does. `pump` runs while
  // the peer waits.
  auto next_frames = [&](std::size_t count, const std::function<void()>& pump) {
    std::vector<std::string> seen;
    for (int i = 0; i < 2000 && seen.size() < count; ++i) {
      if (pump) pump();
      const auto frame = peer.receive(pump ? 0.001 : 0.002);
      if (!frame) continue;
      const FrameKind kind = classify(frame->flags);
      if (kind == FrameKind::kAck && frame->sequence == kPeerTag) {
        seen.push_back("ack " + std::to_string(frame->ack));
      } else if (kind == FrameKind::kReliableOrdered) {
        seen.push_back(frame->payload);
        peer.acknowledge(*frame);
      }
    }
    return seen;
  };
  // Sends request `sequence`; the program polls busily until it has it.
  auto request = [&](std::uint32_t sequence) {
    peer.send_data(sequence, kPeerTag, "request " + std::to_string(sequence),
                   0x09 | (sequence == 1 ? flag::kStreamStart : 0));
    bool delivered = false;
    for (int i = 0; i < 200000 && !delivered; ++i) {
      scheduling.advance(kPollGap);
      server.task->receive_waiting();
      delivered = !server.events->drain().empty();
    }
    EXPECT_TRUE(delivered) << "request " << sequence;
  };
  auto answer = [&](std::uint32_t sequence) {
    const std::string text = "reply " + std::to_string(sequence);
    const std::size_t cost = message_cost(text.size());
    scheduling.advance(kPollGap);
    EXPECT_TRUE(server.task->budget()->reserve(target, cost));
    EXPECT_EQ(server.commands->push(
                  TransportCommand{text, peer.address(), false, DeliveryMode::kReliableOrdered, 0, cost}),
              CommandQueue::PushResult::kQueued);
    server.task->send_queued();
    return text;
  };
  using Seen = std::vector<std::string>;

  std::uint32_t n = 0;
  // The first request teaches the task that this program answers at once.
  request(++n);
  answer(n);
  EXPECT_EQ(next_frames(2, {}).size(), 2u);
  for (int round = 0; round < 3; ++round) {
    // Answered at once: the reply, then the acknowledgement.
    request(++n);
    const std::string reply = answer(n);
    EXPECT_EQ(next_frames(2, {}), (Seen{reply, "ack " + std::to_string(n)}));
  }
  // Not answered: the program's next poll sends it.
  request(++n);
  scheduling.advance(kPollGap);
  server.task->receive_waiting();
  EXPECT_EQ(next_frames(1, {}), Seen{"ack " + std::to_string(n)});
  // Having polled instead of answering, the program is acknowledged at once.
  request(++n);
  EXPECT_EQ(next_frames(1, {}), Seen{"ack " + std::to_string(n)});
  answer(n);
  EXPECT_EQ(next_frames(1, {}), Seen{"reply " + std::to_string(n)});
  // It answers at once again, then stops calling: the I/O thread sends it.
  request(++n);
  answer(n);
  EXPECT_EQ(next_frames(2, {}), (Seen{"reply " + std::to_string(n), "ack " + std::to_string(n)}));
  request(++n);
  scheduling.advance(1.0);
  EXPECT_EQ(next_frames(1, [&] { server.io.run_for(std::chrono::milliseconds(1)); }),
            Seen{"ack " + std::to_string(n)});
  // It comes back and answers at once again (learnt anew after the program
  // polls busily and answers one request again), and the task ends: what
  // was held goes first.
  for (int i = 0; i < 2; ++i) {
    request(++n);
    answer(n);
    EXPECT_EQ(next_frames(2, {}).size(), 2u);
  }
  request(++n);
  answer(n);
  EXPECT_EQ(next_frames(2, {}), (Seen{"reply " + std::to_string(n), "ack " + std::to_string(n)}));
  request(++n);
  server.task->stop();
  EXPECT_EQ(next_frames(1, {}), Seen{"ack " + std::to_string(n)});
}

}  // namespace
}  // namespace tessal_core::net
