// Game objects: the base of every scene and of the objects scenes forward
// their events to.
//
// A game object has an active flag (`running`), per-frame and per-event hooks
// that do nothing unless a subclass fills them in, and topic subscriptions
// that it records, so that cleanup() can undo them all when the object stops
// being the current scene. The records are the object's own tokens on the
// bus; the object does not own what its handlers refer to.
//
// Subscribing the same handler twice makes two subscriptions and two
// records; cleanup undoes both. A handler may unsubscribe anything, itself
// included, while a message is delivered (the bus delivers over a snapshot).
//
// Game objects are not copyable (two copies would undo the same
// subscriptions) and undo their remaining subscriptions when destroyed, so a
// destroyed object's handler is never called.
//
// Lifetime rule for callbacks: a callback run from inside an object's event
// handling (a menu item's action, an escape action, a text field's submit)
// may drop or replace that very object. After calling out, the object's own
// code checks lifetime() before touching itself again, and handle_events()
// stops delivering the batch to an object that has gone; the rest of the
// batch is handed back to the loop (hand_back_input), which gives it to the
// screen that is current at the next frame.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "tessal/platform/events.hpp"
#include "tessal/utils/kwargs.hpp"
#include "tessal/utils/topics.hpp"

namespace tessal::core {

// A topic listener: called with the message's keyword arguments.
using EventHandler = utils::Listener;
// One frame's events, oldest first.
using EventBatch = platform::EventBatch;

// One recorded subscription.
struct TopicSubscription {
  std::string topic;
  utils::SubscriptionId id;
  bool operator==(const TopicSubscription&) const = default;
};

// Derives from utils::Object so that a scene can travel by handle in a
// topic's keyword arguments ("game_object").
// Hands events that a handler could not deliver (its receiver went away, or
// they were held through a pause) to the living game controller, which gives
// them to its current scene at the start of the next frame, ahead of that
// frame's batch. False when no controller is alive: the caller keeps them.
// Main thread.
bool hand_back_input(const EventBatch& events);

class GameObject : public utils::Object {
 public:
  // Subscriptions go to `bus` (the process-wide bus unless a test gives its
  // own); it must outlive the object.
  explicit GameObject(utils::TopicBus& bus = utils::topics());
  ~GameObject() override;
  GameObject(const GameObject&) = delete;
  GameObject& operator=(const GameObject&) = delete;

  // Called once per frame on the current scene while `running`. Does nothing.
  virtual void update() {}
  // Reacts to one event. Does nothing.
  virtual void handle_event(const platform::Event& event) { (void)event; }
  // Called once per frame with the whole batch on the current scene while
  // `running`: calls handle_event for each event in batch order, and stops
  // when a handler has destroyed this object (the undelivered events are
  // handed back to the loop).
  virtual void handle_events(const EventBatch& events);

  // Expires when this object is destroyed. Code that calls out to something
  // that may drop the object checks it before touching the object again.
  std::weak_ptr<const void> lifetime() const { return alive_; }

  // Subscribes `handler` to `topic` and records the subscription. The bus is
  // asked first: when it refuses (std::invalid_argument for an empty topic or
  // handler) nothing is recorded.
  utils::SubscriptionId subscribe(std::string topic, EventHandler handler);
  // Undoes the subscription on the bus, whether or not it is recorded, and
  // forgets its record. False when the bus did not know it.
  bool unsubscribe(utils::SubscriptionId id);
  // Undoes every recorded subscription, oldest first, and forgets them.
  // Subclasses that extend it call the base.
  virtual void cleanup();

  // The recorded subscriptions, oldest first.
  std::vector<TopicSubscription> pubsub_subscriptions() const;

  // The object is active. Nothing in this class sets it false.
  bool running = true;

 protected:
  utils::TopicBus& bus() const { return bus_; }

 private:
  void undo_all();

  utils::TopicBus& bus_;
  std::shared_ptr<const char> alive_ = std::make_shared<char>('\0');
  mutable std::mutex mutex_;  // guards subscriptions_: a scene switch may run on another thread
  std::vector<TopicSubscription> subscriptions_;
};

}  // namespace tessal::core
