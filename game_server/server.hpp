// The game server object: the engine's NetworkServer specialised for the
// game.
//
// It keeps the registry of connected sessions (`players`, in connection
// order) and of maps (`maps`: the lobby first, then the waiting, starting and
// running matches), answers the look-ups every handler needs, offers the
// sends through which all server code reaches clients, relays the match
// logic's "server." topics, runs the round timer (15 s) and the status report
// (180 s), and owns every background thread of the game (joined at
// shutdown).
//
// Threads and locks: the registries have one mutex, held only briefly to
// copy or change them and never while calling into a channel or a match
// (reading a participant's map id under it is fine: that lock is a leaf).
// Walks run over a snapshot. A match's own mutex may be taken before the
// registry mutex, never the reverse. Sends may come from any thread; one
// failed send is logged and the walk goes on.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "game_server/line_budget.hpp"
#include "game_server/map_id.hpp"
#include "game_server/unsigned_senders.hpp"
#include "game_server/web_requests.hpp"
#include "tessal/networking/server.hpp"
#include "tessal/utils/threading_utils.hpp"
#include "tessal/utils/topics.hpp"
#include "tessal_core/src/support/rng.hpp"

namespace game_server {

class Channel;
class Participant;
namespace game_components {
class Map;
struct MapServices;
}
namespace utilities {
class RepeatingTimer;
class DelayedCalls;
}

using tessal::utils::Json;
using MapPtr = std::shared_ptr<game_components::Map>;
using ChannelPtr = std::shared_ptr<Channel>;

class Server : public tessal::networking::NetworkServer {
 public:
  // Round check and status report intervals.
  static constexpr double kCheckObjectsInterval = 15.0;
  static constexpr double kReportStatusInterval = 180.0;
  // The inactivity time-out of a dedicated server.
  static constexpr double kInactivityTimeout = 30.0;

  struct Options {
    std::string host = "0.0.0.0";
    std::uint16_t port = 4200;
    std::optional<double> inactivity_timeout = kInactivityTimeout;
    tessal_core::Clock* clock = nullptr;     // null: the system clock
    // The transport's clock (resends, give-up); null: `clock`.
    tessal_core::Clock* transport_clock = nullptr;
    tessal::utils::TopicBus* bus = nullptr;  // null: the process-wide bus
    tessal_core::Rng* rng = nullptr;         // null: the process's generator
    // Tests may leave the native map geometry out of the maps they build.
    bool with_native_maps = true;
    // The timer service of the matches' delayed effects (the start's later
    // part, power-up ends); null: the process's. Tests pump their own.
    utilities::DelayedCalls* delayed_calls = nullptr;
  };

  explicit Server(Options options);
  ~Server() override;

  // ---- Registry -----------------------------------------------------------
  // The connected sessions in connection order (a snapshot).
  std::vector<ChannelPtr> players() const;
  // The connected sessions whose map id is `id`, in connection order.
  std::vector<ChannelPtr> members_of(const MapId& id) const;
  // The maps: the lobby first (a snapshot).
  std::vector<MapPtr> maps() const;
  MapPtr lobby() const;
  // The map with that id; null and an error line when there is none.
  MapPtr get_map(const MapId& id) const;
  // As get_map, without the error line.
  MapPtr find_map(const MapId& id) const;
  MapPtr get_map_of_player(const Participant& participant) const;
  void add_map(MapPtr map);
  // Takes the match out of the list; the lobby stays. False when absent.
  bool remove_map(const game_components::Map& map);
  // The next public match id (2, 3, ...), never reused.
  MapId next_public_id();
  // A per-server number for private match ids.
  std::int64_t next_private_key();

  ChannelPtr get_channel(const std::string& address) const;
  // The first connected session whose nickname equals `name`, ignoring case.
  ChannelPtr get_player(const std::string& name) const;
  // A free character name of the map, or "Brodie" (takes the map's mutex).
  std::string determine_name(const MapId& id);
  // "location_vrl" for every id but the lobby's.
  std::optional<std::string> get_map_name(const MapId& id) const;
  bool is_banned(const std::string& name, const std::string& uuid) const;
  std::vector<std::string> get_ranking() const;
  // Loads the chat languages from the web service (blocking: start-up).
  void get_available_languages();
  // Replaces the chat languages with a list loaded elsewhere (a web worker).
  void set_languages(Json languages);
  std::string get_langs_message() const;
  Json languages() const;
  static std::string seconds_to_string(double seconds, int precision = 0);

