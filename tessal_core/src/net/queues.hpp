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
  // Server: the peer's session the command is for (ServerEvent::session);
  // 0 for whichever session the address has. A send or an eviction for a
  // session that has ended does nothing to the one that replaced it.
  std::uint64_t session = 0;
};

struct TransportEvent {
  std::string data;
  std::string peer;
  std::uint8_t channel = 0;
  std::uint64_t session = 0;  // server: the peer's session that sent it
};

// Something the program must learn about a peer besides its messages: the
// transport ended a session of it (it stopped acknowledging for kGiveUpAfter,
// fell too far behind its send budget, or was replaced by a new session of
// the peer), or a reliable message could not go to it, and `lost_messages`
// reliable messages sent to it were never acknowledged. The client's one
// peer is its server.
struct TransportNotice {
  std::string peer;
  std::size_t lost_messages = 0;
  std::string reason;
  // Server: the session it concerns (ServerEvent::session), 0 when the
  // address has none.
  std::uint64_t session = 0;
  friend bool operator==(const TransportNotice&, const TransportNotice&) = default;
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
