// The client's one connection to a game server: the session `Client` and the
// module functions around the current one.
//
// A session normalises the server address (client/address.hpp), claims the
// engine's single network-manager slot, connects, and starts its heartbeat
// thread. Every frame `update_client` runs the current session's receive step
// on the main thread: it drains the transport, decodes each message and hands
// it to the handler for its action, which mostly republishes it as a topic for
// the screens. While a screen loads its sound packs, messages are held (at
// most MAX_LOADING_PACKETS) and replayed LOADING_REPLAY_PER_FRAME per frame
// once the next screen is in; map-manifest messages are never held.
//
// A dead server is noticed: the heartbeat goes reliably every 10 s, so the
// server's transport acknowledges it, and the connection counts as lost when
// the transport gave up, a heartbeat send failed, or nothing at all came from
// the server for kSilenceLimitSeconds (looked at on each heartbeat wake). The
// next receive step then publishes "disconnected" once, on the main thread.
// A server that says it is shutting down ("server_shutdown") is left at once,
// the same way, with no wait: "disconnected" then carries the server's text
// (through the translation call) as "message", for the scene to say in place
// of its own; during a loading, which holds the session's messages, the text
// is spoken, the session closed and the loading given up for the main menu.
//
// Threads: construction, update, disconnect and every handler run on the main
// thread; the heartbeat thread shares only atomics with them; send_data may be
// called from any thread (the transport is shared, so a late send reaches
// either the live transport or the "not connected" warning).
//
// Logger: "client".
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game_client/client/address.hpp"
#include "game_client/client/manifests.hpp"
#include "tessal/core/i18n.hpp"
#include "tessal/networking/client.hpp"
#include "tessal/utils/threading_utils.hpp"

namespace game_client::client {

using tessal::networking::MessageType;

inline constexpr std::size_t MAX_LOADING_PACKETS = 4096;
inline constexpr std::size_t LOADING_REPLAY_PER_FRAME = 128;
// Least time between two heartbeats; the server forgets a client after 30 s
// of silence, so 10 s leaves room for two lost ones.
inline constexpr double kHeartbeatInterval = 10.0;
// The heartbeat thread's wake period: its longest wait on the stop flag.
inline constexpr double kHeartbeatWakeSeconds = 1.0;
// A receive step this late is a stalled main loop worth one log line.
inline constexpr double kStallThresholdSeconds = 2.0;
// Nothing from the server for this long (two heartbeats unanswered, plus
// slack) means it is gone; the server's own limit is 30 s.
inline constexpr double kSilenceLimitSeconds = 25.0;
// What a server that is shutting down says when its notice carries no text.
inline constexpr const char* kServerShutdownText = tessal::core::i18n::N_("Server is shutting down");

// What a session needs from its surroundings; tests replace each part.
struct SessionOptions {
  tessal_core::Clock* clock = nullptr;      // null: the real clock
  tessal::utils::TopicBus* bus = nullptr;   // null: the process-wide bus
  bool heartbeat_thread = true;             // tests drive heartbeat_wake() themselves
  std::function<bool()> loading;            // empty: resources::loading_transition
  std::function<void()> cancel_loading;     // empty: resources::cancel_loading
  std::function<void(const std::string&)> speak;  // empty: translated speech output
};

class Client : public tessal::networking::ClientManager {
 public:
  // Errors of the address (std::invalid_argument, std::runtime_error), of the
  // single-instance slot and of the connect reach the caller; a failed
  // connect frees the slot again, so the next attempt can be made.
  Client(std::string_view host, std::int64_t port, SessionOptions options = {});
  Client(std::string_view host, std::string_view port, SessionOptions options = {});
  ~Client() override;

  // channel first, as every caller writes it. Any thread.
  void send_data(std::uint8_t channel, const MessageType& data, bool reliable = true);
  void send_chat_msg(const std::string& msg, const std::string& channel);
  // Ends the session: heartbeat stopped and joined, goodbye sent, transport
  // released, slot freed, an offline game's server stopped. Safe twice.
  void disconnect() override;
  // One receive step (main thread, once per frame).
  void update() override;
  // Dispatches one decoded message to its handler.
  void network(const MessageType& data);
  // Logs and publishes "disconnected" (with "message" after a shutdown
  // notice).
  void disconnected();
  void begin_loading_replay();
  // Whether a loading holds this session's messages now.
  bool loading_now() const;
  void replay_loading_packets();
  // One wake of the heartbeat thread: heartbeat when due, silence and stall
  // checks. Public so tests step it on a fake clock.
  void heartbeat_wake();