  // ---- Sends ------------------------------------------------------------------
  // To every connected session in the map, on `channel`; unreliable unless
  // asked. Counted on the map's performance report.
  void send_to_map(const Json& data, const MapId& id, std::uint8_t channel = 0, bool reliable = false);
  // "all": to everyone; otherwise a chat language: to those of that language
  // with their radio on. Channel 0, reliable.
  void send_to_all(const Json& data, const std::string& audience = "all");
  void secret(const Json& data);
  // To every session with that nickname (ignoring case); true when any.
  bool send_to_player(const Json& data, const std::string& name);

  // ---- Session hooks (network loop) -------------------------------------------
  void connected(const ChannelPtr& channel);
  void disconnected(const Channel& channel);
  // Signed-in sessions a server keeps at most: the transport's table of
  // players (its guests have room of their own, so a new player always gets
  // in as a guest to sign in).
  static const std::size_t kMaxSignedIn;
  // The channel's client has signed in: the transport holds it as a player
  // from now on. With max_signed_in() sessions signed in already, the one
  // idle longest outside a match gives way first (it is told why).
  void signed_in(Channel& channel);
  std::size_t max_signed_in() const { return max_signed_in_; }
  // A smaller bound than kMaxSignedIn (loop thread; a test of a full server).
  void set_max_signed_in(std::size_t most) { max_signed_in_ = most; }

  // ---- Timer bodies -----------------------------------------------------------
  void check_objects();
  void report_status();

  // ---- Match lifecycle (server_lifecycle.cpp) ----------------------------------
  // Players a match holds at most; a match with this many is neither listed
  // nor joinable.
  static constexpr std::size_t kMaxMatchPlayers = 4;
  // Seconds between "start_game" and the players' entities.
  static constexpr double kStartDelay = 2.0;
  // Creates a match hosted by `player`, which leaves the lobby's list, is
  // added to the match and gets "player_connected". Public: id 2, 3, ...;
  // with `password` (not empty): "private_" + nickname + "_" + a server
  // counter, the password kept on the match. Answers the match (null when
  // the channel is not in the lobby or has no nickname). Handlers call this.
  MapPtr create_map(Channel& player, const std::string& password = "");
  // The private match with that password (compared whole), or null.
  // Handlers call this.
  MapPtr find_private_map(const std::string& password) const;
  // Whether a channel may join the match now: not the lobby, not running,
  // not starting, fewer than four players. Handlers call this.
  bool joinable(const game_components::Map& map) const;
  // The "get_games" message(s): public waiting matches, split into parts
  // ("part", "parts") when one message would exceed the payload limit.
  // Handlers call this.
  std::vector<Json> get_available_maps() const;
  // Starts the match: manifest, "start_game", and kStartDelay later the
  // players' entities and the loop. Does nothing for the lobby, an unknown,
  // starting or running match. Handlers call this.
  void start_map(const MapId& map_id);
  // The delayed part of the start (the start worker runs it).
  void do_last_part(const MapId& map_id);
  // Brings a channel into a map: the other players, the zombies, the box.
  void finish(Participant& channel, const MapId& id);
  void create_other_players(Participant& channel, const MapId& id);
  void sync(Participant& channel, const MapId& id);
  // Ends a match: stops its loop, spawner and bots and removes it from the
  // list (once). Handlers call this when no human is left in a match.
  void end_match(const MapPtr& map);
  // The internal player creation the start runs for each human (set by the
  // account handlers; tests may replace it).
  std::function<void(Participant&)> create_player_hook;

  // ---- Relays of the match topics (server_lifecycle_relays.cpp) ------------------
  void remove_player(const Json& data);
  void send_object(const tessal::utils::Kwargs& kw);
  void zombie_damaged(const tessal::utils::Kwargs& kw);
  // Also called directly by the match handler of "maps.zombie_sprint".
  void zombie_sprint(const std::string& zombie, const MapId& id);
  // A zombie blow: applies the match's damage to the named player (at most
  // one hit per kHitGap), downs a record at 0 and runs the game-over test.
  // Also called directly by the match handler of "maps.zombie_attack".
  void zombie_attack(const std::string& zombie, const std::string& player, const MapId& id);
  void gameover(const Json& data);
  // Shortest time between two zombie hits on one player (wall clock).
  static constexpr double kHitGap = 1.1;

