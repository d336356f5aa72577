// The transport task's commands: taken from the queue in a caller's turn or
// a posted one.
#include <asio/post.hpp>

#include "tessal_core/src/net/transport_task.hpp"

namespace tessal_core::net {

std::shared_ptr<CommandQueue> TransportTask::make_command_queue() {
  commands_ = std::make_shared<CommandQueue>();
  return commands_;
}

void TransportTask::send_queued() {
  std::unique_lock turn(turn_, std::try_to_lock);
  if (!turn.owns_lock()) {
    // The I/O thread is in a turn and may already have taken its batch.
    return post_drain();
  }
  drain_commands(true);
}

void TransportTask::post_drain() {
  if (drain_posted_.exchange(true)) return;  // a drain is already on its way
  asio::post(io_, [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    // Cleared before the drain: a command queued after this point is either
    // taken by it or posts a drain of its own.
    self->drain_posted_ = false;
    std::lock_guard turn(self->turn_);
    self->drain_commands();
  });
}

void TransportTask::drain_commands(bool caller) {
  if (stopped_ || !commands_ || !socket_ready()) return;
  std::vector<TransportCommand>& batch = command_batch_;
  batch.clear();
  const bool more = commands_->take(batch, kCommandBatch);
  // A turn that found nothing to carry out is no send of the program's, so
  // it starts no burst.
  const bool sent = !batch.empty();
  for (auto& command : batch) guarded("send", [&] { on_command(command); });
  batch.clear();
  // The payload strings this task has finished with go back for the next sends.
  if (!pool_.texts().empty()) commands_->give_texts(pool_.texts());
  guarded("send", [&] {
    if (caller && sent && !more) {
      flush_caller_sends();
    } else {
      flush();
    }
  });
  if (more) post_drain();
}

void TransportTask::drain_all_commands() {
  if (stopped_ || !commands_) return;
  std::vector<TransportCommand> batch;
  while (!stopped_ && (commands_->take(batch, kCommandBatch) || !batch.empty())) {
    for (auto& command : batch) guarded("send", [&] { on_command(command); });
    batch.clear();
  }
}

}  // namespace tessal_core::net
