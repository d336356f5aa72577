// The transport task's sends: the turn's outbox onto the socket, many
// datagrams per system call, runs to one peer as one segmented send, and a
// program's bursts of sends gathered before they go.
#include <array>
#include <asio/buffer.hpp>
#include <atomic>
#include <chrono>
#include <utility>

#include "tessal_core/src/net/transport_task.hpp"
#ifdef __linux__
#include <netinet/in.h>
#include <netinet/udp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
// Older system headers lack the names; the kernel has had them since 4.18.
#ifndef SOL_UDP
#define SOL_UDP 17
#endif
#ifndef UDP_SEGMENT
#define UDP_SEGMENT 103
#endif
#endif

namespace tessal_core::net {

namespace {
#ifdef __linux__
// Errors by which a segmented send says the route or the system cannot
// segment (no checksum offload, an IPsec route, a path MTU below a
// datagram): the same datagrams go out one by one, and so does every later
// send of the task.
bool segmenting_refused(int error) {
  return error == EIO || error == EINVAL || error == EMSGSIZE || error == ENOPROTOOPT || error == EOPNOTSUPP;
}
#endif
}  // namespace

void TransportTask::send_datagrams(std::vector<Datagram>& datagrams, const asio::ip::udp::endpoint& to) {
  for (Datagram& d : datagrams) outbox_.emplace_back(to, std::move(d));
  datagrams.clear();
}

void TransportTask::probe_segmenting() {
#ifdef __linux__
  // -1 until asked, then 0 or 1, per address family (IPv4, IPv6).
  static std::array<std::atomic<int>, 2> known{-1, -1};
  std::atomic<int>& answer = known[protocol_.family() == AF_INET6 ? 1 : 0];
  int supported = answer.load(std::memory_order_relaxed);
  if (supported < 0) {
    int size = 0;
    socklen_t length = sizeof(size);
    supported = ::getsockopt(socket_fd(), SOL_UDP, UDP_SEGMENT, &size, &length) == 0 ? 1 : 0;
    answer.store(supported, std::memory_order_relaxed);
  }
  segmenting_ = supported == 1;
#endif
}

void TransportTask::flush(bool with_acks) {
  if (stopped_) {
    outbox_.clear();
    pending_events_.clear();
    return;
  }
  if (!pending_events_.empty()) shared_.events->push_all(pending_events_);
  if (with_acks) collect_acks();
  if (!outbox_.empty()) send_outbox();
}

void TransportTask::flush_caller_sends() {
  const std::int64_t t = scheduling_now();
  const std::int64_t previous = std::exchange(last_caller_send_, t);
  if (request_waiting_) {
    replies_follow_ = t - request_read_at_ < kBurstGapNanoseconds;
    request_waiting_ = false;
  }
  // A burst: this send follows the program's previous one closely, with no
  // poll in between. A lone send, or the first of a burst, goes at once; a
  // request answered after a poll never waits.
  const bool burst = previous != 0 && t - previous < kBurstGapNanoseconds &&
                     caller_polled_.load(std::memory_order_relaxed) < previous;
  if (!burst || stopped_ || outbox_.size() >= kSendBurst) return flush();
  if (!pending_events_.empty()) shared_.events->push_all(pending_events_);
  collect_acks();
  if (outbox_.empty() || burst_timer_armed_) return;
  // The tail of a burst goes at the program's next send or poll, or with the
  // I/O thread once kBurstHoldNanoseconds have passed, whichever comes first.
  burst_timer_armed_ = true;
  arm_burst_timer();
}

void TransportTask::arm_burst_timer() {
  burst_timer_.expires_after(std::chrono::nanoseconds(kBurstHoldNanoseconds));
  // Never cancelled: whatever ends the wait, the handler clears the mark in
  // a turn, or the burst's later tails would find it set and wait for a
  // poll.
  burst_timer_.async_wait([this, self = shared_from_this()](const std::error_code&) {
    // A turn in progress (the program sending on) sends the burst itself or
    // holds it again; the timer then waits once more instead of queueing the
    // I/O thread behind that turn. While it is armed nobody else touches it.
    std::unique_lock turn(turn_, std::try_to_lock);
    if (!turn.owns_lock()) return arm_burst_timer();
    burst_timer_armed_ = false;
    if (stopped_) return;
    guarded("send", [&] { flush(); });
  });
}

void TransportTask::send_outbox() {
#ifdef __linux__
  // sendmmsg: one system call for up to kSendBatch datagrams. A run of
  // datagrams to one peer, all of one size but the last, goes as one
  // segmented send (UDP_SEGMENT): the system takes it through its stack
  // once and cuts it into the same datagrams at the end, which is most of
  // what a datagram costs. The headers are filled only as far as they are
  // used: a lone datagram must not pay for clearing 64 of them.
  constexpr std::size_t kSendBatch = 64;
  std::array<mmsghdr, kSendBatch> headers;
  std::array<iovec, kSendBatch> vectors;
  std::array<std::size_t, kSendBatch> run_of;  // datagrams per header
  struct alignas(cmsghdr) Control {
    char bytes[CMSG_SPACE(sizeof(std::uint16_t))];
  };
  std::array<Control, kSendBatch> controls;
  std::size_t done = 0;
  while (done < outbox_.size()) {
    std::size_t used = 0;
    std::size_t messages = 0;
    while (done + used < outbox_.size() && used < kSendBatch) {
      const std::size_t first = done + used;
      const auto& [to, bytes] = outbox_[first];
      std::size_t run = 1;
      while (segmenting_ && run < kSegmentsPerSend && used + run < kSendBatch && first + run < outbox_.size()) {
        const auto& [next_to, next] = outbox_[first + run];
        if (next_to != to || next.size() > bytes.size() || next.empty()) break;
        ++run;
        if (next.size() < bytes.size()) break;  // only the last may be shorter
      }
      for (std::size_t i = 0; i < run; ++i) {
        Datagram& d = outbox_[first + i].second;
        vectors[used + i] = iovec{d.data(), d.size()};
      }
      mmsghdr& header = headers[messages];
      header = mmsghdr{};
      header.msg_hdr.msg_iov = &vectors[used];
      header.msg_hdr.msg_iovlen = run;
      if (!connected_socket_) {
        header.msg_hdr.msg_name = const_cast<sockaddr*>(to.data());
        header.msg_hdr.msg_namelen = static_cast<socklen_t>(to.size());
      }
      if (run > 1) {
        header.msg_hdr.msg_control = controls[messages].bytes;
        header.msg_hdr.msg_controllen = sizeof(controls[messages].bytes);
        cmsghdr* control = CMSG_FIRSTHDR(&header.msg_hdr);
        control->cmsg_level = SOL_UDP;
        control->cmsg_type = UDP_SEGMENT;
        control->cmsg_len = CMSG_LEN(sizeof(std::uint16_t));
        const auto segment = static_cast<std::uint16_t>(bytes.size());
        std::memcpy(CMSG_DATA(control), &segment, sizeof(segment));
      }
      run_of[messages++] = run;
      used += run;
    }
    const int sent = ::sendmmsg(socket_fd(), headers.data(), static_cast<unsigned>(messages), 0);
    if (sent > 0) {
      for (int i = 0; i < sent; ++i) done += run_of[static_cast<std::size_t>(i)];
      continue;  // a failed later header fails first in the next call, with its error
    }
    if (sent < 0 && run_of[0] > 1 && segmenting_refused(errno)) {
      segmenting_ = false;  // the same datagrams again, one by one
      continue;
    }
    done += run_of[0];  // lost: resends cover it
  }
#else
  for (auto& [to, bytes] : outbox_) {
    std::error_code ignored;
    if (connected_socket_) {
      socket_.send(asio::buffer(bytes), 0, ignored);
    } else {
      socket_.send_to(asio::buffer(bytes), to, 0, ignored);
    }
  }
#endif
  for (auto& [to, bytes] : outbox_) pool_.give(std::move(bytes));
  outbox_.clear();
}

}  // namespace tessal_core::net
