// The buffers of one batch read of the transport task's socket.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#ifdef __linux__
#include <sys/socket.h>
#endif

#include "tessal_core/src/net/transport_task.hpp"

namespace tessal_core::net {

// The headers point into the slots' own buffers, so the slots never move
// (the task holds them on the heap). Each header is prepared once; a read
// changes only the sender length of the headers it filled, and `rearm` puts
// that back before the next read, so a read that finds nothing waiting
// prepares nothing.
//
// The data buffers are left as the allocator gives them: the system writes a
// datagram before anything reads it, and pages nobody has written to cost
// nothing, whereas clearing all of them made a client's connect touch some
// twenty pages (a page fault each) before its first send.
struct TransportTask::ReceiveSlots {
  std::array<std::array<std::uint8_t, kReceiveSlotSize>, kReceiveBatch> data;
#ifdef __linux__
  std::array<sockaddr_storage, kReceiveBatch> sources{};
  std::array<iovec, kReceiveBatch> vectors{};
  std::array<mmsghdr, kReceiveBatch> headers{};
  std::size_t filled = kReceiveBatch;  // headers the last read wrote to

  ReceiveSlots() {
    for (std::size_t i = 0; i < kReceiveBatch; ++i) {
      vectors[i] = iovec{data[i].data(), kReceiveSlotSize};
      headers[i].msg_hdr.msg_iov = &vectors[i];
      headers[i].msg_hdr.msg_iovlen = 1;
      // A connected socket's reads fill the sender in too; it is not read.
      headers[i].msg_hdr.msg_name = &sources[i];
    }
    rearm();
  }
  // Makes the headers the last read filled ready for the next one.
  void rearm() {
    for (std::size_t i = 0; i < filled; ++i) headers[i].msg_hdr.msg_namelen = sizeof(sockaddr_storage);
    filled = 0;
  }
  ReceiveSlots(const ReceiveSlots&) = delete;
  ReceiveSlots& operator=(const ReceiveSlots&) = delete;
#endif
};

}  // namespace tessal_core::net
