// The background tasks of the transport objects: each owns one UDP socket on
// its object's I/O thread, reads datagrams, acknowledges and resends, carries
// out the queued commands and pushes delivered messages onto the event queue.
//
// One design, two variants. The server task serves any number of peers from one
// bound socket; the client task connects its socket to one server and keeps
// one PeerLink.
//
// Admission. A session counts only once it has proved it receives at its
// address (the handshake, frame.hpp). A data frame of a session the server
// does not serve at that address gets a challenge and nothing else: no
// state, no delivery, no acknowledgement, and a reply no longer than itself,
// so an address that never answers gets back at most the bytes it sent and
// a flood of strangers fills nothing. An answer with a valid cookie makes
// the session a peer (at most kMaxPeers, at most kMaxPeersPerHost from one
// host address, counting proven peers only; beyond them the answer gets a
// refusal, and a client that gets one for its session gives up at once).
// A program that signs its players in gets guests, held few, short and
// budgeted until it names them players; and a session moves with its
// client to a new address (server_task.hpp).
// When it replaces another session at the address (a client restarted from
// the same port, behind a NAT or a relay that kept it), both ends start
// afresh together: the old session's receive streams end, the server starts
// a new sending session (the program learns in a notice what the old one
// left unacknowledged, as at a give-up), and the welcome names it to the
// client, which serves no other. The server sends only to proven peers: a
// reliable message for any other address is reported lost in a notice.
// Every session a server admits gets a number of its own, carried by the
// messages it delivers and the notices about it, so a program can tell a new
// session at an address from the one before.
//
// Giving up. A peer whose oldest reliable frame waits kGiveUpAfter for its
// acknowledgement is lost, and its program learns it: a TransportNotice with
// the number of messages never acknowledged, and a log line. The client task
// ends before the notice is queued (is_connected() is false for whoever reads
// it, later sends fail); the engine makes a new connection: a new session
// at the server, from a new address or, behind a NAT that keeps the port,
// from the same one, where it replaces the old session (see Admission). The
// server task retires the session: its frames are ignored from then on, so
// the client, hearing nothing, gives up too and nothing of that session is
// delivered twice or taken without an acknowledgement. Both ends of a session
// so end together.
//
// Forgetting. A peer that is evicted (the program's choice) or silent for
// kIdlePeerLimit loses its send side, but its receive state is remembered for
// kSessionMemory: if the same session speaks again and proves itself anew,
// its streams go on where they were, so nothing it resends is delivered a
// second time, and the server's new sending session is named in a welcome.
//
// Faults. An exception escaping a handler is logged and the handler is armed
// again: a transport never reports itself running while it no longer receives
// or resends.
//
// Turns. Everything a task does happens in a turn: a handler on the I/O
// thread, or a caller's send or poll that finds the task idle and does the
// work on its own thread (a send goes out and a poll reads what already waits
// on the socket without waking the I/O thread: two thread hand-offs per
// message saved, which is most of a loopback round trip). One lock admits one
// turn at a time, so the socket, peers and links are never touched by two
// threads at once. A datagram leaves the socket only inside a turn (the I/O
// thread waits for readability, then reads), so whichever thread reads,
// datagrams are handled in the order they arrived. A caller never waits for a turn: when the I/O thread is in
// one, the send is left queued for it and the poll takes what it delivered.
// While the program polls busily (at least every kCallerPollWindow), the I/O
// thread stops waking for each datagram and leaves the socket to the polls:
// such a wake-up lands on the poller's processor and preempts it, which costs
// more than the hand-off it replaced. The socket then leaves the I/O runtime's
// reactor altogether (a registered socket wakes it at every arrival, armed
// receive or not); the I/O thread reads it at each tick and takes it back as
// soon as the polls slow down.
// Bursts. A program that sends message after message without polling (a
// stream, a fan-out to many peers) would pay a system call and a trip
// through the system's network stack per datagram, most of a 1 KiB stream's
// cost. Such a burst is gathered and sent kSendBurst datagrams at a time, a
// run to one peer as one segmented send; its tail goes with the program's
// next send or poll, or with the I/O thread once kBurstHoldNanoseconds have
// passed. A lone message, and every reply after a poll, goes at once.
// Requests. A busy program that answers what its polls bring (a poll that
// accepted a single reliable frame, answered by a send within kBurstGap, as
// the program's previous such poll was) gets its request at once: the
// acknowledgement the poll owes waits for the program's next call and leaves
// with it, after the reply, in the same system call, instead of holding the
// request back for a system call of its own. A poll that accepted more, and
// a program whose next call after such a poll is another poll (a stream,
// which needs its acknowledgements at once to keep its window moving),
// acknowledge at once. Should the program stop calling, the I/O thread's next
// look (at most kCallerTickWatch) or the task's end sends what was held.
// The caller threads meet a task only through the command queue, the event
// queue, the flag, the turn lock, posted closures and the burst timer.
#pragma once

