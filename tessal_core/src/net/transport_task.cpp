// The transport task's life (start, stop), its timer and the records it logs.
#include "tessal_core/src/net/transport_task.hpp"

#include <spdlog/spdlog.h>

#include <chrono>
#ifdef __linux__
#include <unistd.h>
#endif

#include "tessal_core/src/net/address.hpp"
#include "tessal_core/src/net/handshake.hpp"
#include "tessal_core/src/net/receive_slots.hpp"
#include "tessal_core/src/net/transport_log.hpp"

namespace tessal_core::net {

std::uint32_t new_session_tag() {
  for (;;) {
    std::array<std::uint8_t, 4> bytes{};
    fill_random(bytes);
    const std::uint32_t tag = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
                              (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
    if (tag != 0) return tag;  // 0 names no session
  }
}

TransportTask::TransportTask(asio::io_context& io, TaskShared shared)
    : socket_(io),
      budget_(std::make_shared<SendBudget>()),
      shared_(std::move(shared)),
      io_(io),
      timer_(io),
      burst_timer_(io),
#ifndef __linux__
      buffer_(std::make_unique<std::array<std::uint8_t, kReceiveBufferSize>>()),
#endif
      slots_(std::make_unique<ReceiveSlots>()) {
}

TransportTask::~TransportTask() = default;

void TransportTask::begin_serving(asio::ip::udp protocol, bool in_callers_turn) {
  protocol_ = protocol;
  if (!in_callers_turn) reclaim_socket();
  set_receive_buffer();
  if (shared_.port) {  // before the flag: whoever sees "running" can read the port
    std::error_code ignored;
    shared_.port->store(socket_.local_endpoint(ignored).port());
  }
  probe_segmenting();
  shared_.flag->store(true);
  // Nothing waits on the fresh socket yet, so handing it to the polls wakes
  // nobody.
  if (in_callers_turn) release_socket();
  arm_timer(released_fd_ >= 0 ? kCallerPollWindow : kTickInterval);
  if (released_fd_ < 0) arm_receive(false);
  drain_commands(in_callers_turn);  // commands queued before the socket was ready
}

void TransportTask::stop() {
  std::lock_guard turn(turn_);
  if (stopped_) return;
  shared_.flag->store(false);
  if (shared_.port) shared_.port->store(0);
  abandon();
}

void TransportTask::abandon() {
  std::lock_guard turn(turn_);
  if (stopped_) return;
  // What the program sent before the end leaves as if no burst had held it,
  // and what it received is acknowledged as if no request had held that.
  if (socket_ready()) {
    guarded("send", [&] { collect_acks(); });
    guarded("send", [&] { farewell(); });
    if (!outbox_.empty()) guarded("send", [&] { send_outbox(); });
  }
  stopped_ = true;
  if (commands_) commands_->close();
  std::error_code ignored;
  timer_.cancel();
  // burst_timer_ is left to fire: its handler finds the task stopped, and
  // while armed it is its own handler's alone.
  socket_.close(ignored);
#ifdef __linux__
  if (released_fd_ >= 0) ::close(released_fd_);
  released_fd_ = -1;
#endif
  on_stop();
}

void TransportTask::arm_timer(double seconds) {
  if (stopped_) return;
  timer_.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(seconds)));
  timer_.async_wait([this, self = shared_from_this()](const std::error_code& error) {
    std::lock_guard turn(turn_);
    if (stopped_ || error) return;
    const std::int64_t t = scheduling_now();
    if (caller_polling() && t - last_tick_.load(std::memory_order_relaxed) < 2 * kTickNanoseconds) {
      // The program's polls read the socket and run the ticks; the I/O thread
      // only checks back now and then whether they still do.
      return arm_timer(kCallerTickWatch);
    }
    if (!listening_) {
      // The socket is left to the program's polls; whatever they have not
      // read waits at most one tick.
      bool more = false;
      guarded("receive", [&] { more = drain_socket(); });
      if (!caller_polling()) {
        reclaim_socket();
        if (released_fd_ < 0) arm_receive(more);
      }
    }
    tick_in_turn(t);
    arm_timer();
  });
}

void TransportTask::tick_in_turn(std::int64_t steady_now) {
  last_tick_.store(steady_now, std::memory_order_relaxed);
  guarded("timer", [&] { on_tick(); });
  guarded("send", [&] { flush(); });
}

void TransportTask::log_fault(const char* what, const std::string& error) {
  // The fault may be the clock itself: reading it must not throw again here.
  double t = 0;
  try {
    t = now();
  } catch (...) {
  }
  log_limited(fault_log_, t, spdlog::level::err, "Transport {} handler failed: {}; carrying on", what, error);
}

void TransportTask::push_deliveries(std::vector<Delivery>& delivered, const std::string& peer,
                                    std::uint64_t session) {
  for (Delivery& d : delivered)
    pending_events_.push_back(TransportEvent{std::move(d.payload), peer, d.channel, session});
}

void TransportTask::log_garbage(const asio::ip::udp::endpoint& from, const char* what) {
  std::size_t suppressed = 0;
  const bool allowed = garbage_log_.allow(now(), suppressed);
  if (suppressed > 0)
    transport_log()->warn("{} more malformed datagrams were dropped without a record", suppressed);
  if (allowed) transport_log()->warn("Dropped malformed datagram from {}: {}", address_text(from), what);
}

void TransportTask::log_invalid_payloads(PeerLink& link, const std::string& peer) {
  if (const std::size_t n = link.take_invalid_count()) {
    log_limited(invalid_log_, now(), spdlog::level::warn,
                "Dropped {} reliable message(s) from {} whose payload is not UTF-8", n, peer);
  }
}

}  // namespace tessal_core::net
