// The engine's server end of the network.
//
// One process-wide NetworkServer owns the native server transport. Every
// update() drains what the transport received: a transport session heard
// for the first time with a well-formed message gets a channel
// (NetworkChannel or the program's subclass, made by `channel_factory`),
// every payload refreshes its channel's activity, heartbeats are counted and
// swallowed, everything else is handed to the channel's network(). Channels
// silent for the inactivity timeout are closed, and so are channels whose
// client the transport gave up on (it stopped acknowledging: the reliable
// messages it missed are gone, so the session cannot go on) or that closed
// their session. A channel serves one transport session: when a new session
// speaks at its address (a client restarted behind the same address and
// port), the old channel is closed as lost before the new one opens, and the
// old channel's sends never reach the new session. A session that moves to
// another address (a NAT that rebound its port) keeps its channel: the
// channel's address follows it, and nothing of the player's state changes.
// A program that signs its players in asks for guests (require_sign_in) and
// names each session that signs in (admit_player): until then the transport
// holds it short and small (tessal_core's server_task.hpp). shutdown() tells
// every client "server_shutdown" and waits, for a bounded time, until the
// players still there acknowledge it.
//
// Lifetimes: a channel may be held (by a match, a timer) after its server is
// destroyed. It then refuses to send ("Server is not running") and its
// disconnect does nothing; it never touches the dead server.
//
// Threads: run(), update(), the sweep, disconnect_channel(), broadcast() and
// every channel handler run on the loop thread. The channel table has its own
// mutex, held only briefly and never while calling into a channel, so other
// threads (match threads, timers) may look channels up and send through them.
// A channel's send_data() may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tessal/networking/inbound_budget.hpp"
#include "tessal/networking/protocol.hpp"
#include "tessal/utils/topics.hpp"
#include "tessal_core/src/net/log_throttle.hpp"
#include "tessal_core/src/support/clock.hpp"

namespace tessal_core::net {
class NativeServer;
}

namespace tessal::networking {

class NetworkServer;

// The link from channels to their server, cut when the server is destroyed.
struct ServerLife {
  std::mutex mutex;
  NetworkServer* server = nullptr;
  NetworkServer* get() {
    std::lock_guard lock(mutex);
    return server;
  }
};

// The server's record of one client's transport session.
class NetworkChannel : public utils::Object, public std::enable_shared_from_this<NetworkChannel> {
 public:
  // Topic listeners receive the channel as the object argument "channel".
  NetworkChannel(NetworkServer& server_instance, std::string address);
  ~NetworkChannel() override = default;
  NetworkChannel(const NetworkChannel&) = delete;
  NetworkChannel& operator=(const NetworkChannel&) = delete;

  // Validates, serialises and sends one message to this client. Envelope and
  // transport errors (payload limit, stopped or destroyed server, full send
  // queue) reach the caller. Thread-safe.
  void send_data(const MessageType& data, std::uint8_t channel = Channel::DEFAULT, bool reliable = true,
                 std::optional<std::string> delivery = std::nullopt);

  virtual void disconnect();
  virtual void close();
  // Disconnects once what was sent to the client so far is acknowledged
  // (for a couple of seconds at most): the channel ends at once, its last
  // words still arrive.
  void disconnect_after_delivery();

  void register_handler(const std::string& action, HandlerType handler);
  bool unregister_handler(const std::string& action);
  void clear_handlers();

  // Dispatches one received message by its action (loop thread).
  virtual void network(const MessageType& data);

  // The server; throws std::runtime_error "Server is not running" once it
  // was destroyed.
  NetworkServer& server_instance() const;
  // The client's transport address: where its session is now (it follows a
  // move). Any thread.
  std::string address() const;
  // The transport session this channel serves.
  std::uint64_t session() const { return session_; }
  double connected_at() const { return connected_at_; }
  // Monotonic time of the latest message, heartbeats included.
  double last_activity() const { return last_activity_.load(); }
  void set_last_activity(double t) { last_activity_.store(t); }
  // Monotonic time of the latest message handed to network() (heartbeats
  // are not): how long the client has been idle.
  double last_action() const { return last_action_.load(); }

 protected:
  // Called for an action without a handler; the default logs at debug level.
  virtual void handle_unrecognized_action(const MessageType& action, const MessageType& data);

 private:
  std::shared_ptr<ServerLife> life_;
  std::weak_ptr<tessal_core::net::NativeServer> transport_;
  tessal_core::Clock& clock_;
  mutable std::mutex address_mutex_;
  std::string address_;
  friend class NetworkServer;  // sets session_ before the channel is announced, and the address at a move
  void set_address(std::string address);
  std::uint64_t session_ = 0;
  const double connected_at_;
  std::atomic<double> last_activity_;
  std::atomic<double> last_action_;
  std::map<std::string, HandlerType, std::less<>> handlers_;
};

using ChannelFactory =
    std::function<std::shared_ptr<NetworkChannel>(NetworkServer&, const std::string& address)>;

// How long shutdown() waits for the players still there to acknowledge the
// notice: a round trip with many resends on a poor link, and short enough
// that the whole shutdown ends within the 2 s an operator (or a client
// stopping its own offline server) allows it.
inline constexpr double kShutdownLinger = 1.5;

struct ServerStats {
  std::atomic<std::uint64_t> messages_sent{0};
  std::atomic<std::uint64_t> messages_received{0};
};

class NetworkServer {
 public:
  // The live server; constructs one with the defaults when there is none.
  static NetworkServer& get_instance();