#include <array>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tessal_core/src/net/datagram_pool.hpp"
#include "tessal_core/src/net/handshake.hpp"
#include "tessal_core/src/net/log_throttle.hpp"
#include "tessal_core/src/net/peer_link.hpp"
#include "tessal_core/src/net/queues.hpp"
#include "tessal_core/src/net/send_budget.hpp"
#include "tessal_core/src/support/clock.hpp"

namespace tessal_core::net {

// Largest datagram the socket can hand us; anything longer is truncated by the
// system and then rejected as oversize.
inline constexpr std::size_t kReceiveBufferSize = 65535;
// A program that polls at least this often (a busy network loop) reads the
// socket itself; one that polls less often (a game frame, a server tick) has
// its datagrams read by the I/O thread as they arrive. Far below any frame
// time, far above the gap between two polls of a loop that does nothing else.
inline constexpr double kCallerPollWindow = 0.001;
inline constexpr std::int64_t kCallerPollWindowNanoseconds =
    static_cast<std::int64_t>(kCallerPollWindow * 1e9);
// While the program polls busily, its polls run the resend pass; the I/O
// thread then wakes only this often to see whether they still do. When the
// polls stop, the I/O thread takes the socket and the ticks back within this
// time, so a datagram waits at most this long once, at that change.
inline constexpr double kCallerTickWatch = 0.020;
inline constexpr std::int64_t kTickNanoseconds = static_cast<std::int64_t>(kTickInterval * 1e9);
// Real time of the steady clock in nanoseconds: for thread scheduling
// decisions, never for the protocol (which runs on the task's clock).
inline std::int64_t steady_nanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
// Commands handled per turn before the task lets received datagrams in.
inline constexpr std::size_t kCommandBatch = 256;
// Datagrams read in one turn once one has arrived: a burst is taken without a
// trip through the event loop per datagram, yet timers and commands still get
// their turn.
inline constexpr std::size_t kReceiveBatch = 64;
// A program's burst of sends (each following the previous within
// kBurstGap, with no poll between) is gathered and goes out this many
// datagrams at a time: one system call, and one segmented send per run to a
// peer, instead of one of each per datagram, which was most of a 1 KiB
// stream's cost. Small enough that a burst's datagrams leave within tens of
// microseconds of each other, large enough to take most of that cost away.
inline constexpr std::size_t kSendBurst = 16;
// Sends closer together than this are one burst: far above the gap between
// two sends of a loop that sends (a few microseconds), far below a game
// frame or a round trip, so a program's lone messages always go at once.
inline constexpr std::int64_t kBurstGapNanoseconds = 100'000;
// The longest the tail of a burst waits for the program's next send or poll
// before the I/O thread sends it: well below a loopback round trip's worth
// of scheduling noise, and far below anything a player could notice.
inline constexpr std::int64_t kBurstHoldNanoseconds = 100'000;
// Datagrams one segmented send may carry: within the system's limit (64)
// and, at the largest datagram, well within one 64 KiB send.
inline constexpr std::size_t kSegmentsPerSend = 32;
// Room for one datagram of a batch read: one byte more than the largest valid
// datagram, so every valid frame arrives whole and a longer one arrives cut
// short yet still longer than any valid frame, and is rejected as such.
inline constexpr std::size_t kReceiveSlotSize = kMaxDatagramSize + 1;
// Socket receive buffer asked for: room for two full send windows of large
// frames in flight from one peer. The system caps it (net.core.rmem_max);
// a smaller buffer only costs resends, never correctness.
inline constexpr int kSocketReceiveBuffer = 1 << 20;
// A server's: also some 25 ms of a flood of 150,000 datagrams a second from
// one address (what one sender pushes over loopback or a gigabit link), so
// that a moment's delay of the I/O thread, while it drops such a flood
// unread, loses none of the players' datagrams in the system. A server that
// may (CAP_NET_ADMIN) takes it beyond the system's cap.
inline constexpr int kServerReceiveBuffer = 4 << 20;
// Proven peers one server keeps state for; beyond it new sessions are
// refused, so even sessions that do answer their challenges cannot exhaust
// memory. Far above any player count.
inline constexpr std::size_t kMaxPeers = 4096;
// A peer from which nothing valid arrived this long is forgotten: twice the
// engine's inactivity timeout and six of its heartbeats, so the engine always
// decides first; it bounds state even where the engine has no timeout.
inline constexpr double kIdlePeerLimit = 60.0;
// Peers one host address may hold. Behind a carrier-grade NAT many
// subscribers share one public address: carriers hand each a block of a few
// hundred to a couple of thousand ports of the 64k, so one address carries up
// to about 250 subscribers in the densest common allocation (256-port
// blocks), and a household or a LAN party is far below that. At this bound
// every player of such an address fits, while one host still takes at most a
// sixteenth of kMaxPeers. A peer refused by it is told so at once.
inline constexpr std::size_t kMaxPeersPerHost = 256;
// How long the receive state of a forgotten peer is kept: longer than any
// sender resends a frame (kGiveUpAfter) with a margin, so whatever the old
// session still resends is recognised instead of delivered again.
inline constexpr double kSessionMemory = 2 * kGiveUpAfter;
// Local ports a client takes at most before giving up when each one the
// system hands it is the server's own (a server on this host that has not
// bound its port yet). Each such draw is about one in 28,000.
inline constexpr int kSelfConnectAttempts = 8;
// Forgotten sessions remembered at once; the oldest goes first.
inline constexpr std::size_t kMaxRemembered = kMaxPeers;
// A client that has sent its server nothing for this long while the server
// still talks to it (heard within kKeepAliveWhileHeard) repeats its latest
// acknowledgement: a player who only listens (a match streaming zombies to
// him) then moves with his session within this time when his NAT rebinds
// his port (server_task.hpp), instead of at his next heartbeat. Ten bytes
// twice a second, only while the server streams.
inline constexpr double kKeepAliveAfter = 0.5;
inline constexpr double kKeepAliveWhileHeard = 2.0;

struct TaskShared {
  std::shared_ptr<EventQueue> events;
  std::shared_ptr<NoticeQueue> notices;
  std::shared_ptr<std::atomic<bool>> flag;           // running (server) or connected (client)
  std::shared_ptr<std::atomic<std::uint16_t>> port;  // local port while serving; may be null
  Clock* clock = nullptr;
  // Client only: monotonic time of the last frame accepted from the server
  // (acknowledgements count); negative until one arrives. May be null.
  std::shared_ptr<std::atomic<double>> last_heard;
  // Real time for the thread scheduling decisions (whether the program polls
  // busily, sends in a burst, answers its requests at once); null for the
  // steady clock. A test sets a FakeClock to decide them itself.
  Clock* scheduling_clock = nullptr;
  // Server only: while true, a proven session is a guest until the program
  // says it signed in (server_task.hpp); null or false: every proven
  // session is a player at once.
  std::shared_ptr<std::atomic<bool>> guests;
  // Server only: what the task dropped, checked and moved; may be null.
  std::shared_ptr<ServerCounters> counters;
};

class TransportTask : public std::enable_shared_from_this<TransportTask> {
 public:
  TransportTask(asio::io_context& io, TaskShared shared);
  virtual ~TransportTask();

