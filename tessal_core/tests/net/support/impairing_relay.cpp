/*
 * Relays UDP datagrams between a client and a loopback server through two sockets, with seeded
 * random loss, duplication and delay. Each receive handler copies its datagram, passes it to
 * forward(), which draws its fate, and arms the next receive; emit() does the sending. After
 * construction the handlers, timers and random draws run on one I/O thread, so callers switch
 * blackouts through atomics and inject by posting to that thread.
 */
#include "impairing_relay.hpp"

#include <asio.hpp>
#include <future>
#include <random>
#include <thread>
#include <vector>

namespace tessal_core::net::testing {

namespace {
// Longest a reordered datagram is held back: several resend ticks' worth of
// overtaking traffic.
constexpr int kMaxHoldMs = 40;
}  // namespace

struct ImpairingRelay::Impl {
  asio::io_context io{1};
  asio::ip::udp::socket front{io, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  asio::ip::udp::socket back{io, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0)};
  asio::ip::udp::endpoint server;
  asio::ip::udp::endpoint client;
  asio::ip::udp::endpoint source;
  std::vector<std::uint8_t> front_buffer = std::vector<std::uint8_t>(65536);
  std::vector<std::uint8_t> back_buffer = std::vector<std::uint8_t>(65536);
  Impairment impairment;
  std::mt19937_64 rng;
  std::atomic<bool> dark_to_server{false};
  std::atomic<bool> dark_to_client{false};
  bool dark(bool to_server) const { return to_server ? dark_to_server.load() : dark_to_client.load(); }
  std::atomic<std::uint64_t> forwarded{0};
  std::thread thread;

  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; }

  // Each copy draws its own delay, so of two copies one may leave at once and the other up to 40
  // ms later, behind newer traffic.
  void forward(std::shared_ptr<std::vector<std::uint8_t>> data, bool to_server) {
    if (dark(to_server) || chance(impairment.loss)) return;
    const int copies = chance(impairment.duplicate) ? 2 : 1;
    for (int i = 0; i < copies; ++i) {
      if (chance(impairment.reorder)) {
        auto timer = std::make_shared<asio::steady_timer>(io);
        timer->expires_after(
            std::chrono::milliseconds(std::uniform_int_distribution<int>(1, kMaxHoldMs)(rng)));
        // The handler holds the timer's last reference; without it the timer would be destroyed
        // here, cancelling the wait and sending the datagram early.
        timer->async_wait([this, timer, data, to_server](const std::error_code&) { emit(*data, to_server); });
      } else {
        emit(*data, to_server);
      }
    }
  }

  void emit(const std::vector<std::uint8_t>& data, bool to_server) {
    // Asked again because a blackout may have begun while the datagram was held back.
    if (dark(to_server)) return;
    std::error_code ignored;
    if (to_server) {
      back.send_to(asio::buffer(data), server, 0, ignored);
    } else {
      front.send_to(asio::buffer(data), client, 0, ignored);
    }
    ++forwarded;
  }

  void read_front() {
    front.async_receive_from(
        asio::buffer(front_buffer), source, [this](const std::error_code& e, std::size_t n) {
          if (e == asio::error::operation_aborted) return;
          if (!e) {
            // Replies go to whoever sent last, so a client that changes its port is followed.
            client = source;
            forward(
                std::make_shared<std::vector<std::uint8_t>>(front_buffer.begin(), front_buffer.begin() + n),
                true);
          }
          read_front();
        });
  }

  void read_back() {
    back.async_receive(asio::buffer(back_buffer), [this](const std::error_code& e, std::size_t n) {
      if (e == asio::error::operation_aborted) return;
      // Port 0 means no client has sent yet, so there is nowhere to deliver.
      if (!e && client.port() != 0) {
        forward(std::make_shared<std::vector<std::uint8_t>>(back_buffer.begin(), back_buffer.begin() + n),
                false);
      }
      read_back();
    });
  }
};

ImpairingRelay::ImpairingRelay(std::uint16_t server_port, Impairment impairment, std::uint64_t seed)
    : impl_(std::make_unique<Impl>()) {
  impl_->server = asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), server_port);
  impl_->back.connect(impl_->server);
  impl_->impairment = impairment;
  impl_->rng.seed(seed);
  // Both receives are armed before the thread starts, since run() returns at once when it has no
  // work.
  impl_->read_front();
  impl_->read_back();
  impl_->thread = std::thread([this] { impl_->io.run(); });
}

ImpairingRelay::~ImpairingRelay() {
  // Datagrams still held back are dropped; the join comes before impl_ is freed because handlers
  // use it.
  impl_->io.stop();
  impl_->thread.join();
}

std::uint16_t ImpairingRelay::port() const { return impl_->front.local_endpoint().port(); }
void ImpairingRelay::set_blackout(bool on) { set_blackout(on, on); }

void ImpairingRelay::set_blackout(bool to_server, bool to_client) {
  impl_->dark_to_server = to_server;
  impl_->dark_to_client = to_client;
}
std::uint64_t ImpairingRelay::forwarded() const { return impl_->forwarded; }

void ImpairingRelay::inject_to_server(const std::vector<std::uint8_t>& datagram) {
  // On the relay's own thread, which owns its sockets; sent before this returns.
  std::promise<void> sent;
  // Bypasses impairment, blackout and the forwarded count. Capturing by reference relies on the
  // wait below, which would never end if called on the relay's thread.
  asio::post(impl_->io, [&] {
    std::error_code ignored;
    impl_->back.send_to(asio::buffer(datagram), impl_->server, 0, ignored);
    sent.set_value();
  });
  sent.get_future().wait();
}

}  // namespace tessal_core::net::testing
