/*
 * Puts two network stacks behind one interface and supplies the bad link between their ends. Each
 * pair binds its server to a free loopback port, points its client either there or at a
 * LossyRelay, and services both ends until they have met or kGiveUp has passed. After that the
 * caller has to keep calling pump(), which collects what arrived. The relay works on a thread of
 * its own, while the pairs and link_round_trip() poll from the caller's.
 */
#include "bench/support/net_pairs.hpp"

#include <enet/enet.h>

#include <algorithm>
#include <string_view>

#include "tessal_core/src/net/native_client.hpp"
#include "tessal_core/src/net/native_server.hpp"

namespace bench_support::net {
namespace {

// The channels of the two kinds of message.
constexpr std::uint8_t kReliableChannel = 0;
// Both ENet hosts are created with two channels; a higher number here needs a higher count there.
constexpr std::uint8_t kPingChannel = 1;

class OursPair final : public Pair {
 public:
  explicit OursPair(Impairment impairment) {
    // Port 0 lets the system choose, so the real port is read only once the server reports that it
    // is running.
    server_.bind("127.0.0.1", 0);
    while (!server_.is_running()) std::this_thread::yield();
    std::uint16_t port = server_.bound_port();
    if (impairment.any()) {
      relay_ = std::make_unique<LossyRelay>(port, impairment);
      port = relay_->port();
    }
    client_.connect("127.0.0.1", port);
    // The server learns the client's name from this first message, and send_to() needs that name.
    // The greeting is used up here and never shows in pump(). If it does not arrive in time, peer_
    // stays empty and connected() is false.
    client_.send("hello");
    const auto start = Clock::now();
    while (peer_.empty() && seconds_since(start) < kGiveUp) {
      for (auto& e : server_.poll_events()) peer_ = e.peer;
      std::this_thread::yield();
    }
  }
  // A send the transport cannot take yet ("send queue is full": its memory
  // budget is spent) is retried after servicing the stack, as a program that
  // respects back-pressure would; what arrives meanwhile is kept for pump().
  // Servicing is polling, as for ENet: no yield in between (each yield on a
  // loaded machine hands the processor to another program).
  void to_server(const std::string& p) override {
    until_taken([&] { client_.send(p, kReliableChannel, true); });
  }
  void to_client(const std::string& p) override {
    until_taken([&] { server_.send_to(peer_, p, kReliableChannel, true); });
  }
  void ping_server(const std::string& p) override {
    until_taken([&] { client_.send(p, kPingChannel, false); });
  }
  void ping_client(const std::string& p) override {
    until_taken([&] { server_.send_to(peer_, p, kPingChannel, false); });
  }
  void pump(std::vector<std::string>& s, std::vector<std::string>& c) override {
    // Messages set aside during a send came before those polled below, so they go out first to
    // keep the order of arrival.
    for (auto& m : held_s_) s.push_back(std::move(m));
    for (auto& m : held_c_) c.push_back(std::move(m));
    held_s_.clear();
    held_c_.clear();
    for (auto& e : server_.poll_events()) s.push_back(std::move(e.data));
    for (auto& e : client_.poll_events()) c.push_back(std::move(e.data));
  }
  std::optional<double> round_trip_estimate() const override { return std::nullopt; }
  bool connected() const override { return !peer_.empty(); }

 private:
  template <typename Send>
  void until_taken(Send&& send) {
    // Repeats until the send is taken, with no time limit, so `send` must be callable again with
    // its payload intact.
    for (;;) {
      try {
        send();
        return;
      } catch (const tessal_core::net::TransportError& e) {
        // A full queue is told from other failures by the text of the message alone; if that
        // wording changes, back-pressure is thrown to the caller like any other error.
        if (std::string_view(e.what()).find("send queue is full") == std::string_view::npos) throw;
        // Both ends are polled, since a queue drains only as the other side takes in its messages.
        for (auto& ev : server_.poll_events()) held_s_.push_back(std::move(ev.data));
        for (auto& ev : client_.poll_events()) held_c_.push_back(std::move(ev.data));
      }
    }
  }

