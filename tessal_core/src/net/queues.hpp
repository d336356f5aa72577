// The records and queues between a transport object (caller threads) and its
// task (the object's I/O thread). Both queues are bounded: a caller that sends
// faster than the network drains gets a clear error instead of unbounded
// memory, and a program that stops polling makes the task stop accepting
// (reliable frames are then not acknowledged and come again later).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tessal_core/src/net/frame.hpp"

namespace tessal_core::net {

// Commands queued and not yet taken by the task; generous for bursts (a
// snapshot fan-out to many players), small enough to bound memory (~80 MB).
inline constexpr std::size_t kMaxQueuedCommands = 65536;
// Received messages waiting for poll_events. Polled every frame or tick, so
// this is only reached when the program has stopped polling.
inline constexpr std::size_t kMaxQueuedEvents = 65536;
// Spent payload strings a command queue keeps for the next sends: a stream of
// messages then reuses the same few buffers instead of allocating one each.
// Two full send windows of one stream; at most ~300 KiB.
inline constexpr std::size_t kMaxSpareTexts = 256;

struct TransportCommand {
  std::string data;
  std::optional<std::string> target;  // parsed again by the task; already validated
  bool broadcast = false;
  DeliveryMode delivery = DeliveryMode::kReliableOrdered;
  std::uint8_t channel = 0;
  std::size_t reserved = 0;  // budget the caller reserved for it (SendBudget)
  // Forget `target` instead of sending: queued like a send, so it takes
  // effect after the sends before it and before those after it.
  bool evict = false;
  // With evict: once what was sent before is acknowledged (bounded).
  bool after_delivery = false;
  // Server: the peer's session the command is for (ServerEvent::session);
  // 0 for whichever session the address has. A send or an eviction for a
  // session that has ended does nothing to the one that replaced it. A
  // session that moved to another address is found wherever it is now.
  std::uint64_t session = 0;
  // Server: the session signed in (a player from now on, no guest) instead
  // of a send; queued like one, so it counts from its place among them.
  bool make_player = false;
};

struct TransportEvent {
  std::string data;
  std::string peer;
  std::uint8_t channel = 0;
  std::uint64_t session = 0;  // server: the peer's session that sent it
};

// What a notice tells.
enum class NoticeKind : std::uint8_t {
  // The transport ended the session (see TransportNotice) or could not send
  // a reliable message to it.
  kEnded,
  // The peer said it closed the session (a client's disconnect).
  kClosed,
  // The session moved to another address (`peer`, from `moved_from`): it
  // goes on there, nothing of it ended.
  kMoved,
};

// Something the program must learn about a peer besides its messages: the
// transport ended a session of it (it stopped acknowledging for kGiveUpAfter,
// fell too far behind its send budget, or was replaced by a new session of
// the peer), or a reliable message could not go to it, and `lost_messages`
// reliable messages sent to it were never acknowledged. The client's one
// peer is its server. A server also tells of sessions that closed or moved.
struct TransportNotice {
  TransportNotice() = default;
  TransportNotice(std::string peer_text, std::size_t lost, std::string why, std::uint64_t session_number = 0,
                  NoticeKind notice_kind = NoticeKind::kEnded, std::string left = {})
      : peer(std::move(peer_text)),
        lost_messages(lost),
        reason(std::move(why)),
        session(session_number),
        kind(notice_kind),
        moved_from(std::move(left)) {}
  std::string peer;
  std::size_t lost_messages = 0;
  std::string reason;
  // Server: the session it concerns (ServerEvent::session), 0 when the
  // address has none.
  std::uint64_t session = 0;
  NoticeKind kind = NoticeKind::kEnded;
  std::string moved_from;  // kMoved: the address the session left
  friend bool operator==(const TransportNotice&, const TransportNotice&) = default;
};

// What a server task has dropped, checked and moved, for the program's
// reports and for tests. Written by the task, read from any thread.
struct ServerCounters {
  // Datagrams of senders that have not signed in, dropped unread beyond
  // their address's or network's budget.
  std::atomic<std::uint64_t> over_budget{0};
  // Challenge answers whose cookie was checked, and those not checked
  // because their address had used its budget of wrong answers.
  std::atomic<std::uint64_t> answers_checked{0};
  std::atomic<std::uint64_t> answers_ignored{0};
  // Guests set aside for their life's end or to make room for another.
  std::atomic<std::uint64_t> guests_parked{0};
  // Sessions that moved to a new address.
  std::atomic<std::uint64_t> moves{0};
};

// Few and rare: unbounded in principle, bounded by the number of peers given up.
class NoticeQueue {
 public:
  void push(TransportNotice notice) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(notice));
  }
  std::vector<TransportNotice> drain() {
    std::lock_guard lock(mutex_);
    return std::exchange(items_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<TransportNotice> items_;
};

// Many producers (caller threads), one consumer (the task).
class CommandQueue {
 public:
  enum class PushResult { kQueued, kClosed, kFull };

  PushResult push(TransportCommand command);
  // A string holding `data` for a command's payload: a spent one handed back
  // by the task when there is one (its room reused, no allocation), else new.
  std::string text_for(std::string_view data);
  // Takes back the task's spent payload strings (up to kMaxSpareTexts are
  // kept) and empties `texts`.
  void give_texts(std::vector<std::string>& texts);
  // Moves up to `max` commands into `out`; returns whether more remain.
  bool take(std::vector<TransportCommand>& out, std::size_t max);
  // After close, pushes fail with kClosed and queued commands are discarded.
  void close();

 private:
  std::mutex mutex_;
  std::deque<TransportCommand> items_;
  std::vector<std::string> spare_texts_;
  bool closed_ = false;
};

// One producer (the task), one consumer (poll_events). A program polls far
// more often than anything arrives, so asking an empty queue takes no lock
// and allocates nothing.
class EventQueue {
 public:
  // True while `pending` more events (held by the producer for its next
  // push_all) would still leave the queue under its bound.
  bool has_room(std::size_t pending = 0) const {
    return size_.load(std::memory_order_relaxed) + pending < kMaxQueuedEvents;
  }
  void push(TransportEvent event);
  void push_all(std::vector<TransportEvent>& events);  // one lock for a batch
  // Takes everything queued; the lock is held only to swap the queue out, so
  // the producer never waits for the copy.
  std::vector<TransportEvent> drain();

 private:
  mutable std::mutex mutex_;
  std::vector<TransportEvent> items_;
  // items_.size(), written under the lock, read without it: a reader that
  // misses an event being pushed finds it at its next poll.
  std::atomic<std::size_t> size_{0};
};

}  // namespace tessal_core::net
