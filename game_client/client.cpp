/*
 * Holds one network session with the game server and turns its messages into topics on a bus.
 * update() polls the transport, parses each payload and passes it through dispatch_guarded() to
 * network(), which looks for a handler first and a plain republish second. While a loading runs,
 * messages other than map manifests and a shutdown notice wait in a queue that later updates
 * replay in order, ahead of newer ones. An optional timer thread sends heartbeats and flags a dead
 * link in lost_, which update() reports once. A mutex-guarded slot keeps the current session;
 * init_client() fills it, close() or clear_current() empties it.
 */
#include "game_client/client.hpp"

#include <fmt/format.h>

#include <chrono>
#include <exception>
#include <mutex>

#include "game_client/configuration/configuration.hpp"
#include "game_client/offline_server.hpp"
#include "game_client/resources.hpp"
#include "tessal/core/i18n.hpp"
#include "tessal/core/output.hpp"
#include "tessal/utils/topics.hpp"
#include "tessal/utils/wire.hpp"
#include "tessal_core/src/net/native_client.hpp"
#include "tessal_core/src/support/log.hpp"

#include <spdlog/spdlog.h>

namespace game_client::client {

namespace {

using tessal::utils::Kwargs;

const std::shared_ptr<spdlog::logger>& client_log() {
  static const auto logger = tessal_core::log::get("client");
  return logger;
}

// disconnect() sends this while the transport is still open. The same word coming from the server
// is republished as the topic "player-disconnected".
constexpr std::string_view kGoodbyeAction = "disconnect";

bool is_manifest_action(std::string_view action) {
  return action == "map_manifest" || action == "map_manifest_transfer_start" ||
         action == "map_manifest_transfer_chunk" || action == "map_manifest_transfer_complete";
}

// Actions a loading never holds back.
bool passes_loading(std::string_view action) {
  // Held back, a shutdown notice would reach cmd_server_shutdown() only once the loading had
  // ended, too late for the branch there that abandons the loading.
  return is_manifest_action(action) || action == "server_shutdown";
}

// How a republishing handler passes the message on.
enum class Kind { data, bare };
struct Republish {
  const char* topic;
  Kind kind;
};

// Actions that only become a topic: the message as `data`, or nothing.
const std::map<std::string, Republish, std::less<>>& republished() {
  // network() consults handlers() before this table, so an action listed in both would never be
  // republished from here. Topics need not match their action: "start_round" goes out as
  // "start-new-round", and "player_score" and "scores" share one topic.
  static const std::map<std::string, Republish, std::less<>> table = {
      {"auth_failed", {"auth_failed", Kind::data}},
      {"profile_name_required", {"profile_name_required", Kind::data}},
      {"profile_name_error", {"profile_name_error", Kind::data}},
      {"player_banned", {"player_banned", Kind::data}},
      {"update_client", {"update_client", Kind::bare}},
      {"wrong_password", {"wrong_pass", Kind::bare}},
      {"registered", {"registered", Kind::data}},
      {"profile_name_change_requested", {"profile_name_change_requested", Kind::data}},
      {"profile_name_change_error", {"profile_name_change_error", Kind::data}},
      {"sent_private_message", {"sent-private-message", Kind::data}},
      {"mute", {"mute", Kind::data}},
      {"unmute", {"unmute", Kind::data}},
      {"banned", {"banned", Kind::data}},
      {"you_banned", {"you_banned", Kind::bare}},
      {"deny", {"deny", Kind::data}},
      {"get_games", {"list_games", Kind::data}},
      {"players", {"players", Kind::data}},
      {"player_list", {"playerlist", Kind::data}},
      {"player_connected", {"player_connected", Kind::data}},
      {"map_connected", {"map_connected", Kind::data}},
      {"start_game", {"game_started", Kind::data}},
      {"game_unavailable", {"game-unavailable", Kind::bare}},
      {"change_host", {"change_host", Kind::bare}},
      {"player_left", {"player_left", Kind::data}},
      {"disconnect", {"player-disconnected", Kind::data}},
      {"ranking", {"ranking", Kind::data}},
      {"safe", {"safe", Kind::data}},
      {"player_score", {"scores", Kind::data}},
      {"scores", {"scores", Kind::data}},
      {"create_object", {"create_object", Kind::data}},
      {"move_object", {"move_object", Kind::data}},
      {"move_zombie", {"move_zombie", Kind::data}},
      {"move_zombies", {"move_zombies", Kind::data}},
      {"remove_player", {"remove_player", Kind::data}},
      {"zombie_damaged", {"zombie_damaged", Kind::data}},
      {"zombie_killed", {"zombie_killed", Kind::data}},
      {"zombie_attack", {"zombie_attack", Kind::data}},
      {"play_zombie_sound", {"play_zombie_sound", Kind::data}},
      {"play_player_sound", {"play_player_sound", Kind::data}},
      {"debug_zombies", {"debug_zombies", Kind::bare}},
      {"shoot", {"shoot", Kind::data}},
      {"weapon_state", {"weapon_state", Kind::data}},
      {"get_health", {"get_health", Kind::data}},
      {"revive", {"revive", Kind::data}},
      {"weapon_from_box", {"weapon_from_box", Kind::data}},
      {"box_location", {"box_location", Kind::data}},
      {"move_box", {"move_box", Kind::bare}},
      {"weapon_from_wall", {"weapon_from_wall", Kind::data}},
      {"perk", {"perk", Kind::data}},
      {"powerup", {"powerup", Kind::data}},
      {"door_opened", {"door-opened", Kind::data}},
      {"power_on", {"power-on", Kind::data}},
      {"power_required", {"power-required", Kind::data}},
      {"nomoney", {"nomoney", Kind::data}},
      {"start_round", {"start-new-round", Kind::data}},
      {"finish_round", {"finish-round", Kind::data}},
      {"gameover", {"gameover", Kind::bare}},
  };
  return table;
}

// The printable form of a value in a log line (a text in single quotes).
std::string printable(const MessageType& value) {
  if (value.is_string()) return "'" + value.get<std::string>() + "'";
  // update() calls this outside its try block, so an exception from the dump would break off the
  // whole receive step; a fixed text takes its place.
  try {
    return tessal::utils::wire::dump(value);
  } catch (const std::exception&) {
    return "<unprintable>";
  }
}

// A member that must be a text; a message with anything else there is
// malformed (the server sends texts) and is dropped by the receive step.
const std::string& text_member(const MessageType& data, const char* key) {
  const auto it = data.find(key);
  if (it == data.end() || !it->is_string()) {
    throw std::invalid_argument(fmt::format("'{}' must be a text", key));
  }
  return it->get_ref<const std::string&>();
}

// The setting may be a list or a single text. Names are compared exactly, so "Bot" does not mute
// "bot"; without configuration, section or value nobody is muted.
bool is_muted(const std::string& name) {
  if (!configuration::has_app()) return false;
  const auto* settings = configuration::app().section("settings");
  if (!settings) return false;
  const auto* value = settings->find("muted_users");
  if (!value) return false;
  if (const auto* list = std::get_if<std::vector<std::string>>(value)) {
    return std::find(list->begin(), list->end(), name) != list->end();
  }
  if (const auto* one = std::get_if<std::string>(value)) return *one == name;
  return false;
}

bool performance_debug() {
  if (!configuration::has_app()) return false;
  const auto* settings = configuration::app().section("settings");
  return settings && settings->get_bool("performance_debug", false);
}

// Poll durations use the real steady clock, while the spacing of the reports follows clock_; a
// reading of one must not be subtracted from the other.
double performance_now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// ------------------------------------------------------------ construction --

Client::Client(std::string_view host, std::int64_t port, SessionOptions options)
    : Client(normalize_server_address(host, port), std::move(options)) {}

Client::Client(std::string_view host, std::string_view port, SessionOptions options)
    : Client(normalize_server_address(host, port), std::move(options)) {}

// Connects before it returns and throws when that fails. A missing clock or bus in the options
// falls back to the shared one. `options` ends up moved into options_, so the body must read
// options_ alone.
Client::Client(ServerAddress address, SessionOptions options)
    : tessal::networking::ClientManager(std::nullopt,
                                        options.clock ? *options.clock : tessal_core::system_clock(),
                                        options.bus ? *options.bus : tessal::utils::topics()),
      host(std::move(address.host)),
      port(address.port),
      clock_(options.clock ? *options.clock : tessal_core::system_clock()),
      topic_bus_(options.bus ? *options.bus : tessal::utils::topics()),
      options_(std::move(options)),
      manifests_(
          clock_, [this](const Json& record) { publish("map-manifest", Kwargs{{"data", record}}); },
          [this] { speak(tessal::core::i18n::N_("The map could not be received from the server.")); }),
      last_update_at_(clock_.monotonic()) {
  // The deadlines count from one reading and are set before the timer starts, because
  // heartbeat_wake() reads connected_at_ and next_heartbeat_ on the timer's thread.
  const double now = clock_.monotonic();
  connected_at_ = now;
  next_heartbeat_ = now + heartbeat_interval;
  performance_next_report_ = now + 1.0;
  try {
    init_connection(transport_host(host), port);
  } catch (...) {
    // No session exists after a failed connect, so nothing would ever free
    // the slot: free it here so the next attempt can be made.
    ClientManager::disconnect();
    tessal::networking::ClientManager::release_instance();
    throw;
  }
  if (options_.heartbeat_thread) {
    tessal::utils::TimerOptions timer;
    timer.name = "duskward-network-heartbeat";
    timer.clock = &clock_;
    timer.daemon = true;
    heartbeat_ = std::make_unique<tessal::utils::RepeatingTimer>(kHeartbeatWakeSeconds,
                                                                 [this] { heartbeat_wake(); }, timer);
    // Started only after heartbeat_ holds the timer, since a wake whose send fails cancels the
    // timer through that pointer.
    heartbeat_->start();
  }
}

// An exception leaving a destructor would end the program, so a failure is logged instead.
// disconnect() may have run before; the emptied heartbeat_ and the cleared holds_slot_ keep this
// run from joining or releasing twice.
Client::~Client() {
  try {
    disconnect();
  } catch (const std::exception& e) {
    client_log()->error("Error while closing the session: {}", e.what());
  }
}

// ----------------------------------------------------------------- sending --

namespace {
// Empty until a test sets it, and then send_data() calls it just before sending. Heartbeats go
// straight to send() and chat dropped offline returns earlier, so neither is observed.
std::function<void(const MessageType&)>& send_observer() {
  static std::function<void(const MessageType&)> observer;
  return observer;
}
}  // namespace

void set_send_observer_for_testing(std::function<void(const MessageType&)> observer) {
  send_observer() = std::move(observer);
}

namespace {
std::function<void(const MessageType&)>& receive_observer() {
  static std::function<void(const MessageType&)> observer;
  return observer;
}
}  // namespace

void set_receive_observer_for_testing(std::function<void(const MessageType&)> observer) {
  receive_observer() = std::move(observer);
}

void Client::send_data(std::uint8_t channel, const MessageType& data, bool reliable) {
  if (is_offline && data.is_object()) {
    const auto action = data.find("action");
    if (action != data.end() && action->is_string() &&
        (*action == "com.message" || *action == "com.private_message")) {
      client_log()->debug("Ignoring social message from an offline game");
      return;
    }
  }
  if (const auto& observer = send_observer()) observer(data);
  send(data, channel, reliable);
}

void Client::send_chat_msg(const std::string& msg, const std::string& channel) {
  send_data(0, MessageType{{"action", "com.message"}, {"message", msg}, {"channel", channel}});
}

void Client::send_heartbeat() {
  // Reliable, so the server's transport acknowledges it: an idle session
  // hears its server at least once per interval, or learns it is gone.
  send(MessageType{{"action", tessal::networking::kHeartbeatAction}}, 0, true);
}

// The order matters: the heartbeat is stopped and joined first, so no wake sends on a closing
// transport; the goodbye goes out while the transport is still there; the slot is given back last.
// Because of the join, this must not be called from the heartbeat's own thread.
void Client::disconnect() {
  loading_packets_.clear();
  replaying_loading_packets_ = false;
  if (heartbeat_) {
    heartbeat_->cancel();
    // The wake never blocks (sends only queue), so this returns within a
    // moment of a wake in progress.
    heartbeat_->join();
    heartbeat_.reset();
  }
  if (client()) {
    try {
      send_data(0, MessageType{{"action", kGoodbyeAction}});
    } catch (const std::runtime_error& e) {
      client_log()->debug("Client was already disconnected");
    }
  }
  ClientManager::disconnect();
  if (holds_slot_) {
    tessal::networking::ClientManager::release_instance();
    holds_slot_ = false;
  }
  // Off the frame: the child is reaped by the sidecar's own worker.
  if (is_offline) sidecar().stop_in_background();
}

// ---------------------------------------------------------------- heartbeat --

void Client::heartbeat_wake() {
  if (heartbeat_ended_.load()) return;
  const double now = clock_.monotonic();
  if (now >= next_heartbeat_) {
    try {
      send_heartbeat();
    } catch (const std::runtime_error&) {
      client_log()->debug("Heartbeat stopped because the transport is closed");
      // This is the timer's own thread, so the timer is cancelled but not joined, which would mean
      // waiting for itself. Setting lost_ leaves it to update() to publish the loss from its own
      // thread.
      heartbeat_ended_ = true;
      lost_ = true;
      if (heartbeat_) heartbeat_->cancel();
      return;
    }
    // Counted from this wake, not from the missed due time, so a long pause is followed by one
    // heartbeat rather than a burst.
    next_heartbeat_ = now + heartbeat_interval;
  }
  if (auto transport = client()) {
    // Until anything is heard, silence counts from the connect. The max also covers an older
    // reading: connected at 100 with 98 as last heard, silence is measured from 100.
    const double heard = std::max(connected_at_, transport->last_heard().value_or(connected_at_));
    if (now - heard >= kSilenceLimitSeconds) lost_ = true;
  }
  const double stalled_for = now - last_update_at_.load();
  // The exchange must stay behind the time test: run first, it would mark a stall as reported when
  // there was none. It gives one warning per stall, until update() clears the flag.
  if (stalled_for >= kStallThresholdSeconds && !reported_update_stall_.exchange(true)) {
    // C++ offers no portable way to read another thread's call stack.
    client_log()->warn(
        "Client update loop stalled for {:.1f}s; network heartbeat remains active. Main-thread stack:\n{}",
        stalled_for, "unavailable");
  }
}

void Client::on_connection_lost(const std::string& reason, std::size_t lost_messages) {
  client_log()->debug("Transport gave up on the server ({}; {} message(s) lost)", reason, lost_messages);
  lost_ = true;
}

void Client::disconnected() {
  client_log()->debug("Received disconnection signal.");
  // The "message" argument exists only after an announced shutdown, so a listener cannot count on
  // it for an ordinary loss.
  if (shutdown_message_) {
    publish("disconnected", Kwargs{{"message", *shutdown_message_}});
  } else {
    publish("disconnected");
  }
}

// ------------------------------------------------------------ receive step --

void Client::update() {
  const double started = performance_now();
  // Stamped before the early return, so frames without a transport do not count as a stall. The
  // flag is cleared after the stamp; the other way round, a wake in between could report the same
  // stall again.
  last_update_at_ = clock_.monotonic();
  reported_update_stall_ = false;
  auto transport = client();
  if (!transport) return;
  manifests_.expire();
  // The session owns the hand-over from loading: once the loading it held
  // messages for has ended (the loading scene switched on this frame, before
  // the update hooks), they are replayed from this frame on, ahead of any
  // newer one.
  if (!replaying_loading_packets_ && !loading_packets_.empty() && !loading_now()) begin_loading_replay();
  if (replaying_loading_packets_) {
    replay_loading_packets();
    if (!client()) return;
  }
  const bool counting = performance_debug();
  for (auto& event : transport->poll_events()) {
    MessageType message;
    try {
      message = tessal::utils::wire::parse(event.data);
    } catch (const std::exception& e) {
      client_log()->error("Ignoring invalid network payload from server: {}", e.what());
      continue;
    }
    // Malformed messages get a name too, for the counts and the loading test below; rejecting them
    // is left to network().
    std::string action = "invalid";
    if (message.is_object()) {
      const auto it = message.find("action");
      action = it == message.end() ? "unknown" : (it->is_string() ? it->get<std::string>() : printable(*it));
    }
    if (counting) {
      auto entry = std::find_if(performance_packets_.begin(), performance_packets_.end(),
                                [&](const auto& p) { return p.first == action; });
      if (entry == performance_packets_.end()) {
        performance_packets_.emplace_back(action, 1);
      } else {
        ++entry->second;
      }
    }
    // Asked again for each message, because the handler of the one before may have started a
    // loading.
    const bool loading = loading_now();
    // New messages also queue while older ones are being replayed, or they would overtake them.
    // With three held and two replayed a frame, a message arriving in the first frame waits behind
    // the third. The size is tested before the push, so the queue never exceeds
    // MAX_LOADING_PACKETS; one more message ends the session.
    if ((loading || replaying_loading_packets_) && !passes_loading(action)) {
      if (loading_packets_.size() >= MAX_LOADING_PACKETS) return overflow();
      loading_packets_.push_back(std::move(message));
      continue;
    }
    dispatch_guarded(message);
    // A handler may have closed the session; the remaining events of this poll are then dropped
    // and no loss is reported.
    if (!client()) return;
  }
  // Lost connection: told once, after what did arrive has been handled.
  check_connection();
  if (lost_.load() && !reported_lost_) {
    reported_lost_ = true;
    disconnected();
  }
  if (counting) performance_step(started);
}

// Adds one poll to the running sums and, once a second has passed on clock_, logs and resets them:
// 60 polls taking 0.12 s together give poll_avg_ms=2.00. The counts cover the time since the last
// report, which slow frames can stretch beyond a second.
void Client::performance_step(double started) {
  const double elapsed = performance_now() - started;
  ++performance_polls_;
  performance_poll_total_ += elapsed;
  performance_poll_max_ = std::max(performance_poll_max_, elapsed);
  const double now = clock_.monotonic();
  if (now < performance_next_report_) return;
  std::string packets = "{";
  for (std::size_t i = 0; i < performance_packets_.size(); ++i) {
    if (i) packets += ", ";
    packets += fmt::format("'{}': {}", performance_packets_[i].first, performance_packets_[i].second);
  }
  packets += "}";
  client_log()->warn("PERF_CLIENT_NET poll_avg_ms={:.2f} poll_max_ms={:.2f} packets_in_s={}",
                     performance_poll_total_ * 1000.0 / std::max(1L, performance_polls_),
                     performance_poll_max_ * 1000.0, packets);
  performance_next_report_ = now + 1.0;
  performance_packets_.clear();
  performance_poll_total_ = performance_poll_max_ = 0.0;
  performance_polls_ = 0;
}

void Client::dispatch_guarded(const MessageType& data) {
  if (const auto& observer = receive_observer()) observer(data);
  // One message's failure (a malformed member, a throwing listener) is
  // logged; the other messages, live or replayed, go on.
  try {
    network(data);
  } catch (const std::exception& e) {
    client_log()->error("Ignoring invalid network payload from server: {}", e.what());
  }
}

bool Client::loading_now() const { return options_.loading ? options_.loading() : resources::loading_transition(); }

void Client::begin_loading_replay() { replaying_loading_packets_ = !loading_packets_.empty(); }

void Client::replay_loading_packets() {
  const std::size_t n = std::min(LOADING_REPLAY_PER_FRAME, loading_packets_.size());
  // The queue is tested again on each pass because a handler can empty it by way of disconnect().
  // Each message is moved out and popped before its dispatch, so such a clearing does not destroy
  // the one being handled.
  for (std::size_t i = 0; i < n && !loading_packets_.empty(); ++i) {
    MessageType message = std::move(loading_packets_.front());
    loading_packets_.pop_front();
    dispatch_guarded(message);
  }
  replaying_loading_packets_ = !loading_packets_.empty();
}

void Client::overflow() { abandon_loading(tessal::core::i18n::N_("Too many network events arrived while loading.")); }

void Client::abandon_loading(const std::string& text) {
  loading_packets_.clear();
  speak(text);
  close();
  // This may drop the slot's reference to the running session. update_client() holds its own
  // shared_ptr until update() returns, which keeps options_ valid for the lines below.
  clear_current(this);
  if (options_.cancel_loading) {
    options_.cancel_loading();
  } else {
    resources::cancel_loading();
  }
}

void Client::network(const MessageType& data) {
  if (!data.is_object()) {
    client_log()->error("Error: Invalid data in protocol. {}", printable(data));
    return;
  }
  const auto found = data.find("action");
  if (found == data.end() || found->is_null()) {
    client_log()->error("Error: Invalid data in protocol. {}", printable(data));
    return;
  }
  // An action that is not a text is looked up in its printed form, so the number 5 becomes "5" and
  // ends in the error at the bottom.
  const std::string action = found->is_string() ? found->get<std::string>() : printable(*found);
  if (const auto handler = handlers().find(action); handler != handlers().end()) {
    (this->*(handler->second))(data);
    return;
  }
  if (const auto plain = republished().find(action); plain != republished().end()) {
    if (plain->second.kind == Kind::bare) {
      publish(plain->second.topic);
    } else {
      publish(plain->second.topic, Kwargs{{"data", data}});
    }
    return;
  }
  client_log()->error("Error: function cmd_{} does not exist", action);
}

void Client::publish(std::string_view topic, const Kwargs& kwargs) { topic_bus_.publish(topic, kwargs); }

void Client::speak(const std::string& text) {
  // A speak function from the options receives the untranslated text; only the default path
  // translates. Callers therefore pass the source text, not a translated one.
  if (options_.speak) return options_.speak(text);
  tessal::core::output::speak(tessal::core::i18n::_(text));
}

// ----------------------------------------------------------------- handlers --

const std::map<std::string, Client::Handler, std::less<>>& Client::handlers() {
  static const std::map<std::string, Handler, std::less<>> table = {
      {"logged", &Client::cmd_logged},
      {"connected", &Client::cmd_connected},
      {"message", &Client::cmd_message},
      {"map_message", &Client::cmd_map_message},
      {"private_message", &Client::cmd_private_message},
      {"announce", &Client::cmd_announce},
      {"give_ammo", &Client::cmd_give_ammo},
      {"map_manifest", &Client::cmd_map_manifest},
      {"map_manifest_transfer_start", &Client::cmd_map_manifest_transfer_start},
      {"map_manifest_transfer_chunk", &Client::cmd_map_manifest_transfer_chunk},
      {"map_manifest_transfer_complete", &Client::cmd_map_manifest_transfer_complete},
      {"server_shutdown", &Client::cmd_server_shutdown},
  };
  return table;
}

void Client::cmd_logged(const MessageType& data) {
  // Only a real true makes an administrator: a text "false" or a number
  // sent by a confused server must not.
  const auto admin = data.find("is_admin");
  is_admin = admin != data.end() && admin->is_boolean() && admin->get<bool>();
  const auto name = data.find("player_name");
  if (name != data.end() && name->is_string() && !name->get_ref<const std::string&>().empty()) {
    player_name = name->get<std::string>();
  }
  // Published after the members are set, so a listener already finds the new is_admin and
  // player_name.
  publish("logged", Kwargs{{"data", data}});
}

void Client::cmd_connected(const MessageType&) { client_log()->debug("Client has connected."); }

void Client::cmd_message(const MessageType& data) {
  const std::string& who = text_member(data, "who");
  const std::string& text = text_member(data, "message");
  if (is_muted(who)) return;
  publish("chat-box", Kwargs{{"msg", who + ": " + text}});
}

void Client::cmd_map_message(const MessageType& data) {
  const std::string& who = text_member(data, "who");
  const std::string& text = text_member(data, "message");
  if (is_muted(who)) return;
  publish("map-chat-box", Kwargs{{"msg", who + ": " + text}});
}

void Client::cmd_private_message(const MessageType& data) {
  const std::string& sender = text_member(data, "sender");
  const std::string& text = text_member(data, "message");
  if (is_muted(sender)) return;
  // The format string is a translation known only at run time, hence fmt::runtime. The numbered
  // places let a translation swap sender and text; a broken one throws, and dispatch_guarded()
  // logs it.
  const std::string line =
      fmt::format(fmt::runtime(tessal::core::i18n::_("{0} pm's you: {1}")), sender, text);
  publish("message-box", Kwargs{{"msg", line}});
}

// Publishes one chat line for each line of the text: "a\nb" gives "Server: a" and "Server: b", and
// a trailing newline adds an empty "Server: ". A missing or falsy `show` gives level 0; any other
// value is passed on unchanged.
void Client::cmd_announce(const MessageType& data) {
  const std::string& announce = text_member(data, "announce");
  const auto show = data.find("show");
  MessageType level = 0;
  if (show != data.end() && tessal::utils::truthy(*show)) level = *show;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t end = announce.find('\n', begin);
    const std::string piece = announce.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    publish("chat-box", Kwargs{{"msg", "Server: " + piece},
                               {"_sound", false},
                               {"general_announce", level},
                               {"t", "announce"}});
    if (end == std::string::npos) break;
    begin = end + 1;
  }
}

void Client::cmd_give_ammo(const MessageType& data) {
  publish("receibe_object", Kwargs{{"_type", "ammo"}, {"data", data}});
}

// These four only forward to manifests_. Its results come back through the callbacks given in the
// constructor, which publish "map-manifest" or speak the failure.
void Client::cmd_map_manifest(const MessageType& data) { manifests_.manifest(data); }
void Client::cmd_map_manifest_transfer_start(const MessageType& data) { manifests_.start(data); }
void Client::cmd_map_manifest_transfer_chunk(const MessageType& data) { manifests_.chunk(data); }
void Client::cmd_map_manifest_transfer_complete(const MessageType& data) { manifests_.complete(data); }

void Client::cmd_server_shutdown(const MessageType& data) {
  const auto it = data.find("message");
  const bool has_text = it != data.end() && it->is_string() && !it->get_ref<const std::string&>().empty();
  // A missing, non-text or empty message falls back to the standard text. It stays untranslated
  // here, as abandon_loading() translates through speak() while the path below translates it
  // itself.
  const std::string text = has_text ? it->get<std::string>() : kServerShutdownText;
  client_log()->info("The server is shutting down: {}", text);
  if (loading_now()) {
    // The loading would hold the scene's way out until it ends.
    abandon_loading(text);
    return;
  }
  // Left like a lost server, at the end of this receive step, without the
  // wait for silence.
  shutdown_message_ = tessal::core::i18n::_(text);
  lost_ = true;
}

// ------------------------------------------------------------------ module --

namespace {
std::mutex g_current_mutex;
std::shared_ptr<Client> g_current;
}  // namespace

std::shared_ptr<Client> current() {
  std::lock_guard lock(g_current_mutex);
  return g_current;
}

// Does nothing when a session exists. Host and port are settled separately: the argument wins,
// then the "connection" section, then the default. A given host with no port still takes the
// configured port, or 4200 without one.
void init_client(std::optional<std::string> host, std::optional<std::int64_t> port, SessionOptions options) {
  if (current()) return;
  std::string selected_host = host ? *host : std::string("127.0.0.1");
  std::int64_t selected_port = port ? *port : 4200;
  if ((!host || !port) && configuration::has_app()) {
    if (const auto* connection = configuration::app().section("connection")) {
      if (!host) selected_host = connection->get_string("server", selected_host);
      if (!port) selected_port = connection->get_int("port", selected_port);
    }
  }
  client_log()->debug("Creating client for the following server data: server={}, port={}", selected_host,
                      selected_port);
  // The constructor connects, so it runs before the lock is taken and current() is not held up
  // meanwhile. If it throws, the slot stays as it was.
  auto session = std::make_shared<Client>(selected_host, selected_port, std::move(options));
  std::lock_guard lock(g_current_mutex);
  g_current = std::move(session);
}

void update_client() {
  if (auto session = current()) session->update();
}

void close() {
  std::shared_ptr<Client> session;
  {
    // The slot is emptied under the lock but the session is closed after it is released.
    // std::mutex cannot be locked twice by one thread, so a close that led back to current() would
    // otherwise hang.
    std::lock_guard lock(g_current_mutex);
    session = std::move(g_current);
  }
  if (session) session->close();
}

void clear_current(const Client* session) {
  std::lock_guard lock(g_current_mutex);
  // The comparison keeps a session that is ending from removing a newer one that has taken the
  // slot.
  if (g_current.get() == session) g_current.reset();
}

}  // namespace game_client::client
