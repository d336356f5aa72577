// Spare datagram buffers of one transport task, handed out again instead of
// freed and allocated once per datagram.
//
// Every reliable message used to cost three buffers of its size besides the
// caller's own copy: the encoded frame, the copy kept for resends and the
// copy queued for the socket, each allocated and freed once. Under a stream
// of 1 KiB messages that churn (allocations just above the allocator's fast
// per-thread size, freed on another thread as often as not) was a tenth of
// the sender's time. The buffers a task sends from and the ones its links
// drop once acknowledged now come back here and are reused.
//
// The same goes for payload strings: a message's text, once encoded into its
// frame, goes back to the command queue for the next send to fill.
//
// Not thread-safe: a task uses its pool only inside its turns, which one lock
// keeps to one thread at a time.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "tessal_core/src/net/frame.hpp"

namespace tessal_core::net {

// Spare buffers one pool keeps: a full send window of one stream and the
// turn's acknowledgements, which is what one turn takes; beyond it a buffer
// is freed. At most ~300 KiB per task.
inline constexpr std::size_t kMaxSpareDatagrams = 256;

class DatagramPool {
 public:
  // An empty datagram, with room from an earlier one when there is a spare.
  Datagram take() {
    if (spare_.empty()) return {};
    Datagram d = std::move(spare_.back());
    spare_.pop_back();
    d.clear();
    return d;
  }
  // A copy of `bytes` in a spare buffer.
  Datagram copy(const Datagram& bytes) {
    Datagram d = take();
    d.assign(bytes.begin(), bytes.end());
    return d;
  }
  // Takes `d` back for reuse (freed when the pool is full or it holds nothing).
  void give(Datagram&& d) {
    if (d.capacity() == 0 || spare_.size() >= kMaxSpareDatagrams) return;
    spare_.push_back(std::move(d));
  }
  std::size_t spare() const { return spare_.size(); }

  // A payload string spent once its frame is encoded; kept for the command
  // queue, which hands it to the next send (see CommandQueue::text_for).
  void give_text(std::string&& text) {
    if (text.capacity() > kSmallText && texts_.size() < kMaxSpareDatagrams) texts_.push_back(std::move(text));
  }
  // The spent payload strings gathered so far (the caller empties it).
  std::vector<std::string>& texts() { return texts_; }

 private:
  // A string this short lives inside the string object: nothing to reuse.
  static constexpr std::size_t kSmallText = 15;
  std::vector<Datagram> spare_;
  std::vector<std::string> texts_;
};

}  // namespace tessal_core::net
