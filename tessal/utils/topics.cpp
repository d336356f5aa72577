#include "tessal/utils/topics.hpp"

#include <algorithm>
#include <stdexcept>

namespace tessal::utils {
namespace {

// The listeners being called on this thread right now, innermost last, so that
// a listener that unsubscribes itself does not wait for its own call.
thread_local std::vector<const void*> t_delivering;

int own_calls(const void* entry) {
  return static_cast<int>(std::count(t_delivering.begin(), t_delivering.end(), entry));
}

}  // namespace

SubscriptionId TopicBus::subscribe(std::string topic, Listener listener) {
  if (topic.empty()) throw std::invalid_argument("topic name must not be empty");
  if (!listener) throw std::invalid_argument("listener must be callable");
  std::lock_guard lock(mutex_);
  auto entry = std::make_shared<Entry>();
  entry->id = next_id_++;
  entry->topic = topic;
  entry->listener = std::move(listener);
  topics_[std::move(topic)].push_back(entry);
  by_id_.emplace(entry->id, entry);
  return entry->id;
}

bool TopicBus::unsubscribe(SubscriptionId id) {
  std::unique_lock lock(mutex_);
  auto it = by_id_.find(id);
  if (it == by_id_.end()) return false;
  EntryPtr entry = it->second;
  by_id_.erase(it);
  entry->active.store(false);
  auto t = topics_.find(entry->topic);
  if (t != topics_.end()) {
    auto& list = t->second;
    list.erase(std::remove(list.begin(), list.end(), entry), list.end());
    if (list.empty()) topics_.erase(t);
  }
  lock.unlock();
  // Wait for calls in progress on other threads. `active` is cleared before
  // `in_flight` is read and a publisher raises `in_flight` before it reads
  // `active` (both sequentially consistent), so either the publisher sees the
  // listener inactive and skips it, or this wait sees its call.
  const int mine = own_calls(entry.get());
  for (int n = entry->in_flight.load(); n > mine; n = entry->in_flight.load()) entry->in_flight.wait(n);
  return true;
}

void TopicBus::publish(std::string_view topic, const Kwargs& kwargs) {
  std::vector<EntryPtr> snapshot;
  {
    std::lock_guard lock(mutex_);
    auto it = topics_.find(std::string(topic));
    if (it == topics_.end()) return;
    snapshot = it->second;
  }
  for (const EntryPtr& entry : snapshot) {
    entry->in_flight.fetch_add(1);
    struct Done {
      Entry& e;
      ~Done() {
        t_delivering.pop_back();
        e.in_flight.fetch_sub(1);
        e.in_flight.notify_all();
      }
    };
    t_delivering.push_back(entry.get());
    Done done{*entry};
    if (entry->active.load()) entry->listener(kwargs);
  }
}

std::size_t TopicBus::listener_count(std::string_view topic) const {
  std::lock_guard lock(mutex_);
  auto it = topics_.find(std::string(topic));
  return it == topics_.end() ? 0 : it->second.size();
}

void TopicBus::clear() {
  std::lock_guard lock(mutex_);
  for (auto& [id, entry] : by_id_) entry->active.store(false);
  by_id_.clear();
  topics_.clear();
}

TopicBus& topics() {
  static TopicBus bus;
  return bus;
}

SubscriptionId subscribe(std::string topic, Listener listener) {
  return topics().subscribe(std::move(topic), std::move(listener));
}
bool unsubscribe(SubscriptionId id) { return topics().unsubscribe(id); }
void publish(std::string_view topic, const Kwargs& kwargs) { topics().publish(topic, kwargs); }

Subscription::Subscription(TopicBus& bus, std::string topic, Listener listener)
    : bus_(&bus), id_(bus.subscribe(std::move(topic), std::move(listener))) {}

Subscription::Subscription(std::string topic, Listener listener)
    : Subscription(topics(), std::move(topic), std::move(listener)) {}

Subscription::Subscription(Subscription&& other) noexcept : bus_(other.bus_), id_(other.id_) {
  other.bus_ = nullptr;
  other.id_ = 0;
}

Subscription& Subscription::operator=(Subscription&& other) noexcept {
  if (this != &other) {
    reset();
    bus_ = other.bus_;
    id_ = other.id_;
    other.bus_ = nullptr;
    other.id_ = 0;
  }
  return *this;
}

Subscription::~Subscription() { reset(); }

void Subscription::reset() {
  if (bus_ != nullptr) bus_->unsubscribe(id_);
  bus_ = nullptr;
  id_ = 0;
}

}  // namespace tessal::utils