  // The queue the owner pushes to; its wake-up schedules a drain on the task.
  std::shared_ptr<CommandQueue> make_command_queue();
  // The budget the owner reserves sends against; the task gives it back.
  const std::shared_ptr<SendBudget>& budget() const { return budget_; }

  // Carries out queued commands now on the calling thread if no turn is
  // running, otherwise leaves them to the I/O thread (woken once). The owner
  // calls it after each push.
  void send_queued();
  // Reads the datagrams already waiting on the socket, on the calling thread,
  // if no turn is running; what they deliver lands in the event queue before
  // this returns. The owner calls it before draining the event queue.
  void receive_waiting();

  // Opens the socket and starts serving: on the I/O thread (posted by the
  // owner), or in the caller's own turn (`in_callers_turn`: a client's
  // connect, whose program goes on at once to send and wait for the answer,
  // so the socket starts out with its polls; see begin_serving).
  virtual void start(bool in_callers_turn) = 0;
  // Ends the task: flag false, socket closed, timer cancelled, queues closed,
  // every link dropped. Nothing new is sent (the held tail of a burst of
  // sends already made goes first, and so do the acknowledgements a request
  // held back). Idempotent.
  void stop();
  // Drops the task without touching the flag (the owner is being destroyed).
  void abandon();
  // True once the task has ended (safe from any thread).
  bool is_closed() const { return stopped_.load(); }

