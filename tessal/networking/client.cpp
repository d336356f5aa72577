/*
 * Moves messages both ways between the game and a replaceable native transport. Outgoing ones are
 * checked and turned into text, then handed over; update() drains incoming ones and passes each to
 * a handler or the bus. Methods copy the transport pointer under client_mutex_ and work on that
 * copy with the lock released, so a swap cannot pull the transport from under a call. The handler
 * map and heartbeat time have no lock. Until init_connection() fills the pointer, update() does
 * nothing and send() only validates and warns.
 */
#include "tessal/networking/client.hpp"

#include <fmt/format.h>

#include <vector>
#include <spdlog/spdlog.h>

#include "tessal/utils/wire.hpp"
#include "tessal_core/src/net/native_client.hpp"
#include "tessal_core/src/net/queues.hpp"
#include "tessal_core/src/support/log.hpp"

namespace tessal::networking {

namespace {

// Guards both the slot below and owned_instances.
std::mutex current_manager_mutex;
// Does not own the manager, which may also be an object the caller constructed.
ClientManager* current_manager = nullptr;
// Managers get_instance() made. One released by release_instance() may still
// be in use by whoever released it, so it lives on here; there is one per
// released connection at most.
std::vector<std::unique_ptr<ClientManager>> owned_instances;

const std::shared_ptr<spdlog::logger>& client_log() {
  static const auto logger = tessal_core::log::get("tessal.networking.client");
  return logger;
}

}  // namespace

ClientManager& ClientManager::get_instance() {
  {
    std::lock_guard lock(current_manager_mutex);
    if (current_manager) return *current_manager;
  }
  // Constructed outside the lock: the constructor takes it to fill the slot.
  auto made = std::make_unique<ClientManager>();
  // Taken before the pointer moves into the vector. Growth of the vector moves the pointers, not
  // the managers, so the reference stays valid.
  ClientManager& manager = *made;
  std::lock_guard lock(current_manager_mutex);
  owned_instances.push_back(std::move(made));
  return manager;
}

void ClientManager::release_instance() {
  std::lock_guard lock(current_manager_mutex);
  current_manager = nullptr;
}

ClientManager::ClientManager(std::optional<double> interval, tessal_core::Clock& clock, utils::TopicBus& bus)
    : heartbeat_interval(interval), clock_(clock), bus_(bus) {
  // Held across test and assignment, so two threads cannot both find the slot empty. A throw below
  // leaves the slot as it was.
  std::lock_guard lock(current_manager_mutex);
  if (current_manager) throw std::runtime_error("ClientManager is a singleton. Use get_instance() instead.");
  if (interval && *interval <= 0) throw std::invalid_argument("heartbeat_interval must be positive or None");
  current_manager = this;
}

ClientManager::~ClientManager() {
  std::lock_guard lock(current_manager_mutex);
  // A released manager may be destroyed after its successor has filled the slot, and must not
  // empty it then.
  if (current_manager == this) current_manager = nullptr;
}

void ClientManager::register_handler(const std::string& action, HandlerType handler) {
  handlers_[action] = std::move(handler);
}

bool ClientManager::unregister_handler(const std::string& action) { return handlers_.erase(action) > 0; }

void ClientManager::clear_handlers() { handlers_.clear(); }

std::shared_ptr<tessal_core::net::NativeClient> ClientManager::client() const {
  std::lock_guard lock(client_mutex_);
  return client_;
}

void ClientManager::init_connection(const std::string& host, std::uint16_t port) {
  client_log()->info("Connecting native client to {}:{}", host, port);
  auto fresh = std::make_shared<tessal_core::net::NativeClient>(clock_);
  {
    std::lock_guard lock(client_mutex_);
    client_ = fresh;
  }
  fresh->connect(host, port);
  // Cleared first so that no schedule from an earlier connection survives when heartbeats are off.
  // With an interval of 10, connecting at 100 makes the first one due at 110.
  next_heartbeat_.reset();
  if (heartbeat_interval && *heartbeat_interval != 0)
    next_heartbeat_ = clock_.monotonic() + *heartbeat_interval;
}

void ClientManager::disconnect() {
  std::shared_ptr<tessal_core::net::NativeClient> old;
  {
    std::lock_guard lock(client_mutex_);
    // The move leaves client_ null, so new sends find no transport while the old one disconnects
    // outside the lock. A second disconnect() finds nothing to do.
    old = std::move(client_);
  }
  if (old) {
    try {
      old->disconnect();
    } catch (const std::exception& e) {
      client_log()->warn("Error during client disconnect: {}", e.what());
    }
  }
  next_heartbeat_.reset();
}

void ClientManager::close() { disconnect(); }

void ClientManager::update() {
  auto transport = client();
  if (!transport) return;
  // With an interval of 10 and a heartbeat due at 110, an update at 135 sends one and sets the
  // next for 145.
  if (next_heartbeat_ && clock_.monotonic() >= *next_heartbeat_) {
    send(MessageType{{"action", kHeartbeatAction}}, Channel::DEFAULT, false);
    // Counted from the send, so a late update sends one heartbeat, not a burst.
    next_heartbeat_ = clock_.monotonic() + heartbeat_interval.value_or(0);
  }
  for (auto& event : transport->poll_events()) {
    // The try sits inside the loop, so a bad payload or a throwing handler costs only its own
    // message.
    try {
      const MessageType message = parse_message(event.data);
      const auto found = message.find("action");
      // A missing action becomes null, which matches no handler and so goes to the bus.
      const MessageType action = found == message.end() ? MessageType() : *found;
      if ((action.is_array() || action.is_object()) && !action.empty()) {
        throw std::invalid_argument(fmt::format("action must be a text, got {}", json_kind_name(action)));
      }
      if (utils::truthy(action) && action.is_string()) {
        const auto handler = handlers_.find(action.get_ref<const std::string&>());
        if (handler != handlers_.end()) {
          // Erasing or replacing the map entry during the call would destroy the function being
          // run, hence the copy.
          const HandlerType call = handler->second;  // may unregister itself
          call(message);
          continue;
        }
      }
      bus_.publish("network.event", utils::Kwargs{{"info", message}, {"channel", int(event.channel)}});
    } catch (const std::exception& e) {
      client_log()->error("Failed to parse network payload from server: {}", e.what());
    }
  }
  check_connection();
}

bool ClientManager::check_connection() {
  // Fetched afresh, since a handler run by update() may have dropped or replaced the transport.
  auto transport = client();
  if (!transport) return false;
  bool lost = false;
  for (const auto& notice : transport->poll_notices()) {
    lost = true;
    client_log()->error("Connection to server {} lost: {}; {} message(s) were not delivered", notice.peer,
                        notice.reason, notice.lost_messages);
    on_connection_lost(notice.reason, notice.lost_messages);
  }
  return !lost;
}

void ClientManager::on_connection_lost(const std::string& reason, std::size_t lost_messages) {
  bus_.publish("network.connection_lost",
               utils::Kwargs{{"reason", reason}, {"lost_messages", static_cast<std::int64_t>(lost_messages)}});
}

void ClientManager::send(const MessageType& data, std::uint8_t channel, bool reliable,
                         std::optional<std::string> delivery) {
  // Comes before the transport test, so a malformed message throws even while disconnected.
  const std::string text = serialize_and_validate_message(data);
  auto transport = client();
  if (!transport) {
    client_log()->warn("Cannot send data: client is not connected");
    return;
  }
  std::optional<std::string_view> mode;
  if (delivery) mode = *delivery;
  transport->send(text, channel, reliable, mode);
}

void ClientManager::send_unreliable(const MessageType& data, std::uint8_t channel) {
  send(data, channel, false);
}

void ClientManager::send_reliable(const MessageType& data, std::uint8_t channel) {
  send(data, channel, true);
}

bool ClientManager::is_connected() const {
  auto transport = client();
  return transport && transport->is_connected();
}

}  // namespace tessal::networking
