/*
 * Ties a game object's bus subscriptions to its lifetime and feeds it input events one at a time.
 * subscribe records each id so that cleanup or the destructor can undo them all; mutex_ guards
 * that list, and bus calls are made outside it.
 */
#include "tessal/core/game.hpp"

#include <algorithm>

namespace tessal::core {

GameObject::GameObject(utils::TopicBus& bus) : bus_(bus) {}

GameObject::~GameObject() { undo_all(); }

void GameObject::handle_events(const EventBatch& events) {
  const std::weak_ptr<const void> alive = alive_;
  for (std::size_t i = 0; i < events.size(); ++i) {
    handle_event(events[i]);
    if (alive.expired()) {
      // A handler dropped this object: nothing of it may be touched. The
      // rest goes to whatever is current at the next frame.
      if (i + 1 < events.size()) {
        // If the second of five events destroys the object, the last three are handed back.
        hand_back_input(EventBatch(events.begin() + static_cast<std::ptrdiff_t>(i) + 1, events.end()));
      }
      return;
    }
  }
}

utils::SubscriptionId GameObject::subscribe(std::string topic, EventHandler handler) {
  const utils::SubscriptionId id = bus_.subscribe(topic, std::move(handler));
  std::lock_guard lock(mutex_);
  subscriptions_.push_back({std::move(topic), id});
  return id;
}

// The result is the bus's answer, whether or not this object recorded the id.
bool GameObject::unsubscribe(utils::SubscriptionId id) {
  const bool known = bus_.unsubscribe(id);
  std::lock_guard lock(mutex_);
  auto it = std::find_if(subscriptions_.begin(), subscriptions_.end(),
                         [&](const TopicSubscription& s) { return s.id == id; });
  if (it != subscriptions_.end()) subscriptions_.erase(it);
  return known;
}

void GameObject::cleanup() { undo_all(); }

// Swapping empties the list, so the destructor finds nothing left to undo after cleanup.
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
