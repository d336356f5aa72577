// The server end of the UDP transport.
//
// bind() starts a task on the object's own I/O thread, which owns the socket,
// the peers and the reliability state. Every method checks its arguments,
// hands a record to the task or takes records from it, and returns without
// waiting for the network. A send or poll that finds the task idle does the
// task's turn itself (the datagram goes out, waiting datagrams are read) on
// the caller's thread, sparing two thread hand-offs (transport_task.hpp).
// Methods may be called from any thread.
//
// Lifecycle: Unbound -> bind() -> Bound -> shutdown() -> Stopped; bind() is
// accepted in every state (it replaces a running task: the old one ends before
// the new one binds, so is_running() reports the newest). Destruction stops the
// task and joins the I/O thread.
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
class ServerTask;
struct ServerCounters;
struct TransportNotice;

// What the transport dropped, checked and moved since it was bound.
struct ServerCounts {
  std::uint64_t over_budget = 0;      // datagrams of senders not signed in, dropped unread
  std::uint64_t answers_checked = 0;  // challenge answers whose cookie was checked
  std::uint64_t answers_ignored = 0;  // ... not checked: their address guessed too often
  std::uint64_t guests_parked = 0;    // guests set aside
  std::uint64_t moves = 0;            // sessions that moved to another address
};

struct ServerEvent {
  std::string peer;  // "1.2.3.4:5678" or "[::1]:5678", as send_to accepts it
  std::uint8_t channel = 0;
  std::string data;
  // The peer's session that sent it: a number of its own for each session
  // the transport admitted. Another number at the same address means a new
  // session there (a client restarted behind the same address and port);
  // the one before has ended.
  std::uint64_t session = 0;
  friend bool operator==(const ServerEvent&, const ServerEvent&) = default;
};

class NativeServer {
 public:
  explicit NativeServer(Clock& clock = system_clock());
  ~NativeServer();
  NativeServer(const NativeServer&) = delete;
  NativeServer& operator=(const NativeServer&) = delete;

  // Starts a task bound to host:port (numeric only; an IPv6 host bare, "::1",
  // or bracketed, "[::1]"). Throws TransportError
  // "Invalid bind address <host:port>: invalid socket address syntax". A socket
  // that cannot be bound is logged by the task; is_running() then stays false.
  void bind(std::string_view host, std::uint16_t port);

  // Queues one message for one peer. Checks, in order: the address ("Invalid
  // client address ..."), the payload (size limit, UTF-8), the delivery mode,
  // then "Server is not running", "Send failed: channel closed" and
  // "Send failed: send queue is full" (the command queue, or the send budget
  // of the peer or of the whole transport, is full: nothing was queued).
  // Only a session the transport admitted is sent to: with `session` (not
  // 0) only that one. A reliable message for an address without it is
  // reported in a notice ("it is not connected") instead.
  void send_to(std::string_view client_addr, std::string_view data, std::optional<std::uint8_t> channel = {},
               std::optional<bool> reliable = {}, std::optional<std::string_view> delivery = {},
               std::uint64_t session = 0);

  // As send_to, for every admitted peer ("Broadcast failed: ..." for a closed
  // or full queue).
  void broadcast(std::string_view data, std::optional<std::uint8_t> channel = {},
                 std::optional<bool> reliable = {}, std::optional<std::string_view> delivery = {});

  // Every message received since the last call, in arrival order (datagrams
  // already waiting on the socket included).
  std::vector<ServerEvent> poll_events();
  // Every session the transport ended since the last call (it stopped
  // acknowledging, fell too far behind, or a new session of the peer
  // replaced it) and every reliable message it could not send, with the
  // number of reliable messages that were never acknowledged.
  std::vector<TransportNotice> poll_notices();

  // Forgets every piece of state held for the peer, in order with the sends:
  // what was sent before goes out first, a later broadcast skips the peer.
  // With `session` (not 0) only that session of the peer is forgotten, not
  // one that replaced it. With `after_delivery` the peer leaves the table at
  // once but is kept until what was sent before is acknowledged (for at
  // most a couple of seconds): last words that must arrive. Silently does
  // nothing when not bound; throws for an invalid address or an ended task.
  void evict_client(std::string_view client_addr, std::uint64_t session = 0, bool after_delivery = false);

  // From now on a proven session is a guest until admit_player names it: a
  // program that signs its players in asks for this, so that strangers who
  // answer the handshake are held short, small and budgeted (server_task.hpp).
  // Without it every proven session is a player. Any thread, any time.
  void admit_as_guests(bool on);
  // The session signed in: a player from now on (in order with the sends).
  // Silently does nothing when not bound or when the session is gone;
  // throws for an invalid address.
  void admit_player(std::string_view client_addr, std::uint64_t session);
  ServerCounts counts() const;

  bool is_running() const;

  // Stops the task without waiting; queued events stay available.
  void shutdown();
  // Sends everything already queued, past flow control, waits until every
  // player still there has acknowledged it (guests and players whose
  // connection is gone are not waited for) or `max_seconds` have passed
  // (real time), then shuts down. For last words such as a shutdown notice.
  void shutdown_gracefully(double max_seconds);

  // The local port of the running task's socket (0 when none); lets a caller
  // that bound port 0 learn the port the system chose.
  std::uint16_t bound_port() const;

 private:
  void enqueue(std::string_view data, std::optional<std::uint8_t> channel, std::optional<bool> reliable,
               std::optional<std::string_view> delivery, std::optional<std::string> target,
               const char* failed_prefix, std::uint64_t session = 0);

  Clock& clock_;
  std::unique_ptr<IoThread> io_;
  std::shared_ptr<EventQueue> events_;
  std::shared_ptr<NoticeQueue> notices_;
  std::shared_ptr<std::atomic<bool>> running_;
  std::shared_ptr<std::atomic<std::uint16_t>> port_;
  std::shared_ptr<std::atomic<bool>> guests_;
  std::shared_ptr<ServerCounters> counters_;

  mutable std::mutex mutex_;  // guards the fields below, never held while waiting
  std::shared_ptr<CommandQueue> commands_;
  std::shared_ptr<SendBudget> budget_;
  std::shared_ptr<ServerTask> task_;
};

}  // namespace tessal_core::net
