// The engine's client end of the network: one process-wide ClientManager owns
// a native client transport, sends validated envelopes, sends a heartbeat when
// one is due, and once per update() hands every received message to the
// handler registered for its action, or publishes it as "network.event".
// When the transport gives up on the server (nothing acknowledged for its
// give-up time), update() logs it and publishes "network.connection_lost"
// once, with "reason" and "lost_messages" (reliable messages never
// acknowledged); is_connected() is then false.
//
// Threads: update(), init_connection() and disconnect() belong to the game
// loop's thread; send() may also be called from workers (the client program's
// heartbeat thread): it takes one reference to the transport for its test and
// its call, and the transport's send is safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "tessal/networking/protocol.hpp"
#include "tessal/utils/topics.hpp"
#include "tessal_core/src/support/clock.hpp"

namespace tessal_core::net {
class NativeClient;
}

namespace tessal::networking {

class ClientManager {
 public:
  // The live manager; constructs one with the defaults when there is none.
  static ClientManager& get_instance();
  // Empties the instance slot without destroying the manager, so the next
  // connection can construct a new one (the client program does this after
  // its own disconnect).
  static void release_instance();

  // Throws std::runtime_error "ClientManager is a singleton. Use
  // get_instance() instead." while another manager is live, and
  // std::invalid_argument "heartbeat_interval must be positive or None" for
  // an interval <= 0. No value means no heartbeats.
  explicit ClientManager(std::optional<double> heartbeat_interval = 10.0,
                         tessal_core::Clock& clock = tessal_core::system_clock(),
                         utils::TopicBus& bus = utils::topics());
  virtual ~ClientManager();
  ClientManager(const ClientManager&) = delete;
  ClientManager& operator=(const ClientManager&) = delete;

  // One handler per action; a second registration replaces the first.
  void register_handler(const std::string& action, HandlerType handler);
  bool unregister_handler(const std::string& action);
  void clear_handlers();

  // Replaces the transport with a new one connected to host:port (numeric)
  // and schedules the first heartbeat one interval from now. The transport's
  // address error reaches the caller.
  virtual void init_connection(const std::string& host, std::uint16_t port);
  // Disconnects and drops the transport; cancels the heartbeat schedule.
  virtual void disconnect();
  virtual void close();
  // Heartbeat when due, then poll once and dispatch, then check_connection().
  virtual void update();
  // Learns whether the transport gave up on the server since the last check;
  // if so logs it and calls on_connection_lost once. A subclass that replaces
  // update() calls this from its own. Returns false once the connection is lost.
  bool check_connection();
  // Validates and serialises `data`, then hands it to the transport. Envelope
  // and transport errors (payload limit, delivery name) reach the caller;
  // without a transport it only logs a warning.
  virtual void send(const MessageType& data, std::uint8_t channel = Channel::DEFAULT, bool reliable = true,
                    std::optional<std::string> delivery = std::nullopt);
  virtual void send_unreliable(const MessageType& data, std::uint8_t channel = Channel::DEFAULT);
  virtual void send_reliable(const MessageType& data, std::uint8_t channel = Channel::DEFAULT);
  virtual bool is_connected() const;

  // The transport, or null; shared so a worker's send keeps it alive.
  std::shared_ptr<tessal_core::net::NativeClient> client() const;

  std::optional<double> heartbeat_interval;

 protected:
  // Publishes "network.connection_lost" with "reason" and "lost_messages".
  virtual void on_connection_lost(const std::string& reason, std::size_t lost_messages);

  tessal_core::Clock& clock_;
  utils::TopicBus& bus_;

 private:
  mutable std::mutex client_mutex_;  // guards only the pointer swap
  std::shared_ptr<tessal_core::net::NativeClient> client_;
  std::map<std::string, HandlerType, std::less<>> handlers_;
  std::optional<double> next_heartbeat_;
};

}  // namespace tessal::networking