 protected:
  double now() const { return shared_.clock->monotonic(); }
  // steady_nanoseconds(), or the scheduling clock a test set.
  std::int64_t scheduling_now() const {
    return shared_.scheduling_clock ? static_cast<std::int64_t>(shared_.scheduling_clock->monotonic() * 1e9)
                                    : steady_nanoseconds();
  }
  // Flag true, timer and receive loop started. Started in a caller's turn,
  // the socket is left to the program's polls, and the I/O thread looks
  // after kCallerPollWindow whether they came (if not, it takes the socket
  // and reads what waits): a program that polls busily reads its first
  // answer itself instead of waiting for the I/O thread to be scheduled.
  void begin_serving(asio::ip::udp protocol, bool in_callers_turn);
  // Takes a socket opened outside the I/O runtime (its descriptor), as one
  // the polls serve; begin_serving hands it to the reactor unless it was
  // started in a caller's turn.
  void adopt_socket(int descriptor);
  // Queues datagrams for the end of the current turn (see flush()).
  void send_datagrams(std::vector<Datagram>& datagrams, const asio::ip::udp::endpoint& to);
  void outbox_add(const asio::ip::udp::endpoint& to, Datagram datagram) {
    outbox_.emplace_back(to, std::move(datagram));
  }
  // Queues delivered messages as events; they reach the event queue with the
  // turn's flush, under one lock for the whole turn.
  void push_deliveries(std::vector<Delivery>& delivered, const std::string& peer, std::uint64_t session = 0);
  // Whether the event queue has room for what this turn delivered so far and more.
  bool events_have_room() const { return shared_.events->has_room(pending_events_.size()); }
  void log_garbage(const asio::ip::udp::endpoint& from, const char* what);
  void log_invalid_payloads(PeerLink& link, const std::string& peer);
  // Runs one handler step; an exception is logged (with a count when
  // records were suppressed) and the caller carries on.
  template <typename Step>
  void guarded(const char* what, Step&& step);
  void log_fault(const char* what, const std::string& error);
  // Takes every queued command now (not one batch per turn).
  void drain_all_commands();
  // Sends everything queued this turn, many datagrams per system call where
  // the system offers it, with the acknowledgements owed unless
  // `with_acks` is false (a request's, see Requests above). A failed send is
  // a lost datagram: resends cover it.
  void flush(bool with_acks = true);
  // The end of a turn that carried out the program's sends: flush(), except
  // that within a burst the datagrams wait for more (at most kSendBurst and
  // kBurstHoldNanoseconds).
  void flush_caller_sends();