  // Binds the transport to host:port. Throws std::runtime_error "NetworkServer
  // is a singleton. Use get_instance() instead." while another server is live,
  // the transport's error for a non-numeric address, and std::invalid_argument
  // "inactivity_timeout must be positive or None". No timeout: clients are
  // never expired. `transport_clock` times the transport's resends and
  // give-up; null: `clock`.
  explicit NetworkServer(const std::string& host = "0.0.0.0", std::uint16_t port = 33333,
                         ChannelFactory channel_factory = {}, std::optional<double> inactivity_timeout = 30.0,
                         tessal_core::Clock& clock = tessal_core::system_clock(),
                         utils::TopicBus& bus = utils::topics(), tessal_core::Clock* transport_clock = nullptr);
  virtual ~NetworkServer();
  NetworkServer(const NetworkServer&) = delete;
  NetworkServer& operator=(const NetworkServer&) = delete;

  // update(), then a fixed pause of `tick_rate`, while running; shutdown()
  // however the loop ends (an error escaping update() passes on afterwards).
  void run(double tick_rate = 0.01);
  // Ends run() as a console interrupt does ("interrupted by user"); safe from
  // a signal handler.
  void interrupt() { interrupted_.store(true); }

  void update();
  // Closes the channel's record and has the transport forget its session
  // (with `after_delivery`, once what was sent to it is acknowledged).
  void disconnect_channel(const std::shared_ptr<NetworkChannel>& channel, bool after_delivery = false);
  // To every client (one transport broadcast), or with `exclude_channel` to
  // every registered channel but that very object.
  void broadcast(const MessageType& data, const NetworkChannel* exclude_channel = nullptr,
                 std::uint8_t channel = Channel::DEFAULT, bool reliable = true,
                 std::optional<std::string> delivery = std::nullopt);
  double get_uptime() const;
  std::size_t get_client_count() const;
  void shutdown();

  // The channel registered for `address`, or null (any thread).
  std::shared_ptr<NetworkChannel> find_channel(std::string_view address) const;
  // The channel of transport session `session`, or null (any thread).
  std::shared_ptr<NetworkChannel> find_session(std::uint64_t session) const;

  // Proven sessions are guests until admit_player names them (loop thread,
  // before serving): for a program whose players sign in.
  void require_sign_in();
  // The channel's client signed in: its session is a player's from now on.
  // Failures are logged.
  void admit_player(const NetworkChannel& channel);
  // The registered channels in order of first contact (any thread).
  std::vector<std::shared_ptr<NetworkChannel>> channels() const;

  // Replaces the per-peer message budget (loop thread, before serving). A
  // benchmark of the loop's own capacity lifts it; a server keeps the default.
  void set_peer_budget(double per_second, double burst) { inbound_budget_ = InboundBudget(per_second, burst); }
  tessal_core::net::NativeServer& native_server() { return *native_server_; }
  std::optional<double> inactivity_timeout() const { return inactivity_timeout_; }
  double started_time() const { return started_time_; }
  const ServerStats& stats() const { return stats_; }
  tessal_core::Clock& clock() const { return clock_; }
  utils::TopicBus& bus() const { return bus_; }

  std::atomic<bool> running{false};

 protected:
  // Runs at the end of every update(), on the loop thread: a program's own
  // per-pass work (results handed back by its worker threads).
  virtual void after_update() {}
  // The channel's session moved from address `from` to its address now
  // (loop thread): nothing of the player changes; a program may say so.
  virtual void client_moved(NetworkChannel& channel, const std::string& from) {
    (void)channel;
    (void)from;
  }
  // Whether a payload of session `session` at `peer` that its per-peer
  // budget admitted may be parsed at `now` (loop thread, before the parse,
  // so it must be cheap): a program may hold some peers to a narrower
  // budget of its own. A refused payload is dropped as one over the
  // per-peer budget is.
  virtual bool admit_unparsed(std::string_view peer, std::uint64_t session, std::string_view payload, double now) {
    (void)peer;
    (void)session;
    (void)payload;
    (void)now;
    return true;
  }

 private:
  void disconnect_inactive_channels();
  void disconnect_lost_channels();
  // The session moved to `address`: its channel's address follows it.
  void follow_move(const std::shared_ptr<NetworkChannel>& channel, const std::string& address);
  std::shared_ptr<NetworkChannel> register_channel(const std::string& address, std::uint64_t session);
  // Closes `channel` (the program's close(), or a plain disconnect when that
  // fails); `why` names the case in the error record.
  void close_channel(const std::shared_ptr<NetworkChannel>& channel, const char* why);
  void log_bad_payload(const std::string& address, const std::string& error, bool known);
  void log_over_budget(const std::string& address);

  tessal_core::Clock& clock_;
  utils::TopicBus& bus_;
  friend class NetworkChannel;
  std::shared_ptr<ServerLife> life_;
  std::shared_ptr<tessal_core::net::NativeServer> native_server_;
  ChannelFactory channel_factory_;
  std::optional<double> inactivity_timeout_;
  double started_time_ = 0;
  ServerStats stats_;
  std::atomic<bool> interrupted_{false};
  tessal_core::net::LogThrottle payload_log_;
  tessal_core::net::LogThrottle budget_log_;
  tessal_core::net::LogThrottle lost_log_;
  InboundBudget inbound_budget_;

  mutable std::mutex channels_mutex_;
  std::vector<std::shared_ptr<NetworkChannel>> order_;
  std::unordered_map<std::uint64_t, std::shared_ptr<NetworkChannel>> by_session_;
  std::unordered_map<std::string, std::shared_ptr<NetworkChannel>> by_address_;
};

}  // namespace tessal::networking
