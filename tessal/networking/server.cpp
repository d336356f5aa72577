/*
 * Turns transport events into calls on per-client channels and keeps the table of those channels.
 * In update(), each event passes the budget, is parsed, is matched to a channel by its session and
 * then goes to that channel's handlers; lost and idle channels are closed afterwards. The session
 * identifies a client, while its address may change, so the list and both indexes are changed
 * together under channels_mutex_. That lock is released before listeners or the transport are
 * called. Channels may outlive the server: they reach it through life_ and a weak transport
 * reference.
 */
#include "tessal/networking/server.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <spdlog/spdlog.h>

#include "tessal/utils/wire.hpp"
#include "tessal_core/src/net/native_server.hpp"
#include "tessal_core/src/net/queues.hpp"
#include "tessal_core/src/support/log.hpp"

namespace tessal::networking {

namespace {

std::mutex current_server_mutex;
// Filled at the end of the constructor and emptied by the destructor; it does not own the server.
NetworkServer* current_server = nullptr;
std::unique_ptr<NetworkServer> owned_instance;  // the one get_instance() made

const std::shared_ptr<spdlog::logger>& server_log() {
  static const auto logger = tessal_core::log::get("tessal.networking.server");
  return logger;
}

// Used for log lines, where a value with no wire form must not raise an error of its own.
std::string printable(const MessageType& data) {
  try {
    return utils::wire::dump(data);
  } catch (const std::exception&) {
    return "<unprintable message>";
  }
}

// A payload that may open a channel: a dictionary with a non-empty text action.
bool is_well_formed(const MessageType& message) {
  if (!message.is_object()) return false;
  const auto action = message.find("action");
  // The string test guards get_ref, which throws on a value of another kind.
  return action != message.end() && action->is_string() && !action->get_ref<const std::string&>().empty();
}

}  // namespace

// ------------------------------------------------------------- channel ----

NetworkChannel::NetworkChannel(NetworkServer& server_instance, std::string address)
    : life_(server_instance.life_),
      transport_(server_instance.native_server_),
      clock_(server_instance.clock()),
      address_(std::move(address)),
      connected_at_(server_instance.clock().monotonic()),
      last_activity_(server_instance.clock().monotonic()),
      last_action_(server_instance.clock().monotonic()) {
  // session_ is not set yet at this point: register_channel() fills it in once the factory has
  // returned, so a derived constructor cannot rely on it.
  server_log()->debug("New channel initialized for client {}", address_);
}

std::string NetworkChannel::address() const {
  std::lock_guard lock(address_mutex_);
  // Returned as a copy, because set_address() may replace the string as soon as the lock is
  // released.
  return address_;
}

void NetworkChannel::set_address(std::string address) {
  std::lock_guard lock(address_mutex_);
  address_ = std::move(address);
}

void NetworkChannel::send_data(const MessageType& data, std::uint8_t channel, bool reliable,
                               std::optional<std::string> delivery) {
  // Done before the transport is looked up, so a malformed message gets its own error even when
  // the server is gone.
  const std::string text = serialize_and_validate_message(data);
  std::optional<std::string_view> mode;
  if (delivery) mode = *delivery;
  // Holding the transport for the call keeps it alive even if the server is
  // being destroyed meanwhile.
  const auto transport = transport_.lock();
  if (!transport) throw tessal_core::net::TransportError("Server is not running");
  // The session is what the transport goes by: wherever it moved, this is
  // the client.
  transport->send_to(address(), text, channel, reliable, mode, session_);
}

NetworkServer& NetworkChannel::server_instance() const {
  NetworkServer* server = life_->get();
  if (!server) throw std::runtime_error("Server is not running");
  return *server;
}

void NetworkChannel::disconnect() {
  // Does nothing once the server is gone. shared_from_this() needs the channel to be held by a
  // shared_ptr, so a channel factory must create it that way.
  if (NetworkServer* server = life_->get()) server->disconnect_channel(shared_from_this());
}

void NetworkChannel::close() { disconnect(); }

void NetworkChannel::disconnect_after_delivery() {
  if (NetworkServer* server = life_->get()) server->disconnect_channel(shared_from_this(), true);
}

void NetworkChannel::register_handler(const std::string& action, HandlerType handler) {
  handlers_[action] = std::move(handler);
}

bool NetworkChannel::unregister_handler(const std::string& action) { return handlers_.erase(action) > 0; }

void NetworkChannel::clear_handlers() { handlers_.clear(); }

void NetworkChannel::network(const MessageType& data) {
  const auto self = shared_from_this();  // stays valid if a handler disconnects it
  const auto found = data.find("action");
  const MessageType action = found == data.end() ? MessageType() : *found;
  if (!utils::truthy(action)) {
    server_log()->error("Invalid network data from {}, missing 'action': {}", address(), printable(data));
    return;
  }
  // update() drops heartbeats before calling this method, so a heartbeat never reaches the store
  // to last_action_. A message without a usable action returns above and moves neither time here.
  last_activity_.store(clock_.monotonic());
  last_action_.store(clock_.monotonic());
  if (action.is_array() || action.is_object()) {
    throw std::invalid_argument(fmt::format("action must be a text, got {}", json_kind_name(action)));
  }
  if (action.is_string()) {
    const auto handler = handlers_.find(action.get_ref<const std::string&>());
    if (handler != handlers_.end()) {
      const HandlerType call = handler->second;  // the handler may unregister itself
      // A handler's error is caught here, so it is logged with its action and does not reach
      // update(), which would record it as a bad payload.
      try {
        call(data);
      } catch (const std::exception& e) {
        server_log()->error("Error in channel handler for action '{}': {}", action.get<std::string>(),
                            e.what());
      }
      return;
    }
  }
  // Reached by strings without a handler and by other kinds too: an action of 7 is neither text
  // nor a container, so it ends up here.
  handle_unrecognized_action(action, data);
}

void NetworkChannel::handle_unrecognized_action(const MessageType& action, const MessageType& data) {
  server_log()->debug("Unrecognized action '{}' from {}: {}",
                      action.is_string() ? action.get<std::string>() : printable(action), address(),
                      printable(data));
}

// -------------------------------------------------------------- server ----

NetworkServer& NetworkServer::get_instance() {
  {
    std::lock_guard lock(current_server_mutex);
    if (current_server) return *current_server;
  }
  // Constructed with the lock released, because the constructor takes the same mutex and
  // std::mutex cannot be locked twice by one thread.
  auto made = std::make_unique<NetworkServer>();
  std::lock_guard lock(current_server_mutex);
  owned_instance = std::move(made);
  return *current_server;
}

NetworkServer::NetworkServer(const std::string& host, std::uint16_t port, ChannelFactory channel_factory,
                             std::optional<double> inactivity_timeout, tessal_core::Clock& clock,
                             utils::TopicBus& bus, tessal_core::Clock* transport_clock)
    : clock_(clock), bus_(bus), life_(std::make_shared<ServerLife>()) {
  {
    // An early test, so that a second server fails before it binds a port. The lock is then
    // released for the slow work, which is why the test is repeated before the slot is filled.
    std::lock_guard lock(current_server_mutex);
    if (current_server) throw std::runtime_error("NetworkServer is a singleton. Use get_instance() instead.");
  }
  life_->server = this;
  // The transport can run on a clock of its own; the timeouts and budgets in this class go by
  // clock_.
  native_server_ = std::make_shared<tessal_core::net::NativeServer>(transport_clock ? *transport_clock : clock);
  native_server_->bind(host, port);
  channel_factory_ =
      channel_factory ? std::move(channel_factory) : [](NetworkServer& s, const std::string& a) {
        return std::make_shared<NetworkChannel>(s, a);
      };
  if (inactivity_timeout && *inactivity_timeout <= 0) {
    throw std::invalid_argument("inactivity_timeout must be positive or None");
  }
  inactivity_timeout_ = inactivity_timeout;
  // Wall time, to match get_uptime(), which subtracts it from another wall reading. Timeouts use
  // the monotonic clock instead.
  started_time_ = clock_.wall();
  {
    std::lock_guard lock(current_server_mutex);
    if (current_server) throw std::runtime_error("NetworkServer is a singleton. Use get_instance() instead.");
    // Comes after the steps that can fail, such as the bind. The destructor does not run for an
    // object whose constructor threw, so a slot filled earlier would be left dangling.
    current_server = this;
  }
  running = true;
  server_log()->info("Native UDP server transport bound to {}:{}", host, port);
}

NetworkServer::~NetworkServer() {
  {
    // Cleared under the mutex of the shared life record, which the channels hold too, so a channel
    // kept by someone else finds no server instead of a dead pointer.
    std::lock_guard lock(life_->mutex);
    life_->server = nullptr;
  }
  std::lock_guard lock(current_server_mutex);
  if (current_server == this) current_server = nullptr;
}

void NetworkServer::run(double tick_rate) {
  running = true;
  server_log()->info("Server event loop started.");
  try {
    while (running) {
      // Reads and clears the flag in one step, so an interrupt ends this loop once and does not
      // stop a later run().
      if (interrupted_.exchange(false)) {
        server_log()->info("Server event loop interrupted by user.");
        break;
      }
      update();
      // tick_rate is a pause, not a frequency: it is added to the time update() took, so a larger
      // value makes the loop slower.
      clock_.sleep_for(tick_rate);
    }
  } catch (...) {
    // Clients get the shutdown notice on this path too, before the error goes on to the caller.
    shutdown();
    throw;
  }
  shutdown();
}

std::shared_ptr<NetworkChannel> NetworkServer::register_channel(const std::string& address,
                                                                std::uint64_t session) {
  auto channel = channel_factory_(*this, address);
  // Set before the channel enters the tables and before the event goes out, since listeners may at
  // once send on it or disconnect it, and both go by the session.
  channel->session_ = session;
  {
    std::lock_guard lock(channels_mutex_);
    order_.push_back(channel);
    by_session_[session] = channel;
    by_address_[address] = channel;
  }
  // Published after the lock is released, because listeners may call methods that take
  // channels_mutex_. By the time this returns, a listener may already have removed the channel.
  bus_.publish("server.client_connected", utils::Kwargs{{"channel", utils::ObjectPtr(channel)}});
  return channel;
}

void NetworkServer::log_bad_payload(const std::string& address, const std::string& error, bool known) {
  std::size_t suppressed = 0;
  const bool allowed = payload_log_.allow(clock_.monotonic(), suppressed);
  // Written even when the current record is itself held back, so the count handed out by the
  // limiter is not lost.
  if (suppressed > 0) server_log()->error("{} more bad payloads were dropped without a record", suppressed);
  if (!allowed) return;
  if (known) {
    server_log()->error("Failed to parse network payload from {}: {}", address, error);
  } else {
    server_log()->error("Ignored payload from unknown client {}: {}", address, error);
  }
}

void NetworkServer::log_over_budget(const std::string& address) {
  std::size_t suppressed = 0;
  // Uses a limiter apart from the one for bad payloads, so a flood of one kind does not use up the
  // other's records.
  const bool allowed = budget_log_.allow(clock_.monotonic(), suppressed);
  if (suppressed > 0) server_log()->warn("{} more messages over a client's budget were dropped", suppressed);
  if (allowed) {
    server_log()->warn("Dropped a message from {}: over its budget of messages a second", address);
  }
}

void NetworkServer::update() {
  // Read once for the batch, so its messages share one time for budget and activity.
  const double now = clock_.monotonic();
  for (auto& event : native_server_->poll_events()) {
    // Checked before the payload is parsed: parsing is what a flood costs.
    if (!inbound_budget_.admit(event.peer, now) || !admit_unparsed(event.peer, event.session, event.data, now)) {
      // Dropped before its channel is looked up, so a message over budget does not count as
      // activity. admit_unparsed() is asked only when the peer's own budget has let the message
      // through.
      log_over_budget(event.peer);
      continue;
    }
    MessageType message;
    // The error is kept for later, because its treatment depends on the sender: a stranger is
    // evicted, while a client with a channel only has the payload logged.
    std::string parse_error;
    bool parsed = false;
    try {
      message = utils::wire::parse(event.data);
      parsed = true;
    } catch (const std::exception& e) {
      parse_error = e.what();
    }

    auto channel = find_session(event.session);
    // The session is known but the address is new, so the tables are corrected before the message
    // is handled.
    if (channel && channel->address() != event.peer) follow_move(channel, event.peer);
    if (!channel) {
      if (auto old = find_channel(event.peer); old && old->session() != event.session) {
        // A new session at this address: the client behind it restarted.
        // The old session is over (its unacknowledged messages are gone),
        // so its channel closes before the new session is heard.
        server_log()->info("Client {} started a new session", event.peer);
        close_channel(old, "replaced");
        if (find_session(old->session())) continue;  // still registered: the new session is never heard over the old channel
      }
      // Garbage opens no channel, and the transport forgets its sender.
      if (!parsed || !is_well_formed(message)) {
        log_bad_payload(event.peer, parsed ? "not a message with an action" : parse_error, false);
        native_server_->evict_client(event.peer, event.session);
        continue;
      }
      channel = register_channel(event.peer, event.session);
    }
    channel = find_session(event.session);
    if (!channel) continue;  // a listener of "server.client_connected" disconnected it
    // Comes before the parse result is looked at, so a known client that sends garbage still
    // counts as active.
    channel->set_last_activity(now);

    if (!parsed) {
      log_bad_payload(event.peer, parse_error, true);
      continue;
    }
    // Counts parsed messages on a registered channel, heartbeats included.
    ++stats_.messages_received;
    try {
      // New senders were already held to this by is_well_formed(), but a client with an open
      // channel can still send, say, a list.
      if (!message.is_object()) {
        throw std::invalid_argument(fmt::format("expected a dictionary, got {}", json_kind_name(message)));
      }
      const auto action = message.find("action");
      if (action != message.end() && action->is_string() && *action == kHeartbeatAction) continue;
      channel->network(message);
    } catch (const std::exception& e) {
      log_bad_payload(event.peer, e.what(), true);
    }
  }
  // Runs after the events, so messages already received are handled before their channel closes.
  // Lost channels go before inactive ones, so a client that is both is recorded as lost, and
  // after_update() sees the tables with both removed.
  disconnect_lost_channels();
  disconnect_inactive_channels();
  after_update();
}

void NetworkServer::follow_move(const std::shared_ptr<NetworkChannel>& channel, const std::string& address) {
  const std::string old = channel->address();
  // A move can be noticed twice, by an event from the new address and by a transport notice; the
  // second one stops here.
  if (old == address) return;
  channel->set_address(address);
  {
    std::lock_guard lock(channels_mutex_);
    // Another client may have taken over the old address by now, so the entry goes only if it
    // still names this channel.
    if (auto it = by_address_.find(old); it != by_address_.end() && it->second == channel) by_address_.erase(it);
    by_address_[address] = channel;
  }
  server_log()->info("Client {} moved to {}", old, address);
  client_moved(*channel, old);
}

void NetworkServer::disconnect_lost_channels() {
  for (const auto& notice : native_server_->poll_notices()) {
    // Session 0 is never looked up; such a notice is only logged.
    auto channel = notice.session != 0 ? find_session(notice.session) : nullptr;
    if (!channel) {
      // A session already closed here (a send after its end, or one that a
      // newer session replaced): nothing is left to close.
      server_log()->debug(
          "Transport notice for client {}, whose session here is over: {}; {} message(s) were "
          "not delivered",
          notice.peer, notice.reason, notice.lost_messages);
      continue;
    }
    switch (notice.kind) {
      case tessal_core::net::NoticeKind::kMoved:
        follow_move(channel, notice.peer);
        continue;
      case tessal_core::net::NoticeKind::kClosed:
        server_log()->info("Client {} closed its connection", notice.peer);
        close_channel(channel, "closed");
        continue;
      case tessal_core::net::NoticeKind::kEnded:
        // Leaves the switch and goes on to the code below, whereas the continue in the other two
        // cases moves to the next notice.
        break;
    }
    // Budgeted: the end of a flood of strangers ends thousands of sessions.
    std::size_t suppressed = 0;
    const bool allowed = lost_log_.allow(clock_.monotonic(), suppressed);
    if (suppressed > 0) server_log()->warn("{} more sessions ended by the transport without a record", suppressed);
    if (allowed) {
      server_log()->warn("Transport gave up on client {}: {}; {} message(s) were not delivered", notice.peer,
                         notice.reason, notice.lost_messages);
    }
    // Outside the test on allowed: the limiter holds back records, not the closing.
    close_channel(channel, "lost");
  }
}

void NetworkServer::close_channel(const std::shared_ptr<NetworkChannel>& channel, const char* why) {
  try {
    // close() normally ends in disconnect_channel(). If it throws first, the direct call below
    // still takes the channel out of the tables.
    channel->close();
  } catch (const std::exception& e) {
    server_log()->error("Error closing {} client {}: {}", why, channel->address(), e.what());
    disconnect_channel(channel);
  }
}

void NetworkServer::disconnect_inactive_channels() {
  if (!inactivity_timeout_) return;
  const double now = clock_.monotonic();
  std::vector<std::shared_ptr<NetworkChannel>> expired;
  for (auto& channel : channels()) {
    // The limit itself counts as expired: with a timeout of 30, a channel last heard at 70 is
    // closed at 100. Channels are collected first and closed after the scan.
    if (now - channel->last_activity() >= *inactivity_timeout_) expired.push_back(channel);
  }
  for (auto& channel : expired) {
    close_channel(channel, "inactive");
  }
}

void NetworkServer::disconnect_channel(const std::shared_ptr<NetworkChannel>& channel, bool after_delivery) {
  // Makes a call for a channel already removed harmless, and keeps an old channel object from
  // ending a session now held by another.
  if (!channel || find_session(channel->session()) != channel) return;
  const std::string address = channel->address();
  server_log()->info("Client disconnected: {}", address);
  // A failed eviction is only logged, so the channel still leaves the tables and listeners still
  // hear of it.
  try {
    native_server_->evict_client(address, channel->session(), after_delivery);
  } catch (const std::exception& e) {
    server_log()->error("Failed to evict native client {}: {}", address, e.what());
  }
  // Sent while the channel is still in the tables, so listeners can look it up, and without the
  // lock, which those lookups take.
  bus_.publish("server.client_disconnected", utils::Kwargs{{"channel", utils::ObjectPtr(channel)}});
  std::lock_guard lock(channels_mutex_);
  auto it = by_session_.find(channel->session());
  // Checked again, because the tables may have changed while listeners ran.
  if (it == by_session_.end() || it->second != channel) return;
  by_session_.erase(it);
  if (auto named = by_address_.find(channel->address()); named != by_address_.end() && named->second == channel)
    by_address_.erase(named);
  // remove() keeps the remaining channels in the order they joined.
  order_.erase(std::remove(order_.begin(), order_.end(), channel), order_.end());
}

void NetworkServer::require_sign_in() { native_server_->admit_as_guests(true); }

void NetworkServer::admit_player(const NetworkChannel& channel) {
  // A transport error is logged and goes no further, so it does not interrupt the caller's
  // sign-in.
  try {
    native_server_->admit_player(channel.address(), channel.session());
  } catch (const std::exception& e) {
    server_log()->error("Could not tell the transport that {} signed in: {}", channel.address(), e.what());
  }
}

void NetworkServer::broadcast(const MessageType& data, const NetworkChannel* exclude_channel,
                              std::uint8_t channel, bool reliable, std::optional<std::string> delivery) {
  const std::string text = serialize_and_validate_message(data);
  std::optional<std::string_view> mode;
  if (delivery) mode = *delivery;
  // A snapshot, so the sends below run without channels_mutex_.
  const auto targets = channels();
  if (!exclude_channel) {
    // The transport picks the recipients itself here, while the statistic counts the registered
    // channels.
    native_server_->broadcast(text, channel, reliable, mode);
    stats_.messages_sent += targets.size();
    return;
  }
  std::uint64_t count = 0;
  for (const auto& target : targets) {
    // Compared by identity. Of five channels with one excluded, four are sent to and counted; an
    // excluded channel that is not registered leaves all five.
    if (target.get() == exclude_channel) continue;
    native_server_->send_to(target->address(), text, channel, reliable, mode, target->session());
    ++count;
  }
  stats_.messages_sent += count;
}

double NetworkServer::get_uptime() const { return clock_.wall() - started_time_; }

std::size_t NetworkServer::get_client_count() const {
  std::lock_guard lock(channels_mutex_);
  // Counts registered channels, which may differ from the peers the transport knows.
  return order_.size();
}

void NetworkServer::shutdown() {
  server_log()->info("Server shutting down...");
  try {
    broadcast(MessageType{{"action", kShutdownAction}, {"message", kShutdownText}});
  } catch (const std::exception& e) {
    // A stopped transport or a full queue must not keep the server running.
    server_log()->error("Could not send the shutdown notice: {}", e.what());
  }
  // The notice goes out past flow control and is waited for, so every client
  // learns of the shutdown before the transport stops.
  native_server_->shutdown_gracefully(kShutdownLinger);
  {
    // Cleared only after the wait above, which runs without the lock. The tables are emptied
    // directly, so no "server.client_disconnected" goes out for these channels.
    std::lock_guard lock(channels_mutex_);
    order_.clear();
    by_session_.clear();
    by_address_.clear();
  }
  server_log()->info("Server shutdown complete");
}

std::shared_ptr<NetworkChannel> NetworkServer::find_channel(std::string_view address) const {
  std::lock_guard lock(channels_mutex_);
  const auto it = by_address_.find(std::string(address));
  // The shared pointer keeps the channel alive after the lock is gone, but not registered; an
  // unknown address gives null.
  return it == by_address_.end() ? nullptr : it->second;
}

std::shared_ptr<NetworkChannel> NetworkServer::find_session(std::uint64_t session) const {
  std::lock_guard lock(channels_mutex_);
  const auto it = by_session_.find(session);
  return it == by_session_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<NetworkChannel>> NetworkServer::channels() const {
  std::lock_guard lock(channels_mutex_);
  // A copy, so callers can loop over it while channels are being closed.
  return order_;
}

}  // namespace tessal::networking