  virtual void on_datagram(std::span<const std::uint8_t> bytes, const asio::ip::udp::endpoint& from) = 0;
  virtual void on_command(TransportCommand& command) = 0;
  virtual void on_tick() = 0;
  virtual void on_stop() {}
  // The receive buffer the socket asks the system for.
  virtual int receive_buffer_size() const { return kSocketReceiveBuffer; }
  // The task's last datagrams before its socket closes (a client's close).
  virtual void farewell() {}
  // Queues the acknowledgements owed this turn (PeerLink::take_acks of every
  // link that received); runs at the start of each flush.
  virtual void collect_acks() = 0;
  // Whether the acknowledgements owed are for a single frame.
  virtual bool owes_one_ack() const = 0;

  // Held for every turn. Recursive because a turn may end the task
  // (stop() from a handler) and stop() is also a turn of its own.
  std::recursive_mutex turn_;
  asio::ip::udp::socket socket_;
  std::shared_ptr<SendBudget> budget_;
  TaskShared shared_;
  std::atomic<bool> stopped_{false};
  bool connected_socket_ = false;
  // Buffers of sent and acknowledged datagrams, reused by this task's links.
  // Declared before every link (here and in the derived tasks) so it
  // outlives them.
  DatagramPool pool_;

 private:
  // Waits for the socket to become readable, or, when a full batch may have
  // left datagrams behind, reads on in a posted turn.
  void arm_receive(bool more_waiting);
  // True while the program polls at least every kCallerPollWindow.
  bool caller_polling() const;
  // Reads datagrams that are already waiting, without blocking, at most
  // kReceiveBatch; true when the batch was full and more may wait.
  bool drain_socket();
  void arm_timer(double seconds = kTickInterval);
  // Within a turn: the resend pass and what it sends.
  void tick_in_turn(std::int64_t steady_now);
  // Carries out a batch of queued commands and sends what they made; a
  // caller's turn (`caller`) may gather a burst (flush_caller_sends).
  void drain_commands(bool caller = false);
  // Puts the outbox on the socket and empties it.
  void send_outbox();
  // Arms burst_timer_ to send the held tail of a burst (see flush_caller_sends).
  void arm_burst_timer();
  // Whether the socket takes segmented sends: asked of the system once per
  // process and address family (it is the kernel's feature, not the
  // socket's), so a client's connect pays no system call for it.
  void probe_segmenting();
  // Wakes the I/O thread to drain the command queue, once until it has.
  void post_drain();
  // Has the I/O thread read the socket in a turn of its own.
  void post_read();
  // Within a turn: reads what waits on the socket and sends what that
  // caused; true when a full batch may have left datagrams behind.
  bool read_in_turn();
  // The same for a poll of a program that polls busily (at `polled`): what
  // an earlier poll held goes now, and a request's acknowledgement may be
  // held for the program's next call (Requests, above).
  bool read_in_busy_poll(std::int64_t polled);

