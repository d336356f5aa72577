// A UDP relay on loopback between one client and a server whose port
// towards the server can change mid-session, as a home router or a phone's
// network rebinds a player's port: from then on the server hears the client
// from a new address. The old socket stays open and counted, so a test can
// see what the server still sends there and send from it (a straggler of the
// old path, or a forger who has that address). Header-only, so the engine's
// and the server's tests share it.
#pragma once

#include <asio.hpp>
#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace tessal_core::net::testing {

class RebindingRelay {
 public:
  // Relays between whoever sends to port() and 127.0.0.1:server_port.
  explicit RebindingRelay(std::uint16_t server_port)
      : server_(asio::ip::make_address("127.0.0.1"), server_port), back_(open_back()) {
    read_front();
    read_back(back_.get());
    thread_ = std::thread([this] { io_.run(); });
  }
  ~RebindingRelay() {
    io_.stop();
    thread_.join();
  }
  RebindingRelay(const RebindingRelay&) = delete;
  RebindingRelay& operator=(const RebindingRelay&) = delete;

  std::uint16_t port() const { return front_.local_endpoint().port(); }
  // The port the server hears the client from now.
  std::uint16_t server_side_port() const {
    std::lock_guard lock(mutex_);
    return server_side_port_;
  }
  // From now on the server hears the client from a new port.
  void rebind() {
    on_relay_thread([this] {
      old_.push_back(std::exchange(back_, open_back()));
      to_old_ = 0;
      read_back(back_.get());
    });
  }
  // Datagrams the server sent to the old ports since the latest rebind.
  std::uint64_t to_old_address() const { return to_old_; }
  // Sends `datagram` to the server from the port the latest rebind left.
  void send_from_old_address(const std::vector<std::uint8_t>& datagram) {
    on_relay_thread([&] {
      std::error_code ignored;
      if (!old_.empty()) old_.back()->send_to(asio::buffer(datagram), server_, 0, ignored);
    });
  }
  // The latest datagram the server sent to an old port.
  std::vector<std::uint8_t> last_to_old() const {
    std::lock_guard lock(mutex_);
    return last_to_old_;
  }
  // The latest data frame the client sent towards the server.
  std::vector<std::uint8_t> last_to_server() const {
    std::lock_guard lock(mutex_);
    return last_up_;
  }

 private:
  std::unique_ptr<asio::ip::udp::socket> open_back() {
    auto socket =
        std::make_unique<asio::ip::udp::socket>(io_, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    std::lock_guard lock(mutex_);
    server_side_port_ = socket->local_endpoint().port();
    return socket;
  }
  template <typename Work>
  void on_relay_thread(Work work) {
    std::promise<void> done;
    asio::post(io_, [&] {
      work();
      done.set_value();
    });
    done.get_future().wait();
  }
  void read_front() {
    front_.async_receive_from(asio::buffer(front_buffer_), client_, [this](const std::error_code& e, std::size_t n) {
      if (e == asio::error::operation_aborted) return;
      if (!e) {
        // A data frame: neither an acknowledgement (0x02) nor a handshake
        // frame, so it carries the client's session tag.
        const bool data = n >= 2 && (front_buffer_[1] & 0x02) == 0 && (front_buffer_[1] & 0x05) != 0 &&
                          front_buffer_[1] < 0x40;
        if (data) {
          std::lock_guard lock(mutex_);
          last_up_.assign(front_buffer_.begin(), front_buffer_.begin() + static_cast<std::ptrdiff_t>(n));
        }
        std::error_code ignored;
        back_->send_to(asio::buffer(front_buffer_.data(), n), server_, 0, ignored);
        known_client_ = client_;
      }
      read_front();
    });
  }
  void read_back(asio::ip::udp::socket* socket) {
    // A buffer per read: an old socket's read and the new one's may both be
    // under way.
    auto buffer = std::make_shared<std::vector<std::uint8_t>>(65536);
    socket->async_receive(asio::buffer(*buffer), [this, socket, buffer](const std::error_code& e, std::size_t n) {
      if (e == asio::error::operation_aborted) return;
      if (!e && socket != back_.get()) {
        ++to_old_;  // an old port: nobody reads it any more
        std::lock_guard lock(mutex_);
        last_to_old_.assign(buffer->begin(), buffer->begin() + static_cast<std::ptrdiff_t>(n));
      } else if (!e && known_client_.port() != 0) {
        std::error_code ignored;
        front_.send_to(asio::buffer(buffer->data(), n), known_client_, 0, ignored);
      }
      read_back(socket);
    });
  }

  asio::io_context io_{1};
  asio::ip::udp::endpoint server_;
  asio::ip::udp::socket front_{io_, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  asio::ip::udp::endpoint client_, known_client_;
  std::vector<std::uint8_t> front_buffer_ = std::vector<std::uint8_t>(65536);
  mutable std::mutex mutex_;
  std::uint16_t server_side_port_ = 0;
  std::vector<std::uint8_t> last_up_;
  std::vector<std::uint8_t> last_to_old_;
  std::unique_ptr<asio::ip::udp::socket> back_;
  std::vector<std::unique_ptr<asio::ip::udp::socket>> old_;
  std::atomic<std::uint64_t> to_old_{0};
  std::thread thread_;
};

}  // namespace tessal_core::net::testing
