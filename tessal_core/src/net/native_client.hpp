// The client end of the UDP transport.
//
// connect() starts a task that binds a local socket, connects it to the
// server and serves that one peer: on the caller's thread (opening a socket
// waits for nothing, and the program's first send and poll then need no I/O
// thread), or, while an earlier task of the object is still ending, on the
// object's own I/O thread after it. "Connected" means the task's socket is
// bound and connected, not that a server answered: sends are taken at once,
// and the handshake (the server's challenge, answered, and its welcome) runs
// as the first of them arrives; what the server dropped before it goes again
// behind the answer. Every method returns without waiting for the network
// and may be called from any thread (the engine sends heartbeats from a
// worker while its main thread polls); a send or poll that finds the task
// idle does its turn on the caller's thread (transport_task.hpp).
// Destruction stops the task and joins the I/O thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessal_core/src/net/frame.hpp"
#include "tessal_core/src/support/clock.hpp"

namespace tessal_core::net {

class IoThread;
class CommandQueue;
class EventQueue;
class NoticeQueue;
class SendBudget;
class ClientTask;
struct TransportNotice;

struct ClientEvent {
  std::uint8_t channel = 0;
  std::string data;
  friend bool operator==(const ClientEvent&, const ClientEvent&) = default;
};

class NativeClient {
 public:
  explicit NativeClient(Clock& clock = system_clock());
  ~NativeClient();
  NativeClient(const NativeClient&) = delete;
  NativeClient& operator=(const NativeClient&) = delete;

  // Starts a task for host:port (numeric only; IPv6 in brackets). Throws
  // TransportError "Invalid address <host:port>: invalid socket address syntax".
  // Replaces a running task; the old one ends first.
  void connect(std::string_view host, std::uint16_t port);

  // Queues one message. Checks, in order: the payload (size limit, UTF-8), the
  // delivery mode, then "Client is not connected", "Send failed: channel
  // closed" (also once the transport gave up on the server) and "Send failed:
  // send queue is full" (the send budget is spent: nothing was queued).
  void send(std::string_view data, std::optional<std::uint8_t> channel = {},
            std::optional<bool> reliable = {}, std::optional<std::string_view> delivery = {});

  // Every message received since the last call, in arrival order (datagrams
  // already waiting on the socket included).
  std::vector<ClientEvent> poll_events();

  // False before connecting, after disconnect(), and once the transport gave
  // up on the server (poll_notices() then says so).
  bool is_connected() const;

  // Set when the transport gave up on the server since the last call: it
  // stopped acknowledging for kGiveUpAfter. The connection is then over.
  std::vector<TransportNotice> poll_notices();

  // Monotonic time (this object's clock) of the last frame the server sent
  // that the transport accepted, acknowledgements included; empty until one
  // arrives on the current connection. A program that sends something
  // reliable now and then learns from it whether the server is still there.
  std::optional<double> last_heard() const;

  // Stops the task without waiting; queued events stay available.
  void disconnect();

 private:
  Clock& clock_;
  std::unique_ptr<IoThread> io_;
  std::shared_ptr<EventQueue> events_;
  std::shared_ptr<NoticeQueue> notices_;
  std::shared_ptr<std::atomic<bool>> connected_;
  std::shared_ptr<std::atomic<double>> last_heard_;

  mutable std::mutex mutex_;
  std::shared_ptr<CommandQueue> commands_;
  std::shared_ptr<SendBudget> budget_;
  std::shared_ptr<ClientTask> task_;
  // The latest task told to stop, until it has: a new task starts after it.
  std::shared_ptr<ClientTask> ending_;
};

// Checks shared by both send paths: payload size and UTF-8, then the mode.
DeliveryMode check_outgoing(std::string_view data, std::optional<bool> reliable,
                            std::optional<std::string_view> delivery);

}  // namespace tessal_core::net
