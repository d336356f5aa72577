#include "tessal_core/src/net/io_thread.hpp"

#include <spdlog/spdlog.h>

#include <asio/ip/udp.hpp>
#include <asio/steady_timer.hpp>
#include <exception>

#include "tessal_core/src/support/log.hpp"

namespace tessal_core::net {

IoThread::IoThread() : work_(asio::make_work_guard(context_)) {
  // The runtime's socket and timer services (the reactor with its own
  // descriptors) are made with the first socket and timer: made here, they
  // are ready before the owner's first bind or connect instead of taking a
  // third of a client's connect.
  {
    asio::ip::udp::socket socket(context_);
    asio::steady_timer timer(context_);
  }
  thread_ = std::thread([this] {
    for (;;) {
      try {
        context_.run();
        return;
      } catch (const std::exception& e) {
        // A handler must never take the transport down: log and keep serving.
        tessal_core::log::get("tessal_core.net")->error("Transport task error: {}", e.what());
      }
    }
  });
}

IoThread::~IoThread() {
  // Owners stop their tasks first (socket closed, timer cancelled), so once
  // the guard is gone the context runs out of work and the thread returns.
  work_.reset();
  thread_.join();
}

}  // namespace tessal_core::net
