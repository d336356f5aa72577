// The buffers of one batch read of the transport task's socket.
#pragma once

#include <array>
#include <cstdint>
#ifdef __linux__
#include <sys/socket.h>
#endif

#include "tessal_core/src/net/transport_task.hpp"

namespace tessal_core::net {

struct TransportTask::ReceiveSlots {
  std::array<std::array<std::uint8_t, kReceiveSlotSize>, kReceiveBatch> data{};
#ifdef __linux__
  std::array<sockaddr_storage, kReceiveBatch> sources{};
  std::array<iovec, kReceiveBatch> vectors{};
  std::array<mmsghdr, kReceiveBatch> headers{};
#endif
};

}  // namespace tessal_core::net
