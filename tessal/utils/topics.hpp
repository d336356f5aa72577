// The topic bus: in-process publish/subscribe by topic name.
//
// A listener subscribes to a topic name and is called with the keyword
// arguments of every message published on that topic, synchronously, on the
// publishing thread, in subscription order. Subscribing returns an id; the
// subscriber keeps it (or an RAII Subscription) and undoes it on cleanup.
//
// Delivery runs over a snapshot of the topic's listeners taken when the
// message is published, so a listener may subscribe or unsubscribe anything,
// itself included, while a message is being delivered. A listener removed
// during a delivery is not called after its removal, even if the snapshot
// still holds it.
//
// Lifetime rule: when unsubscribe() returns, the listener is not running on
// any other thread and will never be called again, so an object may
// unsubscribe in its destructor and then die safely. To give that guarantee,
// unsubscribe waits for calls of that listener in progress on other threads
// (a listener that unsubscribes itself does not wait for its own call). Two
// listeners running on two threads must therefore not unsubscribe each other.
//
// An exception thrown by a listener propagates to the publisher and the
// remaining listeners of that message are skipped, as with any function call.
//
// Thread-safe: the registry has its own lock, which is never held while a
// listener runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tessal/utils/kwargs.hpp"

namespace tessal::utils {

using Listener = std::function<void(const Kwargs&)>;
using SubscriptionId = std::uint64_t;

class TopicBus {
 public:
  TopicBus() = default;
  TopicBus(const TopicBus&) = delete;
  TopicBus& operator=(const TopicBus&) = delete;

  // Adds `listener` to `topic`; every call adds a new subscription.
  // An empty topic name or an empty listener is a programming error
  // (std::invalid_argument).
  SubscriptionId subscribe(std::string topic, Listener listener);
  // Removes the subscription; false when the id is unknown or already removed.
  bool unsubscribe(SubscriptionId id);
  // Delivers to every listener subscribed to `topic` when the call starts.
  void publish(std::string_view topic, const Kwargs& kwargs = {});
  // Listeners currently subscribed to `topic`.
  std::size_t listener_count(std::string_view topic) const;
  // Drops every subscription (tests and shutdown).
  void clear();

 private:
  struct Entry {
    SubscriptionId id;
    std::string topic;
    Listener listener;
    std::atomic<bool> active{true};
    // Calls of this listener in progress, on any thread.
    std::atomic<int> in_flight{0};
  };
  using EntryPtr = std::shared_ptr<Entry>;

  mutable std::mutex mutex_;
  SubscriptionId next_id_ = 1;
  std::unordered_map<std::string, std::vector<EntryPtr>> topics_;
  std::unordered_map<SubscriptionId, EntryPtr> by_id_;
};

// The process-wide bus that both programs publish on.
TopicBus& topics();

// Convenience forms on the process-wide bus.
SubscriptionId subscribe(std::string topic, Listener listener);
bool unsubscribe(SubscriptionId id);
void publish(std::string_view topic, const Kwargs& kwargs = {});

// Owns one subscription and undoes it when destroyed or reset. Move-only.
class Subscription {
 public:
  Subscription() = default;
  Subscription(TopicBus& bus, std::string topic, Listener listener);
  // On the process-wide bus.
  Subscription(std::string topic, Listener listener);
  Subscription(Subscription&& other) noexcept;
  Subscription& operator=(Subscription&& other) noexcept;
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription();

  void reset();
  bool active() const { return bus_ != nullptr; }
  SubscriptionId id() const { return id_; }

 private:
  TopicBus* bus_ = nullptr;
  SubscriptionId id_ = 0;
};

}  // namespace tessal::utils
