#include "flock.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <deque>
#include <optional>
#include <queue>
#include <random>
#include <span>
#include <stdexcept>

#include "tessal_core/src/net/handshake.hpp"

namespace netflood {

namespace net = tessal_core::net;

namespace {

// A reliable frame of the flock goes again this long after it was last sent,
// at most kMaxTries times: enough for a login to get through a busy server.
constexpr double kResendAfter = 0.3;
constexpr int kMaxTries = 40;

double seconds_now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::uint32_t random_tag() {
  std::array<std::uint8_t, 4> bytes{};
  for (;;) {
    net::fill_random(bytes);
    const std::uint32_t tag = (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
                              (std::uint32_t{bytes[2]} << 8) | bytes[3];
    if (tag != 0) return tag;
  }
}

}  // namespace

std::vector<in_addr> address_range(const std::string& first, std::size_t count, std::uint32_t step) {
  in_addr base{};
  if (::inet_pton(AF_INET, first.c_str(), &base) != 1) throw std::invalid_argument("not an IPv4 address: " + first);
  std::vector<in_addr> out;
  for (std::size_t i = 0; i < count; ++i) {
    in_addr a{};
    a.s_addr = htonl(ntohl(base.s_addr) + static_cast<std::uint32_t>(i) * step);
    out.push_back(a);
  }
  return out;
}

struct Flock::Peer {
  int fd = -1;
  std::size_t index = 0;
  std::uint32_t tag = 0;
  std::optional<std::uint32_t> server_tag;
  bool proven = false;
  std::uint64_t nth = 0;
  double next_send = 0;
  bool done = false;
  std::uint32_t reliable_sequence = 1;
  std::uint32_t unreliable_sequence = 1;
  bool start_acknowledged = false;
  struct Pending {
    std::uint32_t sequence;
    net::Datagram bytes;
    double sent;
    int tries;
  };
  std::deque<Pending> pending;
  // The latest unreliable message sent before the session was proven: the
  // server dropped it unseen, so it goes again after the welcome.
  std::optional<std::string> unproven_unreliable;

  void restart() {
    tag = random_tag();
    server_tag.reset();
    proven = false;
    reliable_sequence = 1;
    unreliable_sequence = 1;
    start_acknowledged = false;
    pending.clear();
  }
};

Flock::Flock(FlockOptions options) : options_(std::move(options)) {}

Flock::~Flock() { close(); }

void Flock::start() {
  epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
  std::mt19937_64 rng(std::random_device{}());
  const double period = options_.per_second > 0 ? 1.0 / options_.per_second : 1.0;
  const double t0 = seconds_now();
  for (std::size_t i = 0; i < options_.sockets; ++i) {
    auto peer = std::make_unique<Peer>();
    peer->index = i;
    peer->fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (peer->fd < 0) throw std::runtime_error("socket: out of descriptors? raise ulimit -n");
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr = options_.addresses[i % options_.addresses.size()];
    if (::bind(peer->fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      throw std::runtime_error("bind to a loopback address failed");
    }
    peer->restart();
    const double ramp_at = options_.ramp > 0 ? options_.ramp * static_cast<double>(i) / options_.sockets : 0.0;
    peer->next_send = t0 + ramp_at + std::uniform_real_distribution<double>(0, period)(rng);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.ptr = peer.get();
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, peer->fd, &event);
    peers_.push_back(std::move(peer));
  }
  counts_.open = peers_.size();
  thread_ = std::thread([this] { run(); });
}

void Flock::close() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  for (auto& peer : peers_) {
    if (peer->fd >= 0) ::close(peer->fd);
    peer->fd = -1;
  }
  peers_.clear();
  if (epoll_ >= 0) ::close(epoll_);
  epoll_ = -1;
  counts_.open = 0;
}

void Flock::transmit(Peer& peer, const std::string& payload, bool reliable, double now) {
  net::TransportFrame frame;
  frame.payload = payload;
  frame.ack = peer.tag;
  if (reliable) {
    frame.flags = net::mode_flags(net::DeliveryMode::kReliableOrdered);
    if (!peer.start_acknowledged) frame.flags |= net::flag::kStreamStart;
    frame.sequence = peer.reliable_sequence++;
  } else {
    frame.flags = net::mode_flags(net::DeliveryMode::kUnreliable);
    frame.sequence = peer.unreliable_sequence++;
  }
  net::Datagram bytes = net::encode_frame(frame);
  (void)::sendto(peer.fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&options_.server),
                 sizeof options_.server);
  ++counts_.sent;
  ++counts_.datagrams;
  if (reliable) {
    peer.pending.push_back({frame.sequence, std::move(bytes), now, 1});
  } else if (!peer.proven) {
    peer.unproven_unreliable = payload;
  }
}

void Flock::send_next(Peer& peer, double now) {
  const Outgoing next = options_.script(peer.index, peer.nth++);
  const double period = options_.per_second > 0 ? 1.0 / options_.per_second : 1e9;
  peer.next_send = now + period;
  if (next.payload.empty()) {
    peer.done = true;
    return;
  }
  transmit(peer, next.payload, next.reliable, now);
}

