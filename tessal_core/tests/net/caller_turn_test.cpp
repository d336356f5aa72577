// A task that no I/O thread runs still sends and receives when its owner's
// caller sends or polls: the work is done on the caller's thread, without a
// hand-off (the round trip's cost). The task's io_context is never run here,
// so anything that reaches the wire or the event queue got there on the test's
// own thread.
#include <gtest/gtest.h>

#include <asio/io_context.hpp>
#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "tessal_core/src/net/address.hpp"
#include "tessal_core/src/net/transport_task.hpp"
#include "tessal_core/src/support/clock.hpp"
#include "tessal_core/tests/net/support/scripted_peer.hpp"

namespace tessal_core::net {
namespace {

constexpr std::uint32_t kPeerTag = 0x5EED0001;

struct IdleServer {
  asio::io_context io;  // never run
  FakeClock clock;
  std::shared_ptr<EventQueue> events = std::make_shared<EventQueue>();
  std::shared_ptr<std::atomic<std::uint16_t>> port = std::make_shared<std::atomic<std::uint16_t>>(0);
  std::shared_ptr<ServerTask> task;
  std::shared_ptr<CommandQueue> commands;

  IdleServer() {
    task = std::make_shared<ServerTask>(
        io,
        TaskShared{events, std::make_shared<NoticeQueue>(), std::make_shared<std::atomic<bool>>(false), port, &clock,
                   nullptr},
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

}  // namespace
}  // namespace tessal_core::net
