// The server variant of the transport task: many peers on one bound socket,
// each a session that proved it receives at its address (the handshake,
// frame.hpp and transport_task.hpp).
//
// Guests. A program that signs its players in (the game server) asks for
// guests: a proven session is then a guest until the program says it
// signed in (admit_player). Guests are what a stranger who answers its
// challenge gets, so they are held short and small: each has kGuestLife
// from its admission, and at most kMaxGuestsPerHost of them share a host
// address, kMaxGuestsPerNetwork a network (/24, /64) and kMaxGuests the
// server. A new proven session takes a guest's place rather than be refused:
// the oldest guest of its own host, else of its own network, else of the
// network holding the most guests, so a flood from one network pushes out
// only its own. A guest whose life ended or whose place was taken is set
// aside (parked), not ended: its whole state is kept, it is sent nothing
// more, and its next frame is challenged like a stranger's; the answer puts
// it back as the same session (same number, same server session, streams
// and unacknowledged frames as they were), so a client that is slow to sign
// in (a player at the browser's sign-in page) never notices. A parked guest
// that does not come back within kSessionMemory is ended (a notice tells
// the program). Guests have room of their own beside the players', and
// the program bounds its players (the game server makes the idlest one
// give way), so the table always has room for one more player.
//
// Budgets before anything is read. While guests are asked for, every
// datagram from an address that is not a signed-in player's pays a token of
// its host's budget (kStrangerDatagramsPerSecond) and of its network's,
// before it is decoded: a flood from one address or one network costs the
// server a lookup per datagram and is dropped (counted, and reported in a
// budgeted line), so it never queues ahead of other players' work. Players
// are held to the program's per-peer budgets only: many of them share a
// carrier's NAT.
//
// Answers. A wrong challenge answer costs its host a token of
// kWrongAnswersPerPeriod; an address whose tokens are spent has its answers
// ignored unchecked (counted) until they come back, so guessing a 32-bit
// cookie for someone else's address takes centuries.
//
// Moving. A session is its tag (frame.hpp): a frame of a live session from a
// new address is challenged there, and the answer that names the session's
// server tag moves it, Peer and all, to the new address; the program is told
// (a notice of kind kMoved) and its sends, which name the session, follow.
// The old address's frames are ignored for kMovedAwayMemory. An
// acknowledgement from an unknown address naming a live server session also
// earns the challenge, so a client that only listens (a match streaming to
// it) moves at its first acknowledgement.
//
// Shutdown. linger() waits for the acknowledgements of players only, and
// not for one whose connection is already gone (a frame unanswered for
// kLingerGoneAfter, or nothing heard for kLingerQuietLimit).
#pragma once

#include <set>
#include <unordered_map>
#include <unordered_set>

#include "tessal_core/src/net/source_budget.hpp"
#include "tessal_core/src/net/transport_task.hpp"

namespace tessal_core::net {

// A guest's life from its admission: a client signs in within a round trip
// or two of connecting, and a login that waits on a web service within a
// few seconds more; one that takes longer is parked, not ended.
inline constexpr double kGuestLife = 10.0;
// Guests of one host address: a household or a carrier's NAT with a few
// dozen players who all connect at once (a server restart) fits, since each
// stays a guest only until it signs in.
inline constexpr std::size_t kMaxGuestsPerHost = 32;
// Guests of one network (/24, /64): a few such addresses side by side.
inline constexpr std::size_t kMaxGuestsPerNetwork = 64;
// Guests of the whole server, beside the kMaxPeers players (room of their
// own, so a newcomer always finds a place to sign in from): a sixteenth as
// many, so strangers cost bounded memory.
inline constexpr std::size_t kMaxGuests = kMaxPeers / 16;
// Datagrams a second one host may hand the server while none of them is a
// signed-in player's (bursts of twice that): a client before sign-in sends
// a handful (its first frame, the answer, a login, acknowledgements, a
// heartbeat), so a few dozen signing in at once stay well inside it.
inline constexpr double kStrangerDatagramsPerSecond = 200.0;
inline constexpr double kStrangerDatagramBurst = 2 * kStrangerDatagramsPerSecond;
// The same for one network (/24, /64): a few busy hosts of it.
inline constexpr double kNetworkDatagramsPerSecond = 4 * kStrangerDatagramsPerSecond;
inline constexpr double kNetworkDatagramBurst = 2 * kNetworkDatagramsPerSecond;
// Buckets of the address and network budgets (see source_budget.hpp).
inline constexpr std::size_t kSourceBuckets = 16384;
// Wrong challenge answers one host may send per cookie period. A client
// answers a challenge it received, so a wrong answer comes only from a
// guesser; at this rate a 32-bit cookie takes some 85 years on average.
inline constexpr double kWrongAnswersPerPeriod = 8.0;
inline constexpr std::size_t kAnswerBuckets = 65536;
// How long a moved session's old address stays ignored: longer than any
// datagram lingers on the way, short enough that a client whose path comes
// back there (a phone back on its first network) can move back.
inline constexpr double kMovedAwayMemory = 10.0;
// At shutdown, a player whose oldest frame waits this long for its
// acknowledgement is not there any more (ten resends at the slowest pace).
inline constexpr double kLingerGoneAfter = 1.0;
// Nor one from whom nothing came for this long: a client's heartbeat comes
// every 10 s.
inline constexpr double kLingerQuietLimit = 15.0;
// A session the program sends away after its last words (a player who gives
// way on a full server) leaves the table's count at once and is kept only
// until those words are acknowledged, or this long: some twenty resends.
inline constexpr double kLeavingLimit = 2.0;

class ServerTask final : public TransportTask {
 public:
  ServerTask(asio::io_context& io, TaskShared shared, asio::ip::udp::endpoint bind_address);
  void start(bool in_callers_turn) override;
  // Forgets the peer (an eviction command of evict_client) if `session` is
  // its current one, or whatever session it has for 0; its receive state is
  // remembered for kSessionMemory. With `after_delivery` it first leaves
  // (see kLeavingLimit) while what was sent to it is still unacknowledged.
  void evict(const asio::ip::udp::endpoint& peer, std::uint64_t session = 0, bool after_delivery = false);
  // The session signed in (a command of admit_player, or out of turn when
  // the queue was full).
  void admit_player(const asio::ip::udp::endpoint& peer, std::uint64_t session);
  // The last words: takes every queued command, sends every backlog past the
  // send windows, and stops once every player still there has acknowledged
  // it, or after `max_seconds` (real time), then calls `done`.
  void linger(double max_seconds, std::function<void()> done);

