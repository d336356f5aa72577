/*
 * Keeps the lists of sessions and maps behind one mutex and turns match topics, timer ticks and
 * handler calls into sends to clients. The constructor builds the lobby, subscribes to the bus and
 * starts two timers; stop_background() takes this down in a fixed order. Sends and timer ticks
 * walk a copy of a list, so the registry mutex is free while a session or match is called. A send
 * to a match goes through send_to_map(), which serialises once and hands the same text to each
 * member. Web completions and delayed tasks wait in queues that after_update() serves on the
 * network loop.
 */
#include "game_server/server.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <cmath>

#include "game_server/api.hpp"
#include "game_server/channel.hpp"
#include "game_server/game_components/map.hpp"
#include "game_server/game_components/players.hpp"
#include "game_server/game_components/weapons.hpp"
#include "game_server/maps/safezone.hpp"
#include "game_server/names.hpp"
#include "game_server/sender_log.hpp"
#include "game_server/utilities/repeating_timer.hpp"
#include "tessal/utils/wire.hpp"
#include "tessal_core/src/net/native_server.hpp"
#include "tessal_core/src/net/transport_task.hpp"
#include "tessal_core/src/support/log.hpp"
#include "tessal_core/src/support/rng.hpp"

namespace game_server {
namespace {

// The static is initialised once, at the first call, even when several threads arrive together;
// later calls return the same logger.
const std::shared_ptr<spdlog::logger>& server_log() {
  static const auto logger = tessal_core::log::get("duskward-server");
  return logger;
}

// Works on a list the caller has copied. Callers here pass maps(), which takes the registry mutex,
// so such a line must not be written while that mutex is held. Ids 1 and 2 give "[1, 2]".
std::string ids_text(const std::vector<MapPtr>& maps) {
  std::string text = "[";
  for (std::size_t i = 0; i < maps.size(); ++i) {
    if (i) text += ", ";
    text += tessal::utils::wire::dump(map_id_json(maps[i]->id));
  }
  return text + "]";
}

// A string comes back bare, without the quotes its wire form would have. Other values, null
// included, come back in wire form, so a missing field still yields some text.
std::string text_of(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  return tessal::utils::wire::dump(value);
}

// Seconds between two lines counting the messages of senders that had not
// signed in and were dropped unparsed: one line per window however long a
// flood lasts.
constexpr double kUnsignedReportInterval = 10.0;

}  // namespace

// Null options fall back to the defaults here, once, so the rest of the code never tests for them.
// The order of the body matters: the lobby exists before a topic or a timer can look for it.
Server::Server(Options options)
    : tessal::networking::NetworkServer(
          options.host, options.port,
          [this](tessal::networking::NetworkServer&, const std::string& address) {
            return make_channel(address);
          },
          options.inactivity_timeout, options.clock ? *options.clock : tessal_core::system_clock(),
          options.bus ? *options.bus : tessal::utils::topics(), options.transport_clock),
      with_native_maps_(options.with_native_maps),
      delayed_calls_(options.delayed_calls),
      rng_(options.rng ? *options.rng : tessal_core::default_rng()),
      announce_(kInitialAnnounce) {
  server_log()->debug("Server launched.");
  // Players sign in: until they do, the transport holds them as guests.
  require_sign_in();
  {
    // The services point at this server's own bus, clock, generator and thread registry, so a map
    // built with them relies on the server outliving its use of them.
    game_components::MapServices services{&bus(), &clock(), with_native_maps_, &rng_, delayed_calls_, &threads_};
    auto lobby = std::make_shared<maps::SafeZone>(services);
    // The lobby is built before the mutex is taken and added before any other map. lobby() and
    // remove_map() both take the first entry for the lobby.
    std::lock_guard lock(registry_mutex_);
    maps_.push_back(std::move(lobby));
  }
  server_log()->debug("subscribing pubsub events...");
  // The handlers capture `this`; stop_background() clears the subscriptions so that no topic
  // reaches a server that is gone.
  subscriptions_.emplace_back(bus(), "server.remove_player", [this](const tessal::utils::Kwargs& kw) {
    remove_player(kw.get_json("data"));
  });
  subscribe_match_relays();
  // Movement notices: a player's step goes to the match at once; a zombie's
  // waits for the match's next position snapshot.
  subscriptions_.emplace_back(bus(), "server.moved_object", [this](const tessal::utils::Kwargs& kw) {
    const auto obj = kw.get_object<tessal::maps::Entity>("obj");
    if (!obj) return;
    const auto id_json = kw.get_json("_id");
    // A map id is a number or a string. Any other JSON value leaves `id` empty, and the branches
    // below treat that case differently.
    std::optional<MapId> id;
    if (id_json.is_number_integer()) id = id_json.get<std::int64_t>();
    if (id_json.is_string()) id = id_json.get<std::string>();
    // Null for an object that is not a Player record, hence the test of `record` before is_bot.
    // Such an object can still count as a player through its tag.
    const auto* record = dynamic_cast<const game_components::Player*>(obj.get());
    const Json position = Json::array({obj->position.x, obj->position.y, obj->position.z});
    if ((record && record->is_bot) || obj->has_tag("player")) {
      // Unreliable on channel 2. A player's step without a map id is dropped silently, while a
      // zombie's is logged as an error below.
      if (id) send_to_map(Json{{"action", "move_object"}, {"name", obj->name}, {"position", position},
                               {"function", "step"}},
                          *id, 2, false);
      return;
    }
    if (!id) {
      server_log()->error("Map ID None not found in the following list of maps: {}", ids_text(maps()));
      return;
    }
    // A match's last moves may come after it has ended: nothing to tell.
    if (const auto match = find_map(*id)) match->queue_zombie_movement(obj->name, obj->position);
  });
  subscriptions_.emplace_back(bus(), "server.zombie_movement_snapshots",
                              [this](const tessal::utils::Kwargs& kw) {
                                const auto id_json = kw.get_json("_id");
                                std::optional<MapId> id;
                                if (id_json.is_number_integer()) id = id_json.get<std::int64_t>();
                                if (id_json.is_string()) id = id_json.get<std::string>();
                                if (!id) return;
                                // A notice without "packets" yields an empty array and sends
                                // nothing. Each packet is serialised by its own send_to_map()
                                // call, so one that fails does not hold back the rest.
                                for (const auto& packet : kw.get_json("packets", Json::array())) {
                                  send_to_map(packet, *id, 1, false);
                                }
                              });
  server_log()->debug("Starting timers");
  // The callback runs on the timer's thread, not the network loop, which is why check_objects()
  // takes each match's mutex.
  timer_ = std::make_unique<utilities::RepeatingTimer>(
      kCheckObjectsInterval, "check_objects", [this] { check_objects(); }, &clock(), &threads_);
  timer_->start();
  // Called directly, so the constructor waits for the answer before it goes on to the status
  // timer.
  get_available_languages();
  status_reporter_ = std::make_unique<utilities::RepeatingTimer>(
      kReportStatusInterval, "report_status", [this] { report_status(); }, &clock(), &threads_);
  status_reporter_->start();
  started_wall_time_ = clock().wall();
  // Spares building the table when debug lines are off.
  if (server_log()->should_log(spdlog::level::debug)) {
    Json table = Json::object();
    for (const auto& [k, v] : game_components::weapons_time()) table[k] = v;
    server_log()->debug("running server with the following weapons shooting time: {}",
                        tessal::utils::wire::dump(table));
  }
  // The first announcement is made on the constructing thread; the later ones go through the web
  // queue in report_status().
  api::post_ping();
}

// Timers, match threads and topic handlers call into this object, so they must have ended before
// its members are destroyed. After an explicit stop_background() this call does nothing.
Server::~Server() { stop_background(); }

// call_once makes repeated calls harmless, and a second caller waits until the first has finished.
// It must not run on one of the server's own background threads, since shutdown() would then wait
// for the very thread that called it.
void Server::stop_background() {
  std::call_once(stopped_, [this] {
    // With `true` the counts still held are written now; no later pass would do it.
    report_held_lines(true);
    // Transfers under way are aborted and their completions dropped first:
    // nothing answered after this point reaches a channel.
    web_.stop();
    {
      std::lock_guard lock(loop_tasks_mutex_);
      // Tasks not yet due are discarded without being run.
      loop_tasks_.clear();
    }
    if (timer_) timer_->cancel();
    if (status_reporter_) status_reporter_->cancel();
    // Walks a copy, so each match's mutex is taken while the registry mutex is free.
    for (const auto& map : maps()) {
      auto lock = map->lock();
      // Nothing delayed (a start's later part, a power-up's end) may run
      // once the server is going.
      map->delayed_calls().cancel_all();
      // Cleared before the join below, so that match loops can come to an end; the lobby's flag is
      // left alone.
      if (map->type != "safe") map->running = false;
    }
    threads_.shutdown();
    // Cleared after the join: until then a match thread may still publish, and its topics still
    // find their handlers.
    subscriptions_.clear();
  });
}

// The session enters the registry before the engine gets it back and long before sign-in, so walks
// over players() must expect sessions without a nickname.
std::shared_ptr<tessal::networking::NetworkChannel> Server::make_channel(const std::string& address) {
  auto channel = std::make_shared<Channel>(*this, address);
  connected(channel);
  return channel;
}

// ---- Registry ---------------------------------------------------------------

std::vector<ChannelPtr> Server::players() const {
  // The copied pointers keep a session alive for the caller even if it disconnects during the
  // walk.
  std::lock_guard lock(registry_mutex_);
  return players_;
}

std::vector<MapPtr> Server::maps() const {
  std::lock_guard lock(registry_mutex_);
  return maps_;
}

std::vector<ChannelPtr> Server::members_of(const MapId& id) const {
  // Only the members are copied out: a send to one match does not copy the
  // whole session list. The participant's identity lock is a leaf lock.
  std::vector<ChannelPtr> out;
  // in_map() is asked under the mutex, so the result is a snapshot: a session that changes maps
  // right afterwards still gets the message being sent.
  std::lock_guard lock(registry_mutex_);
  for (const auto& channel : players_)
    if (channel->in_map(id)) out.push_back(channel);
  return out;
}

MapPtr Server::lobby() const {
  std::lock_guard lock(registry_mutex_);
  // Null only while the constructor has not yet added the lobby, because remove_map() refuses to
  // take the first entry.
  return maps_.empty() ? nullptr : maps_.front();
}

MapPtr Server::find_map(const MapId& id) const {
  std::lock_guard lock(registry_mutex_);
  for (const auto& map : maps_)
    if (map->id == id) return map;
  return nullptr;
}

// The look-up is finished and its mutex released before a line is made, because ids_text(maps())
// locks the registry again.
MapPtr Server::get_map(const MapId& id) const {
  if (auto map = find_map(id)) return map;
  // A cast across the class hierarchy: null when the thread handles no action, or when the sender
  // is not a Participant. Both cases fall through to the error line.
  if (const auto* sender = dynamic_cast<const Participant*>(SenderLog::handling())) {
    // A player's action for a match that has just ended (his client has
    // not heard of the end yet) is no fault of the server's: a warning,
    // through that sender's budget, naming him and the action.
    SenderLog::log_for_sender(server_log(), spdlog::level::warn, [&] {
      const auto action = SenderLog::action();
      return fmt::format("Dropped {} from {} ({}): match {} is not running (running: {})",
                         action.empty() ? std::string("an action") : std::string(action), sender->display_name(),
                         sender->describe(), tessal::utils::wire::dump(map_id_json(id)), ids_text(maps()));
    });
    return nullptr;
  }
  server_log()->error("Map ID {} not found in the following list of maps: {}",
                      tessal::utils::wire::dump(map_id_json(id)), ids_text(maps()));
  return nullptr;
}

MapPtr Server::get_map_of_player(const Participant& participant) const {
  const auto id = participant.map_id();
  if (!id) {
    server_log()->error("Map ID None not found in the following list of maps: {}", ids_text(maps()));
    return nullptr;
  }
  return get_map(*id);
}

// Appends, which keeps the lobby in front. From here on find_map() and the timers can see the
// match.
void Server::add_map(MapPtr map) {
  std::lock_guard lock(registry_mutex_);
  maps_.push_back(std::move(map));
}

// Compares addresses, not ids. When two callers remove the same match, just one gets true.
// Snapshots taken earlier keep the match alive after it has left the list.
bool Server::remove_map(const game_components::Map& map) {
  std::lock_guard lock(registry_mutex_);
  for (auto it = maps_.begin(); it != maps_.end(); ++it) {
    if (it->get() != &map) continue;
    if (it == maps_.begin()) return false;  // the lobby is never removed
    maps_.erase(it);
    return true;
  }
  return false;
}

MapId Server::next_public_id() {
  std::lock_guard lock(registry_mutex_);
  // The counter starts at the lobby's id, so incrementing first makes the first match 2.
  return ++id_counter_;
}

std::int64_t Server::next_private_key() {
  std::lock_guard lock(registry_mutex_);
  // Counts apart from the public ids, so a private match uses none of them up; the first value is
  // 1.
  return ++private_counter_;
}

ChannelPtr Server::get_channel(const std::string& address) const {
  // A session that is not a Channel also gives null.
  return std::dynamic_pointer_cast<Channel>(find_channel(address));
}

// Sessions without a nickname are skipped. If two share a name, the one connected earlier is
// returned, whereas send_to_player() reaches both.
ChannelPtr Server::get_player(const std::string& name) const {
  for (const auto& channel : players()) {
    const auto nickname = channel->nickname();
    if (nickname && names::same_name(*nickname, name)) return channel;
  }
  return nullptr;
}

// Throws std::invalid_argument for an unknown id, after get_map() has logged it. A name drawn from
// the list is removed and so not drawn twice; "Brodie" can be given out repeatedly once the list
// is empty.
std::string Server::determine_name(const MapId& id) {
  auto map = get_map(id);
  server_log()->debug("Determine name for map ID {}", map_id_text(id));
  if (!map) throw std::invalid_argument("determine_name: no map with id " + map_id_text(id));
  auto lock = map->lock();
  if (map->player_names.empty()) return "Brodie";
  // Three names give an index from 0 to 2. The empty list has returned above, so the upper bound
  // never falls below 0.
  const auto index =
      static_cast<std::size_t>(rng_.randint(0, static_cast<std::int64_t>(map->player_names.size()) - 1));
  std::string name = map->player_names[index];
  map->player_names.erase(map->player_names.begin() + static_cast<std::ptrdiff_t>(index));
  return name;
}

// Makes no look-up, so the id of a match that does not exist gets the name as well.
std::optional<std::string> Server::get_map_name(const MapId& id) const {
  if (id == MapId{kLobbyId}) return std::nullopt;
  return std::string("location_vrl");
}

bool Server::is_banned(const std::string& name, const std::string& uuid) const {
  return api::is_banned(name, uuid);
}

std::vector<std::string> Server::get_ranking() const {
  std::vector<std::string> out;
  for (const auto& entry : api::get_ranking()) {
    // Entries that are not objects are skipped, since value() would throw on them.
    if (!entry.is_object()) continue;
    out.push_back(text_of(entry.value("name", Json())) + ": " + text_of(entry.value("total_points", Json())));
  }
  return out;
}

void Server::get_available_languages() {
  // Fetched before the lock, so a slow web service does not hold up everyone who needs the
  // registry.
  Json langs = api::get_languages();
  std::lock_guard lock(registry_mutex_);
  languages_ = std::move(langs);
}

void Server::set_languages(Json languages) {
  std::lock_guard lock(registry_mutex_);
  languages_ = std::move(languages);
}

Json Server::languages() const {
  std::lock_guard lock(registry_mutex_);
  return languages_;
}

// One language per line with no trailing newline. An entry may be an object with "locale_name" or
// a bare value; both forms are accepted.
std::string Server::get_langs_message() const {
  std::string text;
  bool first = true;
  for (const auto& lang : languages()) {
    if (!first) text += "\n";
    first = false;
    text += lang.is_object() ? text_of(lang.value("locale_name", Json())) : text_of(lang);
  }
  return text;
}

// Splits a duration by whole units: 93784 seconds give 1 day, 26 mod 24 = 2 hours, 1563 mod 60 = 3
// minutes and a rest of 4 seconds.
std::string Server::seconds_to_string(double seconds, int precision) {
  const double days = std::floor(seconds / 86400);
  const double hours = tessal::utils::floor_mod(std::floor(seconds / 3600), 24.0);
  const double minutes = tessal::utils::floor_mod(std::floor(seconds / 60), 60.0);
  const double rest = seconds - std::floor(seconds / 60) * 60;
  std::string text;
  // A part that is 0 writes nothing, so short durations start with their first non-zero unit. The
  // parts are whole numbers, so at most one of the two tests holds.
  const auto count = [&text](double n, const char* one, const char* many) {
    if (n == 1) text += tessal::utils::float_repr(n) + one;
    if (n >= 2) text += tessal::utils::float_repr(n) + many;
  };
  count(days, " day, ", " days, ");
  count(hours, " hour, ", " hours, ");
  count(minutes, " minute, ", " minutes, ");
  // The seconds are written even when 0, so the text is never empty. A negative precision counts
  // as 0.
  text += fmt::format("{:.{}f}", rest, precision < 0 ? 0 : precision);
  text += (rest >= 0 && rest <= 2) ? " second" : " seconds";
  return text;
}

// ---- Sends ------------------------------------------------------------------

void Server::send_to_map(const Json& data, const MapId& id, std::uint8_t channel, bool reliable) {
  // One serialisation for every recipient; a message that has no wire form
  // reaches nobody and is logged once.
  std::string text;
  try {
    text = tessal::networking::serialize_and_validate_message(data);
  } catch (const std::exception& e) {
    // What a client's action made (a relay of its data) goes through its
    // budget.
    SenderLog::log_for_sender(server_log(), spdlog::level::err, [&] {
      return fmt::format("Send of {} to map {} failed: {}",
                         data.is_object() ? text_of(data.value("action", Json())) : "?", map_id_text(id),
                         e.what());
    });
    return;
  }
  // The member list is a copy, so the sends run without the registry mutex.
  const auto targets = members_of(id);
  for (const auto& target : targets) target->send_wire(channel, text, reliable);
  const std::size_t recipients = targets.size();
  // The last news of a match that has just ended ("player_left") still goes
  // to those marked with its id; only a live match keeps the count.
  auto map = find_map(id);
  if (!map) return;
  // A message without "action" is counted as "unknown"; the count is of the sessions addressed,
  // not of arrivals.
  const auto action = data.find("action");
  map->record_network_packet(action == data.end() ? "unknown" : text_of(*action), recipients);
}

void Server::send_to_all(const Json& data, const std::string& audience) {
  for (const auto& target : players()) {
    if (audience != "all") {
      // A session without a chat language holds an empty optional, which equals no audience and is
      // therefore passed over.
      if (!target->radio_enabled || target->chat_channel() != std::optional<std::string>(audience)) continue;
    }
    target->send_data(0, data, true);
  }
}

// Reaches the sessions flagged is_beta, reliably on channel 0.
void Server::secret(const Json& data) {
  for (const auto& target : players())
    if (target->is_beta) target->send_data(0, data, true);
}

bool Server::send_to_player(const Json& data, const std::string& name) {
  bool sent = false;
  for (const auto& target : players()) {
    const auto nickname = target->nickname();
    // The walk goes on after a match, so several sessions with the same name all get the message.
    if (!nickname || !names::same_name(*nickname, name)) continue;
    target->send_data(0, data, true);
    sent = true;
  }
  return sent;
}

// ---- Hooks ------------------------------------------------------------------

void Server::connected(const ChannelPtr& channel) {
  server_log()->debug("New player connected with the following IP: {}", channel->address());
  std::lock_guard lock(registry_mutex_);
  players_.push_back(channel);
}

// Finds the session by address of the object and does nothing when it is no longer listed, so a
// repeated call is harmless.
void Server::disconnected(const Channel& channel) {
  std::lock_guard lock(registry_mutex_);
  for (auto it = players_.begin(); it != players_.end(); ++it) {
    if (it->get() != &channel) continue;
    // Logged before the erase, which may drop the last reference to `channel`.
    server_log()->debug("disconnected player {}", channel.address());
    players_.erase(it);
    return;
  }
}

// ---- Timers -----------------------------------------------------------------

void Server::check_objects() {
  for (const auto& map : maps()) {
    auto lock = map->lock();
    // Tested under the match's mutex, because the match may have ended since the list was copied.
    if (map->type == "safe" || !map->running) continue;
    map->check_objects();
  }
}

void Server::report_status() {
  server_log()->info("Reporting server status. Connected players: {}", players().size());
  server_log()->info("Reporting server to API.");
  // The announcement waits in the web queue, not on the timer's thread, so
  // a slow service never delays shutdown.
  web_.submit([] {
    (void)api::post_ping();
    // An empty completion: the network loop has nothing to do with the answer.
    return WebRequests::Completion();
  });
}

// ---- Network loop -------------------------------------------------------------

void Server::call_on_loop_later(double delay, std::function<void()> fn) {
  // Due times use the monotonic clock, so a change of the wall clock does not shift them: a delay
  // of 2 at reading 100 is due at 102. The task runs in the first after_update() that finds it
  // due, never inside this call.
  std::lock_guard lock(loop_tasks_mutex_);
  loop_tasks_.push_back({clock().monotonic() + delay, std::move(fn)});
}

// A nickname is the mark of a signed-in session. An unknown session counts as not signed in; the
// budget is told whether the payload is a sign-in. The static_cast relies on make_channel()
// creating nothing but Channel objects.
bool Server::admit_unparsed(std::string_view peer, std::uint64_t session, std::string_view payload, double now) {
  const auto channel = find_session(session);
  if (channel && static_cast<const Channel&>(*channel).nickname()) return true;
  return unsigned_.admit(peer, now, UnsignedSenders::is_sign_in(payload));
}

// Writes a line and changes nothing else: players_ holds pointers, not addresses, so a move leaves
// it valid.
void Server::client_moved(tessal::networking::NetworkChannel& channel, const std::string& from) {
  const auto* player = dynamic_cast<const Channel*>(&channel);
  server_log()->info("{} moved from {} to {} (its network changed its address); the session goes on",
                     player ? player->display_name() : std::string("A client"), from, channel.address());
}

void Server::set_unsigned_budget(double per_second, double burst) {
  unsigned_ = UnsignedSenders(per_second, burst);
  native_server().admit_as_guests(false);
}

void Server::report_unsigned_drops() {
  const double now = clock().monotonic();
  // The time moves on only when something was reported. After a line at 100, drops at 103 wait
  // until 110, while the first drops after a long quiet are reported on the next pass. The very
  // low starting value lets the first report through at once.
  if (now - unsigned_reported_at_ < kUnsignedReportInterval) return;
  if (const auto dropped = unsigned_.take_dropped()) {
    unsigned_reported_at_ = now;
    server_log()->warn("Dropped {} message(s) unparsed from senders that have not signed in: over their budget",
                       dropped);
  }
}

const std::size_t Server::kMaxSignedIn = tessal_core::net::kMaxPeers;

// The newcomer is not counted, so with a bound of 4 and 4 others signed in, one is asked to give
// way. If all the others are in matches, nobody is, and the newcomer is admitted all the same.
void Server::signed_in(Channel& channel) {
  std::size_t signed_in = 0;
  ChannelPtr idlest;
  for (const auto& other : players()) {
    if (other.get() == &channel || other->closed() || !other->nickname()) continue;
    // Counted before the giving_way() test: a session on its way out still takes a place until it
    // closes, but is not picked a second time.
    ++signed_in;
    if (other->giving_way()) continue;
    // A player in a match never gives way: the match would lose him.
    const auto id = other->map_id();
    if (id && !(*id == MapId{kLobbyId})) continue;
    // The strict comparison keeps the session connected earlier when two have been idle equally
    // long.
    if (!idlest || other->last_action() < idlest->last_action()) idlest = other;
  }
  if (signed_in >= max_signed_in_ && idlest) {
    server_log()->info("The server is full: {} ({}) gives way to {}, who signed in", idlest->display_name(),
                       idlest->address(), channel.display_name());
    idlest->give_way();
  }
  admit_player(channel);
}

void Server::report_held_lines(bool all) {
  // A count of 0 writes no line.
  if (const auto held = sender_lines_.take_unreported(clock().monotonic(), all)) {
    server_log()->warn("{} lines about clients' actions were held back and not reported with a later line",
                       held);
  }
}

// Web completions run before the delayed tasks are collected, so a task that a completion queues
// with no delay runs in the same pass.
void Server::after_update() {
  report_held_lines(false);
  report_unsigned_drops();
  web_.run_completions();
  std::vector<std::function<void()>> due;
  {
    std::lock_guard lock(loop_tasks_mutex_);
    const double now = clock().monotonic();
    // Due tasks are moved out in the order they were added, not by due time: two overdue tasks due
    // at 5 and 3 run in that order if they were queued so.
    for (auto it = loop_tasks_.begin(); it != loop_tasks_.end();) {
      if (it->due <= now) {
        due.push_back(std::move(it->fn));
        it = loop_tasks_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Run after the mutex is released, because a task may call call_on_loop_later(), which locks it
  // again; with the lock held that would deadlock.
  for (auto& fn : due) {
    // An exception ends that one task; the others of this pass still run.
    try {
      fn();
    } catch (const std::exception& e) {
      server_log()->error("A delayed task of the network loop failed: {}", e.what());
    }
  }
}

// ---- Relays -----------------------------------------------------------------

void Server::remove_player(const Json& data) {
  server_log()->debug("Removing player in a map with the following data: {}",
                      tessal::utils::wire::dump(data));
  // A notice that is no object, lacks "id" or has an id that is neither integer nor string is
  // dropped without a send.
  if (!data.is_object()) return;
  const auto id = data.find("id");
  if (id == data.end()) return;
  MapId target;
  if (id->is_number_integer()) {
    target = id->get<std::int64_t>();
  } else if (id->is_string()) {
    target = id->get<std::string>();
  } else {
    return;
  }
  // Who is in a match changes what every player believes: sent reliably.
  send_to_map(data, target, 0, true);
}

// ---- Message of the day -------------------------------------------------------

std::string Server::announce() const {
  // Returns a copy made under a mutex of its own, so reading the message does not wait for the
  // registry.
  std::lock_guard lock(announce_mutex_);
  return announce_;
}

void Server::set_announce(std::string text) {
  std::lock_guard lock(announce_mutex_);
  announce_ = std::move(text);
}

}  // namespace game_server
