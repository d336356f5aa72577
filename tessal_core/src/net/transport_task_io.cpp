// The transport task's socket I/O: reading what waits inside a turn, batch
// reads, and handing the socket between the reactor and the polls (sends are
// in transport_task_send.cpp).
#include <asio/buffer.hpp>

#include "tessal_core/src/net/transport_task.hpp"
#ifdef __linux__
#include <sys/socket.h>
#include <unistd.h>
#endif
#include <asio/post.hpp>
#include <chrono>
#include <cstring>

#include "tessal_core/src/net/receive_slots.hpp"

namespace tessal_core::net {


bool TransportTask::caller_polling() const {
  const std::int64_t polled = caller_polled_.load(std::memory_order_relaxed);
  return polled != 0 && scheduling_now() - polled < kCallerPollWindowNanoseconds;
}

void TransportTask::receive_waiting() {
  const std::int64_t polled = scheduling_now();
  const std::int64_t previous = caller_polled_.exchange(polled, std::memory_order_relaxed);
  std::unique_lock turn(turn_, std::try_to_lock);
  // A running turn is reading already; what it delivers reaches the queue
  // when it ends.
  if (!turn.owns_lock() || stopped_ || !socket_ready()) return;
  const bool busy = previous != 0 && polled - previous < kCallerPollWindowNanoseconds;
  // The reactor reports new arrivals only, so what a full batch left behind
  // is read by the I/O thread now rather than at the next arrival or poll.
  const bool more = busy ? read_in_busy_poll(polled) : read_in_turn();
  // A busy program's polls run the resend pass too, so the I/O thread need
  // not wake for it and take the turn in the middle of a round trip.
  if (polled - last_tick_.load(std::memory_order_relaxed) >= kTickNanoseconds && !stopped_) tick_in_turn(polled);
  if (more && !stopped_) post_read();
}

bool TransportTask::read_in_turn() {
  bool more = false;
  guarded("receive", [&] { more = drain_socket(); });
  guarded("send", [&] { flush(); });
  return more;
}

bool TransportTask::read_in_busy_poll(std::int64_t polled) {
  if (request_waiting_) replies_follow_ = false;  // polled again before answering
  guarded("send", [&] { collect_acks(); });       // what an earlier poll held
  bool more = false;
  guarded("receive", [&] { more = drain_socket(); });
  request_waiting_ = owes_one_ack();
  request_read_at_ = polled;
  guarded("send", [&] { flush(!(request_waiting_ && replies_follow_)); });
  return more;
}

void TransportTask::post_read() {
  asio::post(io_, [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    std::lock_guard turn(self->turn_);
    if (self->stopped_ || !self->socket_ready()) return;
    if (self->read_in_turn()) self->post_read();
  });
}

void TransportTask::arm_receive(bool more_waiting) {
  listening_ = false;
  if (stopped_) return;
  listening_ = true;
  // The I/O thread waits for the socket to become readable and reads it
  // inside its turn, never before: a datagram taken off the socket outside
  // the turn could be overtaken by later ones that a poll reads meanwhile,
  // and a stranger's frame 2 handled before its frame 1 is dropped (it
  // admits nobody), which costs a resend.
  auto handler = [this, self = shared_from_this()](const std::error_code& error) {
    std::lock_guard turn(turn_);
    if (stopped_ || error == asio::error::operation_aborted) return;
    // A readiness error (for example the system reporting that an earlier
    // datagram was refused) is not fatal: the read takes it off the socket.
    const bool more = read_in_turn();
    // A program that polls busily reads the socket itself; the timer
    // listens again once it slows down.
    if (caller_polling()) {
      listening_ = false;
      release_socket();
      return;
    }
    arm_receive(more);
  };
  if (more_waiting) {
    // The reactor reports new arrivals only: what a full batch left behind
    // is read in a turn of its own, after the timers and commands had theirs.
    asio::post(io_, [handler = std::move(handler)]() mutable { handler(std::error_code()); });
  } else {
    socket_.async_wait(asio::socket_base::wait_read, std::move(handler));
  }
}

void TransportTask::adopt_socket(int descriptor) {
#ifdef __linux__
  released_fd_ = descriptor;
#else
  std::error_code ignored;
  socket_.assign(protocol_, descriptor, ignored);
#endif
}

void TransportTask::set_receive_buffer() {
  const int size = receive_buffer_size();
#ifdef __linux__
  // Forced where the process may; asked for (and capped) otherwise.
  if (::setsockopt(socket_fd(), SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof(size)) != 0)
    ::setsockopt(socket_fd(), SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
#else
  std::error_code ignored;
  socket_.set_option(asio::socket_base::receive_buffer_size(size), ignored);
#endif
}

void TransportTask::release_socket() {
#ifdef __linux__
  if (released_fd_ >= 0 || stopped_) return;
  std::error_code error;
  const int fd = static_cast<int>(socket_.release(error));
  if (!error && fd >= 0) released_fd_ = fd;
#endif
}

void TransportTask::reclaim_socket() {
#ifdef __linux__
  if (released_fd_ < 0 || stopped_) return;
  std::error_code error;
  socket_.assign(protocol_, released_fd_, error);
  if (error) return;  // stays with the polls and the ticks; tried again next tick
  released_fd_ = -1;
#endif
}

bool TransportTask::drain_socket() {
#ifdef __linux__
  // recvmmsg: everything already waiting, up to kReceiveBatch datagrams, in
  // one system call instead of a readiness check and a read per datagram.
  ReceiveSlots& slots = *slots_;
  std::size_t taken = 0;
  bool failed_before = false;
  while (taken < kReceiveBatch && !stopped_) {
    const std::size_t count = kReceiveBatch - taken;
    slots.rearm();
    const int received =
        ::recvmmsg(socket_fd(), slots.headers.data(), static_cast<unsigned>(count), MSG_DONTWAIT, nullptr);
    if (received > 0) slots.filled = static_cast<std::size_t>(received);
    if (received < 0 && errno != EAGAIN && errno != EWOULDBLOCK && !failed_before) {
      // An error the system held for the socket (an earlier datagram was
      // refused): this call took it off, so the datagrams behind it are read
      // by the next. A second error in a row is the socket's own, not held.
      failed_before = true;
      continue;
    }
    failed_before = false;
    if (received <= 0) return false;  // nothing waiting
    for (std::size_t i = 0; i < static_cast<std::size_t>(received) && !stopped_; ++i) {
      const msghdr& header = slots.headers[i].msg_hdr;
      if (!connected_socket_) {
        if (header.msg_namelen > source_.capacity()) continue;  // not an IP sender
        std::memcpy(source_.data(), &slots.sources[i], header.msg_namelen);
        source_.resize(header.msg_namelen);
      }
      guarded("receive", [&] {
        on_datagram(std::span<const std::uint8_t>(slots.data[i].data(), slots.headers[i].msg_len), source_);
      });
    }
    taken += static_cast<std::size_t>(received);
    if (static_cast<std::size_t>(received) < count) return false;  // drained
  }
  return !stopped_;
#else
  for (std::size_t i = 0; i < kReceiveBatch && !stopped_; ++i) {
    std::error_code error;
    if (socket_.available(error) == 0 || error) return false;
    std::size_t size = 0;
    if (connected_socket_) {
      size = socket_.receive(asio::buffer(*buffer_), 0, error);
    } else {
      size = socket_.receive_from(asio::buffer(*buffer_), source_, 0, error);
    }
    if (error) return false;
    on_datagram(std::span<const std::uint8_t>(buffer_->data(), size), source_);
  }
  return !stopped_;
#endif
}

}  // namespace tessal_core::net