void Flock::resend_due(Peer& peer, double now) {
  if (!peer.proven) return;
  for (auto it = peer.pending.begin(); it != peer.pending.end();) {
    if (now - it->sent < kResendAfter) {
      ++it;
      continue;
    }
    if (it->tries >= kMaxTries) {
      it = peer.pending.erase(it);
      continue;
    }
    (void)::sendto(peer.fd, it->bytes.data(), it->bytes.size(), 0,
                   reinterpret_cast<const sockaddr*>(&options_.server), sizeof options_.server);
    ++counts_.datagrams;
    it->sent = now;
    ++it->tries;
    ++it;
  }
}

void Flock::on_readable(Peer& peer) {
  std::array<std::uint8_t, 2048> buffer{};
  for (;;) {
    const auto n = ::recv(peer.fd, buffer.data(), buffer.size(), 0);
    if (n <= 0) return;
    ++counts_.received;
    const auto frame = net::decode_frame(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)));
    if (!frame) continue;
    const double now = seconds_now();
    const auto send_bytes = [&](const net::Datagram& d) {
      (void)::sendto(peer.fd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&options_.server),
                     sizeof options_.server);
      ++counts_.datagrams;
    };
    switch (net::control_kind(frame->flags)) {
      case net::ControlKind::kChallenge: {
        if (frame->sequence != peer.tag) continue;
        ++counts_.challenges;
        net::TransportFrame answer = net::make_answer(*frame);
        if (peer.server_tag) {
          // The server session it serves, as this library's client says it.
          const std::uint32_t s = *peer.server_tag;
          answer.payload = std::string{static_cast<char>(s >> 24), static_cast<char>(s >> 16),
                                       static_cast<char>(s >> 8), static_cast<char>(s)};
        }
        send_bytes(net::encode_frame(answer));
        continue;
      }
      case net::ControlKind::kWelcome:
        if (frame->sequence != peer.tag) continue;
        ++counts_.welcomes;
        peer.server_tag = frame->ack;
        peer.proven = true;
        for (auto& p : peer.pending) {
          send_bytes(p.bytes);
          p.sent = now;
        }
        if (peer.unproven_unreliable) {
          const std::string again = std::move(*peer.unproven_unreliable);
          peer.unproven_unreliable.reset();
          transmit(peer, again, false, now);
        }
        continue;
      case net::ControlKind::kRefusal:
        if (frame->sequence != peer.tag) continue;
        ++counts_.refusals;
        peer.restart();  // a hostile client tries again under a new tag
        continue;
      case net::ControlKind::kAnswer:
      case net::ControlKind::kClose:
        continue;
      case net::ControlKind::kNone:
        break;
    }
    const net::FrameKind kind = net::classify(frame->flags);
    if (kind == net::FrameKind::kAck) {
      if (frame->sequence != peer.tag) continue;
      net::for_each_acknowledged(*frame, [&](std::uint32_t s) {
        if (s == 1) peer.start_acknowledged = true;
        for (auto it = peer.pending.begin(); it != peer.pending.end(); ++it) {
          if (it->sequence == s) {
            peer.pending.erase(it);
            break;
          }
        }
      });
      continue;
    }
    if (kind == net::FrameKind::kInvalid) continue;
    if (kind == net::FrameKind::kReliableOrdered || kind == net::FrameKind::kReliableUnordered) {
      send_bytes(net::encode_frame(net::make_ack(*frame)));
    }
    if (frame->payload.find("\"action\": \"logged\"") != std::string::npos) ++counts_.logged;
    if (frame->payload.find("\"action\": \"server_shutdown\"") != std::string::npos) ++counts_.shutdown_notices;
  }
}

void Flock::run() {
  using Due = std::pair<double, std::size_t>;
  std::priority_queue<Due, std::vector<Due>, std::greater<>> due;
  for (const auto& peer : peers_) due.push({peer->next_send, peer->index});
  double last_resend_pass = 0;
  std::array<epoll_event, 256> events{};
  while (!stop_) {
    const double now = seconds_now();
    while (!due.empty() && due.top().first <= now) {
      const std::size_t i = due.top().second;
      due.pop();
      Peer& peer = *peers_[i];
      if (quiet_ || peer.done) continue;
      send_next(peer, now);
      if (!peer.done) due.push({peer.next_send, i});
    }
    if (now - last_resend_pass > kResendAfter / 3) {
      last_resend_pass = now;
      for (auto& peer : peers_) {
        if (!peer->pending.empty()) resend_due(*peer, now);
      }
    }
    double wait = due.empty() ? 0.01 : due.top().first - seconds_now();
    if (wait > 0.01) wait = 0.01;
    const int timeout_ms = wait > 0 ? static_cast<int>(wait * 1000) : 0;
    const int n = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), timeout_ms);
    for (int k = 0; k < n; ++k) on_readable(*static_cast<Peer*>(events[static_cast<std::size_t>(k)].data.ptr));
  }
}

}  // namespace netflood
