#include "tessal_core/src/net/io_thread.hpp"

#include <exception>
#include <spdlog/spdlog.h>

#include "tessal_core/src/support/log.hpp"

namespace tessal_core::net {

IoThread::IoThread() : work_(asio::make_work_guard(context_)) {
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
