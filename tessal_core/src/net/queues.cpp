/*
 * Carries commands to the transport task and events back to the program, each queue under its own
 * mutex. Payload strings go round: text_for fills a spare one, push and take pass it on inside a
 * command, and give_texts puts it back for a later send.
 */
#include "tessal_core/src/net/queues.hpp"

namespace tessal_core::net {

CommandQueue::PushResult CommandQueue::push(TransportCommand command) {
  std::lock_guard lock(mutex_);
  if (closed_) return PushResult::kClosed;
  if (items_.size() >= kMaxQueuedCommands) return PushResult::kFull;
  items_.push_back(std::move(command));
  return PushResult::kQueued;
}

std::string CommandQueue::text_for(std::string_view data) {
  std::string text;
  {
    std::lock_guard lock(mutex_);
    if (!spare_texts_.empty()) {
      text = std::move(spare_texts_.back());
      spare_texts_.pop_back();
    }
  }
  // Copied after the lock is released, so a long payload holds up no other thread; assign reuses
  // the spare's capacity where it suffices.
  text.assign(data);
  return text;
}

void CommandQueue::give_texts(std::vector<std::string>& texts) {
  {
    std::lock_guard lock(mutex_);
    for (auto& text : texts) {
      if (closed_ || spare_texts_.size() >= kMaxSpareTexts) break;
      spare_texts_.push_back(std::move(text));
    }
  }
  texts.clear();
}

bool CommandQueue::take(std::vector<TransportCommand>& out, std::size_t max) {
  std::lock_guard lock(mutex_);
  // With three commands queued and max 2, two are moved in order and the result is true.
  while (!items_.empty() && max-- > 0) {
    out.push_back(std::move(items_.front()));
    items_.pop_front();
  }
  return !items_.empty();
}

void CommandQueue::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  items_.clear();
  spare_texts_.clear();
}

void EventQueue::push(TransportEvent event) {
  std::lock_guard lock(mutex_);
  items_.push_back(std::move(event));
  size_.store(items_.size(), std::memory_order_release);
}

void EventQueue::push_all(std::vector<TransportEvent>& events) {
  std::lock_guard lock(mutex_);
  if (items_.empty()) {
    items_.swap(events);  // the usual case: the whole batch, without a move each
  } else {
    for (auto& e : events) items_.push_back(std::move(e));
  }
  // Needed after the loop, which leaves moved-from events behind; after the swap the vector is
  // already empty.
  events.clear();
  size_.store(items_.size(), std::memory_order_release);
}

std::vector<TransportEvent> EventQueue::drain() {
  std::vector<TransportEvent> taken;
  if (size_.load(std::memory_order_acquire) == 0) return taken;
  std::lock_guard lock(mutex_);
  taken.swap(items_);
  size_.store(0, std::memory_order_release);
  return taken;
}

}  // namespace tessal_core::net
