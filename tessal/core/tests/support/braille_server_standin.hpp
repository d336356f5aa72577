// A braille server for tests that speaks as much of BrlAPI's protocol as the
// braille output uses, on loopback TCP: its version, no authorisation, the
// display's size (40 cells, one line), taking and leaving a terminal, and
// writes. It records every terminal path a client asked for and every text
// written, so a test sees where the output placed itself and what it showed.
// It can refuse every terminal, or ask for a key the client does not have, as
// servers that will not take a client do.
//
// Packets are a header of two 32-bit numbers in network order (payload size,
// type) and the payload; the client's terminal request is the number of
// terminals, each terminal, then the length of a key driver's name and the
// name.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tessal::testing {

class BrailleServerStandin {
 public:
  enum class Stance { takes_the_client, refuses_terminals, asks_for_a_key };

  explicit BrailleServerStandin(Stance stance = Stance::takes_the_client) : stance_(stance) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &size) != 0 ||
        ::listen(listener_, 16) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0)
      throw std::runtime_error(std::string("the braille server stand-in cannot listen: ") +
                               std::strerror(errno));
    port_ = ntohs(at.sin_port);
    if (port_ <= kBrlapiBasePort)
      throw std::runtime_error("the braille server stand-in got a port below BrlAPI's");
    thread_ = std::thread([this] { serve(); });
  }
  ~BrailleServerStandin() {
    [[maybe_unused]] auto n = ::write(wake_[1], "x", 1);
    thread_.join();
    for (const auto& [fd, client] : clients_) ::close(fd);
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
  }
  BrailleServerStandin(const BrailleServerStandin&) = delete;
  BrailleServerStandin& operator=(const BrailleServerStandin&) = delete;

  // The server as BrlAPI's host setting.
  std::string host() const { return "127.0.0.1:" + std::to_string(port_ - kBrlapiBasePort); }

  // Every terminal path asked for, in order; every text written.
  std::vector<std::vector<std::uint32_t>> terminals() const {
    std::lock_guard lock(mutex_);
    return terminals_;
  }
  std::vector<std::string> texts() const {
    std::lock_guard lock(mutex_);
    return texts_;
  }
  int connections() const { return connections_.load(); }
  int left_terminal() const { return left_.load(); }

  // Waits (up to `bound`) until `done` holds.
  template <class Done>
  bool wait_for(Done done, std::chrono::milliseconds bound = std::chrono::milliseconds(10000)) const {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  // Whether some text written so far contains `text`.
  bool shown(const std::string& text) const {
    for (const std::string& t : texts())
      if (t.find(text) != std::string::npos) return true;
    return false;
  }

 private:
  static constexpr int kBrlapiBasePort = 4101;
  static constexpr std::uint32_t kProtocolVersion = 8;
  static constexpr std::uint32_t kNoAuthorisation = 'N';
  static constexpr std::uint32_t kKeyAuthorisation = 'K';
  static constexpr std::uint32_t kTerminalBusy = 2;  // BrlAPI's "tty busy" error

  struct Client {
    std::string pending;  // bytes of a packet not yet whole
  };

  static void send_packet(int fd, std::uint32_t type, const std::vector<std::uint32_t>& words) {
    std::vector<std::uint32_t> packet{htonl(static_cast<std::uint32_t>(words.size() * 4)), htonl(type)};
    for (std::uint32_t w : words) packet.push_back(htonl(w));
    [[maybe_unused]] auto n = ::send(fd, packet.data(), packet.size() * 4, MSG_NOSIGNAL);
  }

  static std::uint32_t word_at(const std::string& payload, std::size_t index) {
    std::uint32_t w = 0;
    if ((index + 1) * 4 <= payload.size()) std::memcpy(&w, payload.data() + index * 4, 4);
    return ntohl(w);
  }

  void handle(int fd, std::uint32_t type, const std::string& payload) {
    switch (type) {
      case 'v':
        break;  // the client's version: nothing to answer
      case 's':
        send_packet(fd, 's', {40, 1});
        break;
      case 't': {
        std::vector<std::uint32_t> path;
        const std::uint32_t count = word_at(payload, 0);
        for (std::uint32_t i = 0; i < count && i < 64; ++i) path.push_back(word_at(payload, 1 + i));
        {
          std::lock_guard lock(mutex_);
          terminals_.push_back(path);
        }
        if (stance_ == Stance::refuses_terminals) {
          // The error's code, the refused packet's type, and the packet.
          send_packet(fd, 'e', {kTerminalBusy, 't'});
        } else {
          send_packet(fd, 'A', {});
        }
        break;
      }
      case 'w': {
        std::lock_guard lock(mutex_);
        texts_.push_back(payload);
        break;
      }
      case 'L':
        ++left_;
        send_packet(fd, 'A', {});
        break;
      default:
        send_packet(fd, 'A', {});
    }
  }

  void serve() {
    for (;;) {
      std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
      for (const auto& [fd, client] : clients_) fds.push_back({fd, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), -1) < 0) continue;
      if (fds[0].revents) return;
      for (std::size_t i = 2; i < fds.size(); ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const int fd = fds[i].fd;
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
          ::close(fd);
          clients_.erase(fd);
          continue;
        }
        std::string& pending = clients_[fd].pending;
        pending.append(buffer, static_cast<std::size_t>(n));
        while (pending.size() >= 8) {
          const std::uint32_t size = word_at(pending, 0);
          if (pending.size() < 8 + size) break;
          handle(fd, word_at(pending, 1), pending.substr(8, size));
          pending.erase(0, 8 + size);
        }
      }
      if (fds[1].revents & POLLIN) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
          clients_[fd] = Client{};
          ++connections_;
          send_packet(fd, 'v', {kProtocolVersion});
          send_packet(fd, 'a', {stance_ == Stance::asks_for_a_key ? kKeyAuthorisation : kNoAuthorisation});
        }
      }
    }
  }

  const Stance stance_;
  int port_ = 0;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::map<int, Client> clients_;
  mutable std::mutex mutex_;
  std::vector<std::vector<std::uint32_t>> terminals_;
  std::vector<std::string> texts_;
  std::atomic<int> connections_{0};
  std::atomic<int> left_{0};
  std::thread thread_;
};

}  // namespace tessal::testing