 private:
  using Endpoint = asio::ip::udp::endpoint;
  struct Peer {
    PeerLink link;
    std::string text;               // the address as events carry it
    std::uint64_t session = 0;      // its number among the sessions this task admitted
    bool owes_acks = false;         // listed in acks_owed_
    double welcomed_at = -1e300;    // the latest welcome sent
    std::size_t held_reported = 0;  // what the send budget counts for its link
    bool player = true;             // signed in, or no guests asked for
    double admitted_at = 0;         // a guest's life counts from here
    double challenged_at = -1e300;  // the latest challenge to a new address of it
    double leaving_until = -1;      // leaving (not counted, heard for acknowledgements only) until then
    bool leaving() const { return leaving_until >= 0; }
  };
  struct Remembered {
    PeerLink link;
    bool dead = false;  // given up, or moved away: its session's frames are ignored
    double until = 0;
    std::uint64_t session = 0;
    // A guest set aside, its whole state kept: its answer puts it back.
    bool parked = false;
  };
  using PeerIt = std::map<Endpoint, Peer>::iterator;
  void on_datagram(std::span<const std::uint8_t> bytes, const Endpoint& from) override;
  void on_command(TransportCommand& command) override;
  void on_tick() override;
  void on_stop() override;
  int receive_buffer_size() const override { return kServerReceiveBuffer; }
  void collect_acks() override;
  bool owes_one_ack() const override;
  bool guests_asked() const { return shared_.guests && shared_.guests->load(std::memory_order_relaxed); }
  // Whether a datagram from `from` (the peer there, if any) may be read:
  // always for a player's; for anyone else's while its host and network
  // have budget left (counted when not).
  bool within_source_budget(const Endpoint& from, PeerIt it);
  // A data frame of a session not served at `from`: a challenge, unless the
  // session is over for good.
  void challenge(const TransportFrame& frame, const Endpoint& from, PeerIt it);
  // An answer: with a valid cookie the session is proven and served.
  void on_answer(const TransportFrame& frame, const Endpoint& from);
  // A client's close of its session.
  void on_close(const TransportFrame& frame, const Endpoint& from);
  // An acknowledgement from an address that serves no session: it may come
  // from a live session that moved.
  void on_stray_ack(const TransportFrame& frame, const Endpoint& from);
  // Whether frames of session `tag` at `from` are ignored for good (retired
  // by a newer session, given up, or moved away).
  bool session_over(const Endpoint& from, std::uint32_t tag, PeerIt it) const;
  // The state a newly proven session `tag` at `address` starts from: its
  // remembered state when it was forgotten alive, or a fresh one that
  // ignores every tag the address retired.
  PeerLink take_link(const Endpoint& address, std::uint32_t tag);
  // The new session `tag` replaces the peer's current one.
  void replace_session(PeerIt it, std::uint32_t tag);
  // Admits the proven session `tag` at `address`, which has no peer: as a
  // player (no guests asked for) or a guest, or refuses it.
  void admit(const Endpoint& address, std::uint32_t tag);
  // Why a new peer at `address` cannot be taken (logged), or none; with
  // guests asked for, parks a guest to make room when one must give way.
  std::optional<RefusalReason> refusal_for(const Endpoint& address);
  // Parks the guest that gives way to a new one from `address`, if one must;
  // false when none can (the table is full of players).
  bool make_guest_room(const Endpoint& address);
  // A parked guest `tag` at `address` comes back: its state as it was.
  bool unpark(const Endpoint& address, std::uint32_t tag, bool as_player);
  Peer& insert_peer(const Endpoint& address, PeerLink link, std::uint64_t session = 0);
  void count_guest(const Endpoint& address, Peer& peer, int change);
  void make_player(const Endpoint& address, std::uint64_t session);
  // Sets the guest aside (see Guests above).
  void park(PeerIt it, const char* why);
  // Moves the live peer at `from` to `to`, where its answer proved it.
  void move_session(PeerIt it, const Endpoint& to);
  // Tells the send budget what the peer's link holds, when that changed
  // (most datagrams change nothing, and the budget is a lock and a lookup).
  void report_held(const Endpoint& address, Peer& peer);
  void send_welcome(const Endpoint& to, Peer& peer);
  void send_control(const Endpoint& to, const TransportFrame& frame);
  // Queues datagrams for the peer; until it has acknowledged something of
  // our sending session, a welcome goes before them now and then, since the
  // client serves no data of a session no welcome named.
  void send_to_peer(const Endpoint& to, Peer& peer, std::vector<Datagram>& datagrams);
  // Removes the peer; its receive state is remembered (dead or not).
  void forget(PeerIt it, bool dead);
  // Drops the oldest remembered session when the memory is full and
  // `address` is not in it yet.
  void make_memory_room(const Endpoint& address);
  // Takes the peer out of the table and every index (its state stays in
  // `it` until the caller erases it).
  void unlist(PeerIt it);
  void give_up(PeerIt it, const std::string& reason, std::size_t extra_lost);
  // Drops remembered sessions whose time is over; a parked one is ended.
  void expire_remembered(double now);
  void end_parked(std::map<Endpoint, Remembered>::iterator it, const char* why);
  // A reliable message that could not go to `to`, which has no session
  // `session` (0: none at all).
  void report_unsendable(const Endpoint& to, std::uint64_t session);
  // Sends `payload` (the command's own text, moved when it has one target)
  // as `command` says.
  void send_message(const Endpoint& to, Peer& peer, const TransportCommand& command, std::string payload);
  // A send to a parked guest: kept in its state for when it comes back.
  bool send_to_parked(const Endpoint& to, const TransportCommand& command, std::string& payload);
  // Where session `session` lives now, if anywhere (0: `address` itself).
  Endpoint current_address(const Endpoint& address, std::uint64_t session) const;
  void expire_guests(double now);
  // The budgeted line of what the budgets dropped and ignored: at most one
  // a window, or what is left now (`now_or_never`, at the end).
  void report_drops(double now, bool now_or_never = false);
  void update_fanout();
  // Peers the table counts (the leaving ones are not).
  std::size_t counted_peers() const { return peers_.size() - leaving_; }
  // The peer leaves: out of the table's count and every index, heard only
  // for the acknowledgements of what it was sent.
  void send_away(PeerIt it);
  void forget_left(double now);
  // A datagram from `from` during a linger: the peer may have acknowledged
  // everything.
  void check_linger(const Endpoint& from);
  // Ends a linger that waits for nobody any more.
  void settle_linger();
  void finish_linger();