  asio::io_context& io_;
  std::atomic<bool> drain_posted_{false};
  // Real time (steady clock, nanoseconds) of the program's latest poll: a
  // matter of thread scheduling, not of the protocol, so not the task's clock.
  std::atomic<std::int64_t> caller_polled_{0};
  // Real time (steady clock, nanoseconds) of the latest resend pass, by
  // either thread.
  std::atomic<std::int64_t> last_tick_{0};
  bool listening_ = false;  // a wait for readability is pending (in turns)
  // While the socket is out of the reactor (busy polling): its descriptor,
  // owned here; -1 while socket_ holds it.
  int released_fd_ = -1;
  asio::ip::udp protocol_ = asio::ip::udp::v4();
  int socket_fd() { return released_fd_ >= 0 ? released_fd_ : static_cast<int>(socket_.native_handle()); }
  bool socket_ready() const { return released_fd_ >= 0 || socket_.is_open(); }
  // Asks the system for kSocketReceiveBuffer (it may give less).
  void set_receive_buffer();
  // Hands the socket to the polls / takes it back into the reactor.
  void release_socket();
  void reclaim_socket();
  asio::steady_timer timer_;
  // Sends the held tail of a burst (flush_caller_sends); armed in turns.
  asio::steady_timer burst_timer_;
  bool burst_timer_armed_ = false;
  // Real time (steady clock, nanoseconds) of the program's latest send turn.
  std::int64_t last_caller_send_ = 0;
  // Requests (see above): the latest busy poll (at `request_read_at_`)
  // accepted a single reliable frame and no send of the program's has
  // followed yet; whether the program answered the previous such poll.
  bool request_waiting_ = false;
  std::int64_t request_read_at_ = 0;
  bool replies_follow_ = false;
  bool segmenting_ = false;  // the socket takes UDP_SEGMENT sends
  std::shared_ptr<CommandQueue> commands_;
#ifndef __linux__
  std::unique_ptr<std::array<std::uint8_t, kReceiveBufferSize>> buffer_;  // one datagram at a time
#endif
  struct ReceiveSlots;  // buffers of one batch read
  std::unique_ptr<ReceiveSlots> slots_;
  asio::ip::udp::endpoint source_;
  LogThrottle garbage_log_;
  LogThrottle fault_log_;
  LogThrottle invalid_log_;
  std::vector<std::pair<asio::ip::udp::endpoint, Datagram>> outbox_;
  std::vector<TransportEvent> pending_events_;
  std::vector<TransportCommand> command_batch_;  // drain_commands' batch, its room kept
};

class ClientTask final : public TransportTask {
 public:
  ClientTask(asio::io_context& io, TaskShared shared, asio::ip::udp::endpoint server);
  void start(bool in_callers_turn) override;
  // The server's address (fixed for the task's life; safe from any thread).
  const asio::ip::udp::endpoint& server() const { return server_; }

 private:
  void on_datagram(std::span<const std::uint8_t> bytes, const asio::ip::udp::endpoint& from) override;
  void on_command(TransportCommand& command) override;
  void on_tick() override;
  void on_stop() override { budget_->clear_held(); }
  // Tells the server the session is over, so it need not wait for it.
  void farewell() override;
  void collect_acks() override;
  bool owes_one_ack() const override { return link_.acks_due_count() == 1; }
  // Tells the send budget what the link holds, when that changed.
  void report_held();
  // A challenge, welcome or refusal of the server (anything else is garbage).
  void on_control(const TransportFrame& frame);

  // The server is lost: end the task, then report it (a reader of the
  // notice finds is_connected() false).
  void give_up(const std::string& reason, std::size_t extra_lost);

  asio::ip::udp::endpoint server_;
  std::string server_text_;
  PeerLink link_;
  std::size_t held_reported_ = 0;  // what the send budget counts for link_
  // Sends to the server, noting when (for the keep-alive).
  void send_to_server(std::vector<Datagram>& out);
  double sent_at_ = -1e300;  // the latest datagram sent to the server
  Datagram latest_ack_;      // the latest acknowledgement sent, for the keep-alive
  // The latest challenge answered, and when: a burst of frames sent before
  // the server admitted us comes back as a burst of challenges, and one
  // answer (and one resend of what it dropped) per round trip does.
  std::uint32_t answered_cookie_ = 0;
  double answered_at_ = -1e300;
};

template <typename Step>
void TransportTask::guarded(const char* what, Step&& step) {
  try {
    step();
  } catch (const std::exception& e) {
    log_fault(what, e.what());
  } catch (...) {
    log_fault(what, "unknown error");
  }
}

// A random non-zero session tag, from the system's cryptographic generator.
std::uint32_t new_session_tag();

// True for a socket (its descriptor) connected to its own address (local
// and remote alike).
bool is_connected_to_itself(int socket);

}  // namespace tessal_core::net
