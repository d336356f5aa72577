// One Asio I/O thread owned by a transport object, its socket and timer
// services ready from the start. The thread runs until the owner is
// destroyed; the destructor stops the context and joins the thread, so no
// task outlives its object.
#pragma once

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <thread>

namespace tessal_core::net {

class IoThread {
 public:
  IoThread();
  ~IoThread();
  IoThread(const IoThread&) = delete;
  IoThread& operator=(const IoThread&) = delete;

  asio::io_context& context() { return context_; }

 private:
  asio::io_context context_{1};
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::thread thread_;
};

}  // namespace tessal_core::net
