#include "tessal/core/game.hpp"

#include <algorithm>

namespace tessal::core {

GameObject::GameObject(utils::TopicBus& bus) : bus_(bus) {}

GameObject::~GameObject() { undo_all(); }

void GameObject::handle_events(const EventBatch& events) {
  for (const platform::Event& event : events) handle_event(event);
}

utils::SubscriptionId GameObject::subscribe(std::string topic, EventHandler handler) {
  const utils::SubscriptionId id = bus_.subscribe(topic, std::move(handler));
  std::lock_guard lock(mutex_);
  subscriptions_.push_back({std::move(topic), id});
  return id;
}

bool GameObject::unsubscribe(utils::SubscriptionId id) {
  const bool known = bus_.unsubscribe(id);
  std::lock_guard lock(mutex_);
  auto it = std::find_if(subscriptions_.begin(), subscriptions_.end(),
                         [&](const TopicSubscription& s) { return s.id == id; });
  if (it != subscriptions_.end()) subscriptions_.erase(it);
  return known;
}

void GameObject::cleanup() { undo_all(); }

void GameObject::undo_all() {
  std::vector<TopicSubscription> taken;
  {
    std::lock_guard lock(mutex_);
    taken.swap(subscriptions_);
  }
  for (const TopicSubscription& s : taken) bus_.unsubscribe(s.id);
}

std::vector<TopicSubscription> GameObject::pubsub_subscriptions() const {
  std::lock_guard lock(mutex_);
  return subscriptions_;
}

}  // namespace tessal::core
