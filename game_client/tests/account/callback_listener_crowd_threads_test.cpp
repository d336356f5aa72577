// The sign-in's callback listener among many other local connections: idle
// ones, ones that trickle a request a byte at a time, and ones that flood it
// with bytes and come back when dropped, opened before the browser's or
// while its request is arriving. The browser's callback completes the
// sign-in every time.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "game_client/client/callback_listener.hpp"

namespace game_client::client {
namespace {

const std::string kCrowdState = "0123456789abcdef0123456789abcdef";

CallbackPage crowd_page() {
  CallbackPage p;
  p.title = "Duskward - Authentication Successful";
  p.missing = "Error: Token, refresh_token, or username missing.";
  return p;
}

// A loopback connection to `port`; -1 when it cannot be made. Non-blocking
// connections return at once, the handshake going on meanwhile.
int connect_to(int port, bool non_blocking) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (non_blocking ? SOCK_NONBLOCK : 0), 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
    ::close(fd);
    return -1;
  }
  return fd;
}

enum class Crowd { idle, trickling, flooding };

const char* crowd_name(Crowd kind) {
  switch (kind) {
    case Crowd::idle:
      return "idle";
    case Crowd::trickling:
      return "trickling";
    case Crowd::flooding:
      return "flooding";
  }
  return "";
}

// `count` other connections of one kind, kept at work by a thread of their
// own until the end of the test.
class Others {
 public:
  Others(int port, Crowd kind, int count) : port_(port), kind_(kind) {
    for (int i = 0; i < count; ++i) fds_.push_back(connect_to(port_, /*non_blocking=*/true));
    if (kind_ != Crowd::idle) thread_ = std::thread([this] { work(); });
  }
  ~Others() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    for (int fd : fds_) {
      if (fd >= 0) ::close(fd);
    }
  }
  Others(const Others&) = delete;
  Others& operator=(const Others&) = delete;

 private:
  void work() {
    // A request that never ends, for another path.
    const std::string trickle = "GET /elsewhere HTTP/1.1\r\nX-Slow: ";
    const std::string flood(1024, 'f');
    std::size_t at = 0;
    while (!stop_.load()) {
      for (int& fd : fds_) {
        const std::string& bytes = kind_ == Crowd::trickling ? trickle : flood;
        const char* data = kind_ == Crowd::trickling ? &bytes[at % bytes.size()] : bytes.data();
        const std::size_t size = kind_ == Crowd::trickling ? 1 : bytes.size();
        if (fd >= 0 && ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EAGAIN &&
            errno != ENOTCONN) {
          ::close(fd);
          // A flood comes back when it is dropped; a trickle gives up.
          fd = kind_ == Crowd::flooding ? connect_to(port_, true) : -1;
        }
      }
      ++at;
      std::this_thread::sleep_for(std::chrono::milliseconds(kind_ == Crowd::trickling ? 50 : 1));
    }
  }

  const int port_;
  const Crowd kind_;
  std::vector<int> fds_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The browser's whole reply, read until the listener ends the connection
// (empty when it was ended without one).
std::string reply_of(int fd) {
  std::string reply;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 100) != 1) continue;
    char buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    reply.append(buffer, static_cast<std::size_t>(n));
  }
  return reply;
}

// A request of its own, answered once the listener has taken in the
// connections opened before it (they wait before it in the listening
// socket's queue).
void probe(int port) {
  const int fd = connect_to(port, /*non_blocking=*/false);
  const std::string request = "GET /elsewhere HTTP/1.1\r\n\r\n";
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  reply_of(fd);
  ::close(fd);
}

struct Outcome {
  std::string reply;  // what the browser got (empty: cut off without a reply)
  bool signed_in = false;
};

// One browser sign-in with `count` other connections of `kind`, opened before
// the browser's or while its request is arriving (in two parts, the others
// opened in between).
Outcome sign_in_among(int count, Crowd kind, bool before) {
  const std::string request = "GET /callback?state=" + kCrowdState +
                              "&token=t&refresh_token=r&username=u HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                              "User-Agent: Mozilla/5.0\r\nAccept: text/html\r\n\r\n";
  CallbackListener listener(kCrowdState, crowd_page());
  std::unique_ptr<Others> others;
  const auto open_others = [&] {
    others = std::make_unique<Others>(listener.port(), kind, count);
    probe(listener.port());
  };
  if (before) open_others();
  Outcome outcome;
  const int browser = connect_to(listener.port(), /*non_blocking=*/false);
  if (browser < 0) return outcome;
  const std::size_t split = request.size() - 2;
  bool sent = ::send(browser, request.data(), split, MSG_NOSIGNAL) == static_cast<ssize_t>(split);
  if (!before) open_others();
  sent = sent && ::send(browser, request.data() + split, 2, MSG_NOSIGNAL) == 2;
  if (sent) outcome.reply = reply_of(browser);
  ::close(browser);
  const auto values = listener.values();
  outcome.signed_in =
      values && values->token == "t" && values->refresh_token == "r" && values->username == "u";
  return outcome;
}

TEST(CallbackListenerCrowd, TheBrowsersCallbackCompletesThroughAnyNumberOfOtherConnections) {
  for (const int count : {8, 100, 1000}) {
    for (const Crowd kind : {Crowd::idle, Crowd::trickling, Crowd::flooding}) {
      for (const bool before : {true, false}) {
        SCOPED_TRACE(std::to_string(count) + " " + crowd_name(kind) + (before ? " before" : " after"));
        const Outcome outcome = sign_in_among(count, kind, before);
        EXPECT_EQ(outcome.reply.substr(0, 15), "HTTP/1.1 200 OK")
            << "the browser got: " << outcome.reply.substr(0, 80);
        EXPECT_TRUE(outcome.signed_in) << "the sign-in did not complete";
      }
    }
  }
}

}  // namespace
}  // namespace game_client::client