  std::vector<std::string> held_s_, held_c_;
  tessal_core::net::NativeServer server_;
  // Members are destroyed in reverse order: the client goes first, then the relay, then the server
  // the relay forwards to.
  std::unique_ptr<LossyRelay> relay_;
  tessal_core::net::NativeClient client_;
  std::string peer_;
};

class EnetPair final : public Pair {
 public:
  explicit EnetPair(Impairment impairment) {
    ENetAddress any{};
    enet_address_set_host_ip(&any, "127.0.0.1");
    any.port = 0;
    // Room for four peers and two channels; the zeros set no bandwidth limit. The client host
    // below has no address, so it can only connect out.
    server_ = enet_host_create(&any, 4, 2, 0, 0);
    client_ = enet_host_create(nullptr, 1, 2, 0, 0);
    // Holds the port the system assigned, not the 0 that was asked for.
    ENetAddress target = server_->address;
    if (impairment.any()) {
      relay_ = std::make_unique<LossyRelay>(server_->address.port, impairment);
      target.port = relay_->port();
    }
    // Only starts the handshake. It advances while pump() services both hosts, and what arrives
    // meanwhile goes into two vectors that are dropped.
    client_peer_ = enet_host_connect(client_, &target, 2, 0);
    const auto start = Clock::now();
    std::vector<std::string> s, c;
    while ((!server_peer_ || !connected_) && seconds_since(start) < kGiveUp) pump(s, c);
  }
  ~EnetPair() override {
    // The relay is a member and is destroyed after this body, so it outlives both hosts.
    enet_host_destroy(client_);
    enet_host_destroy(server_);
  }
  void to_server(const std::string& p) override { send(client_peer_, p, kReliableChannel, ENET_PACKET_FLAG_RELIABLE); }
  void to_client(const std::string& p) override { send(server_peer_, p, kReliableChannel, ENET_PACKET_FLAG_RELIABLE); }
  // Without the reliable flag ENet does not resend, and it discards a packet that arrives after a
  // newer one on its channel. A ping the relay holds back can therefore be lost as well as late.
  void ping_server(const std::string& p) override { send(client_peer_, p, kPingChannel, 0); }
  void ping_client(const std::string& p) override { send(server_peer_, p, kPingChannel, 0); }
  void pump(std::vector<std::string>& s, std::vector<std::string>& c) override {
    service(server_, s);
    service(client_, c);
  }
  std::optional<double> round_trip_estimate() const override {
    // The server's peer is unknown until its connect event. After that, 20 ms at one end and 30 ms
    // at the other give 0.03 s.
    if (!client_peer_ || !server_peer_) return std::nullopt;
    // ENet counts it in whole milliseconds.
    return std::max(client_peer_->roundTripTime, server_peer_->roundTripTime) / 1000.0;
  }
  bool connected() const override { return server_peer_ != nullptr && connected_ && !ended_; }

 private:
  static void send(ENetPeer* peer, const std::string& p, std::uint8_t channel, enet_uint32 flags) {
    // The packet takes a copy of the bytes, so the payload may go away at once. The call only
    // queues; the data leaves when the host is next serviced.
    enet_peer_send(peer, channel, enet_packet_create(p.data(), p.size(), flags));
  }
  void service(ENetHost* host, std::vector<std::string>& out) {
    ENetEvent event;
    // A timeout of 0 polls without waiting, and the loop ends when no event is left or on an
    // error.
    while (enet_host_service(host, &event, 0) > 0) {
      // Each side gets its own connect event: the server's brings the peer it will send to, the
      // client's says its handshake is complete. The pair counts as connected only with both.
      if (event.type == ENET_EVENT_TYPE_CONNECT) {
        if (host == server_)
          server_peer_ = event.peer;
        else
          connected_ = true;
      } else if (event.type == ENET_EVENT_TYPE_DISCONNECT) {
        ended_ = true;  // either end gave the other up (ENet's time-out)
      } else if (event.type == ENET_EVENT_TYPE_RECEIVE) {
        out.emplace_back(reinterpret_cast<const char*>(event.packet->data), event.packet->dataLength);
        // A received packet belongs to the receiver, so it is destroyed here, after its bytes have
        // been copied out.
        enet_packet_destroy(event.packet);
      }
    }
    enet_host_flush(host);
  }

  ENetHost* server_ = nullptr;
  ENetHost* client_ = nullptr;
  ENetPeer* client_peer_ = nullptr;
  ENetPeer* server_peer_ = nullptr;
  bool connected_ = false;
  bool ended_ = false;
  std::unique_ptr<LossyRelay> relay_;
};

}  // namespace

// Both reads are posted before the thread starts, otherwise run() would find no work and return at
// once. From then on the generator, the buffers and client_ are used on that thread only, so they
// need no lock.
LossyRelay::LossyRelay(std::uint16_t server_port, Impairment impairment) : impairment_(impairment) {
  back_.connect(asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), server_port));
  read_front();
  read_back();
  thread_ = std::thread([this] { io_.run(); });
}

LossyRelay::~LossyRelay() {
  // Datagrams still on hold are dropped. The join has to come before the members go, because the
  // handlers use the sockets and buffers.
  io_.stop();
  thread_.join();
}

// A chance of zero draws no number, so an impairment that is switched off does not shift the
// random sequence of the others.
bool LossyRelay::chance(double p) { return p > 0 && std::uniform_real_distribution<double>(0, 1)(rng_) < p; }