  // ---- Lobby and match membership (server_membership.cpp) -------------------------
  // A channel is in at most one member list, the one its map id names.
  // Enters the lobby: map id 1 and once in the lobby's list. False (nothing
  // changed) when the channel is in a live match.
  bool join_lobby(Channel& channel);
  // Joins `map` from the lobby: "map_connected" to the joiner,
  // "player_connected" to the match, the lobby told. Everything is checked
  // before anything changes; false (and "game_unavailable" to the channel)
  // when the channel is not in the lobby's list or the match is not joinable.
  bool join_match(Channel& channel, const MapPtr& map);
  // Leaves the channel's map for the lobby. A host leaving a match that is
  // not running dissolves it: its members get "change_host" and go back to
  // the lobby, companion bots go with the match.
  void leave_game(Channel& channel);

  // ---- State --------------------------------------------------------------------
  // The message of the day (network loop).
  std::string announce() const;
  void set_announce(std::string text);
  std::atomic<bool> global_mute{false};
  double started_wall_time() const { return started_wall_time_; }

  // The web-service request queue: handlers submit web work here; its
  // completions run on the network loop at the end of every update().
  WebRequests& web() { return web_; }
  // Runs `fn` on the network loop once `delay` seconds of the game clock
  // have passed (dropped at shutdown).
  void call_on_loop_later(double delay, std::function<void()> fn);

  // The budget of the log lines clients cause, by sender address and for
  // the whole server (see line_budget.hpp). Any thread.
  SenderLineBudget& sender_lines() { return sender_lines_; }
  // Replaces the budget of messages from senders that have not signed in
  // (loop thread, before serving), and holds them to it alone: the
  // transport then serves them as it serves players (no guest's life, room
  // or budget of datagrams). A benchmark of the loop's own capacity, whose
  // clients never sign in, lifts it; a server keeps the default.
  void set_unsigned_budget(double per_second, double burst);

  // Background threads of the game (match loops, delayed work). Joined by
  // stop_background(), which the destructor also runs.
  tessal::utils::ThreadRegistry& threads() { return threads_; }
  // Cancels the timers, stops every match and joins every background thread.
  void stop_background();

  tessal::utils::TopicBus& topic_bus() const { return bus(); }
  tessal_core::Clock& game_clock() const { return clock(); }
  bool with_native_maps() const { return with_native_maps_; }
  // What every match of this server is built with.
  game_components::MapServices match_services();
  tessal_core::Rng& rng() const { return rng_; }

 protected:
  void after_update() override;
  void client_moved(tessal::networking::NetworkChannel& channel, const std::string& from) override;
  // A signed-in session's messages pass; others face UnsignedSenders.
  bool admit_unparsed(std::string_view peer, std::uint64_t session, std::string_view payload,
                      double now) override;

 private:
  std::shared_ptr<tessal::networking::NetworkChannel> make_channel(const std::string& address);

  struct LoopTask {
    double due;
    std::function<void()> fn;
  };

  const bool with_native_maps_;
  utilities::DelayedCalls* const delayed_calls_;
  tessal_core::Rng& rng_;
  tessal::utils::ThreadRegistry threads_;

  mutable std::mutex registry_mutex_;
  std::vector<ChannelPtr> players_;
  std::vector<MapPtr> maps_;
  std::int64_t id_counter_ = kLobbyId;
  std::int64_t private_counter_ = 0;
  Json languages_;

  mutable std::mutex announce_mutex_;
  std::string announce_;

  double started_wall_time_ = 0;
  std::vector<tessal::utils::Subscription> subscriptions_;
  void subscribe_match_relays();
  std::unique_ptr<utilities::RepeatingTimer> timer_;
  std::unique_ptr<utilities::RepeatingTimer> status_reporter_;
  std::once_flag stopped_;

  std::mutex loop_tasks_mutex_;
  std::vector<LoopTask> loop_tasks_;

  SenderLineBudget sender_lines_;
  UnsignedSenders unsigned_;
  double unsigned_reported_at_ = -1e300;
  std::size_t max_signed_in_ = kMaxSignedIn;
  // Writes, at most once a window, how many messages of senders that have
  // not signed in were dropped unparsed.
  void report_unsigned_drops();
  // Writes the count of lines held back that no later line reports (every
  // pass looks; the budget answers at most once a window), or with `all`
  // every count still held (the end).
  void report_held_lines(bool all);
  // Declared last: stopped first when the server goes, before anything its
  // completions could touch.
  WebRequests web_;
};

// The message of the day a fresh server starts with.
inline constexpr const char* kInitialAnnounce = "Welcome to Duskward!";

}  // namespace game_server