  // True once the connection counts as lost (see the file comment).
  bool connection_lost() const { return lost_.load(); }
  std::size_t queued_packets() const { return loading_packets_.size(); }
  const std::map<std::string, Json>& map_manifests() const { return manifests_.manifests(); }

  std::string host;
  std::uint16_t port = 0;
  std::optional<std::string> player_name;
  bool is_admin = false;
  bool is_offline = false;
  double heartbeat_interval = kHeartbeatInterval;

 protected:
  void on_connection_lost(const std::string& reason, std::size_t lost_messages) override;

 private:
  Client(ServerAddress address, SessionOptions options);
  using Handler = void (Client::*)(const MessageType&);
  static const std::map<std::string, Handler, std::less<>>& handlers();

  void dispatch_guarded(const MessageType& data);
  void overflow();
  // Leaves a session whose screen is still loading: `text` spoken (it is
  // translated), the session closed, the loading cancelled to the main menu.
  void abandon_loading(const std::string& text);
  void publish(std::string_view topic, const tessal::utils::Kwargs& kwargs = {});
  void speak(const std::string& text);
  void send_heartbeat();
  void performance_step(double started);

  // Handlers whose work is more than a republication.
  void cmd_logged(const MessageType& data);
  void cmd_connected(const MessageType& data);
  void cmd_message(const MessageType& data);
  void cmd_map_message(const MessageType& data);
  void cmd_private_message(const MessageType& data);
  void cmd_announce(const MessageType& data);
  void cmd_give_ammo(const MessageType& data);
  void cmd_map_manifest(const MessageType& data);
  void cmd_map_manifest_transfer_start(const MessageType& data);
  void cmd_map_manifest_transfer_chunk(const MessageType& data);
  void cmd_map_manifest_transfer_complete(const MessageType& data);
  void cmd_server_shutdown(const MessageType& data);

  tessal_core::Clock& clock_;
  tessal::utils::TopicBus& topic_bus_;
  SessionOptions options_;
  ManifestAssembler manifests_;
  std::deque<MessageType> loading_packets_;
  bool replaying_loading_packets_ = false;

  std::unique_ptr<tessal::utils::RepeatingTimer> heartbeat_;
  std::atomic<double> last_update_at_;
  std::atomic<bool> reported_update_stall_{false};
  double connected_at_ = 0;
  double next_heartbeat_ = 0;
  std::atomic<bool> heartbeat_ended_{false};
  std::atomic<bool> lost_{false};
  bool reported_lost_ = false;
  // The server's own words when it said it was shutting down.
  std::optional<std::string> shutdown_message_;
  // Whether this session still holds the engine's single-instance slot: an
  // old session closed again later must not free a newer session's slot.
  bool holds_slot_ = true;

  double performance_next_report_ = 0;
  std::vector<std::pair<std::string, long>> performance_packets_;
  double performance_poll_total_ = 0;
  double performance_poll_max_ = 0;
  long performance_polls_ = 0;
};

// The current session, or null.
std::shared_ptr<Client> current();
// Creates the current session unless there is one. Without arguments the
// server comes from the settings (connection.server, connection.port); given
// values are used as they are and no setting is written.
void init_client(std::optional<std::string> host = std::nullopt, std::optional<std::int64_t> port = std::nullopt,
                 SessionOptions options = {});
// The update hook: the current session's receive step, if any.
void update_client();
// Closes the current session (if any) and forgets it.
void close();
// Forgets the current session without closing it (after it closed itself).
void clear_current(const Client* session);

// Test seam: every request a session sends (heartbeats aside) is also handed
// to `observer`, on the sending thread, before it goes out. Empty: none.
// Set it while no session sends (before start-up, after shutdown).
void set_send_observer_for_testing(std::function<void(const MessageType&)> observer);
// Test seam: every message a session hands its handlers (live or replayed
// after loading) is also handed to `observer` first, on the session's
// thread. Empty: none. Set it while no session runs.
void set_receive_observer_for_testing(std::function<void(const MessageType&)> observer);

}  // namespace game_client::client