  Endpoint bind_address_;
  ChallengeCookies cookies_;
  std::uint64_t last_session_ = 0;
  std::map<Endpoint, Peer> peers_;
  std::size_t leaving_ = 0;
  std::map<asio::ip::address, std::size_t> per_host_;
  std::map<Endpoint, Remembered> remembered_;
  // Where each session lives (peers_ or a parked entry of remembered_), by
  // its number, and each live peer by its server session's tag.
  std::unordered_map<std::uint64_t, Endpoint> sessions_;
  std::unordered_map<std::uint32_t, Endpoint> by_server_tag_;
  // Guests, oldest admission first, and how many each host and network has.
  std::set<std::pair<double, Endpoint>> guests_;
  std::map<asio::ip::address, std::size_t> guests_per_host_;
  struct KeyLess {
    bool operator()(const SourceKey& a, const SourceKey& b) const {
      return std::tie(a.v6, a.bytes) < std::tie(b.v6, b.bytes);
    }
  };
  std::map<SourceKey, std::size_t, KeyLess> guests_per_network_;
  SourceBudget host_budget_{kStrangerDatagramsPerSecond, kStrangerDatagramBurst, kSourceBuckets};
  SourceBudget network_budget_{kNetworkDatagramsPerSecond, kNetworkDatagramBurst, kSourceBuckets};
  SourceBudget wrong_answers_{kWrongAnswersPerPeriod / kCookiePeriod, kWrongAnswersPerPeriod, kAnswerBuckets};
  // Counted since the last report line: datagrams over budget, answers
  // ignored, and the latest address of each.
  std::uint64_t dropped_unreported_ = 0;
  std::uint64_t ignored_unreported_ = 0;
  Endpoint last_dropped_;
  Endpoint last_ignored_;
  double last_drop_report_ = -1e300;
  // Peers that received reliable frames this turn and owe acknowledgements.
  std::vector<Endpoint> acks_owed_;
  LogThrottle peer_log_;
  LogThrottle send_log_;
  LogThrottle handshake_log_;
  LogThrottle move_log_;
  std::unique_ptr<asio::steady_timer> linger_timer_;
  std::function<void()> linger_done_;
  // The players a linger still waits for.
  std::unordered_set<std::uint64_t> awaited_;
};

}  // namespace tessal_core::net