// Loss is decided once for the datagram, holding back for each copy separately. With loss 0.1,
// duplicate 0.1 and no reordering, 1000 datagrams give on average 900 survivors, 90 of them
// doubled: 990 sent.
void LossyRelay::forward(const char* data, std::size_t n, bool to_server) {
  if (chance(impairment_.loss)) return;
  const int copies = chance(impairment_.duplicate) ? 2 : 1;
  for (int i = 0; i < copies; ++i) {
    if (!chance(impairment_.reorder)) {
      emit(data, n, to_server);
      continue;
    }
    // The bytes are copied because the next read reuses the buffer. The handler owns the timer as
    // well, which would otherwise be destroyed and cancelled as soon as this function returned.
    auto held = std::make_shared<std::string>(data, n);
    auto timer = std::make_shared<asio::steady_timer>(io_);
    timer->expires_after(std::chrono::milliseconds(std::uniform_int_distribution<int>(1, kMaxHoldMs)(rng_)));
    timer->async_wait([this, timer, held, to_server](std::error_code) { emit(held->data(), held->size(), to_server); });
  }
}

void LossyRelay::emit(const char* data, std::size_t n, bool to_server) {
  // A failed send counts as one more lost datagram. The overloads without an error code would
  // throw out of run() and end the program.
  std::error_code e;
  if (to_server) {
    back_.send(asio::buffer(data, n), 0, e);
  } else {
    front_.send_to(asio::buffer(data, n), client_, 0, e);
  }
}

void LossyRelay::read_front() {
  front_.async_receive_from(asio::buffer(front_buf_), source_, [this](std::error_code e, std::size_t n) {
    // Cancelled reads are not posted again. After any other error reading goes on, as one failed
    // receive does not end a UDP link.
    if (e == asio::error::operation_aborted) return;
    if (!e) {
      // Answers go to whoever sent last, which is why a relay serves one client.
      client_ = source_;
      forward(front_buf_.data(), n, true);
    }
    read_front();
  });
}

void LossyRelay::read_back() {
  back_.async_receive(asio::buffer(back_buf_), [this](std::error_code e, std::size_t n) {
    if (e == asio::error::operation_aborted) return;
    // Port 0 means that no client has written yet, so there is nowhere to send the answer.
    if (!e && client_.port() != 0) forward(back_buf_.data(), n, false);
    read_back();
  });
}

std::unique_ptr<Pair> make_pair(bool ours, Impairment impairment) {
  // Either kind may come back unconnected after kGiveUp; connected() tells.
  if (ours) return std::make_unique<OursPair>(impairment);
  return std::make_unique<EnetPair>(impairment);
}

std::optional<double> link_round_trip(Impairment impairment, int pings, double interval) {
  asio::io_context io;
  const auto loopback = asio::ip::make_address("127.0.0.1");
  asio::ip::udp::socket echo(io, asio::ip::udp::endpoint(loopback, 0));
  // One loop polls both sockets, so neither may block; an empty socket reports an error, which
  // ends its inner loop. Only the relay runs an io_context, on its own thread.
  echo.non_blocking(true);
  LossyRelay relay(echo.local_endpoint().port(), impairment);
  asio::ip::udp::socket client(io, asio::ip::udp::endpoint(loopback, 0));
  client.non_blocking(true);
  client.connect(asio::ip::udp::endpoint(loopback, relay.port()));
  std::vector<Clock::time_point> sent(static_cast<std::size_t>(pings));
  std::vector<bool> back(static_cast<std::size_t>(pings), false);
  double total = 0;
  int answered = 0;
  std::array<char, 64> buf{};
  asio::ip::udp::endpoint from;
  std::error_code e;
  // For 100 pings 0.01 s apart the loop runs 1 + 0.08 + 0.05 = 1.13 s, even if all answers are
  // back sooner.
  const auto start = Clock::now();
  // The last ping's answer may take as long as the relay holds a datagram, each way.
  const double last_answer = pings * interval + 2 * kMaxHoldMs / 1000.0 + 0.05;
  int next = 0;
  while (seconds_since(start) < last_answer) {
    // Send times are counted from the start, not from the previous ping, so one late ping does not
    // delay the rest.
    if (next < pings && seconds_since(start) >= next * interval) {
      sent[static_cast<std::size_t>(next)] = Clock::now();
      // The payload is the ping's number, which leads the answer back to its send time whatever
      // order the answers come in.
      const std::string ping = std::to_string(next++);
      client.send(asio::buffer(ping), 0, e);
    }
    for (std::size_t n; (n = echo.receive_from(asio::buffer(buf), from, 0, e)), !e;) echo.send_to(asio::buffer(buf.data(), n), from, 0, e);
    for (std::size_t n; (n = client.receive(asio::buffer(buf), 0, e)), !e;) {
      const int k = std::atoi(std::string(buf.data(), n).c_str());
      if (k < 0 || k >= pings || back[static_cast<std::size_t>(k)]) continue;  // a duplicate
      back[static_cast<std::size_t>(k)] = true;
      // The first copy to return sets the time. Lost pings are left out of the mean instead of
      // lengthening it.
      total += seconds_since(sent[static_cast<std::size_t>(k)]);
      ++answered;
    }
  }
  if (answered == 0) return std::nullopt;
  return total / answered;
}

}  // namespace bench_support::net
