// A braille server for tests that takes connections and never answers, as a
// BrlAPI server that hangs does: on loopback TCP or on a unix socket. It may
// first send BrlAPI's version packet, so that the client goes on to send its
// own packets before it waits. It reads and drops whatever comes, and counts
// the connections it took and those the client side ended (shut down or
// closed).
//
// libbrlapi takes a host as "<name>:<N>": TCP port 4101 + N on <name>, or,
// with no name, the unix socket /var/lib/BrlAPI/<N>. host() names the server
// that way; for a unix socket elsewhere it climbs out of /var/lib/BrlAPI,
// which therefore has to exist (see with_brlapi_socket_dir).
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tessal::testing {

class SilentBrailleServer {
 public:
  enum class Kind { tcp, unix_socket };

  // `socket` is the unix socket's path (unused for TCP).
  SilentBrailleServer(Kind kind, std::filesystem::path socket, bool sends_version = false)
      : kind_(kind), socket_(std::move(socket)), sends_version_(sends_version) {
    if (kind_ == Kind::tcp) {
      listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in at{};
      at.sin_family = AF_INET;
      at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t size = sizeof at;
      if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
          ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &size) != 0)
        throw std::runtime_error(std::string("the silent braille server has no port: ") +
                                 std::strerror(errno));
      port_ = ntohs(at.sin_port);
      if (port_ <= kBrlapiBasePort)
        throw std::runtime_error("the silent braille server got a port below BrlAPI's");
    } else {
      std::filesystem::remove(socket_);
      listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un sun{};
      sun.sun_family = AF_UNIX;
      std::strncpy(sun.sun_path, socket_.c_str(), sizeof sun.sun_path - 1);
      if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&sun), sizeof sun) != 0)
        throw std::runtime_error("the silent braille server cannot bind " + socket_.string());
    }
    if (::listen(listener_, 16) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0)
      throw std::runtime_error("the silent braille server cannot listen");
    thread_ = std::thread([this] { serve(); });
  }
  ~SilentBrailleServer() {
    [[maybe_unused]] auto n = ::write(wake_[1], "x", 1);
    thread_.join();
    for (int fd : clients_) ::close(fd);
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
    if (kind_ == Kind::unix_socket) {
      std::error_code ec;
      std::filesystem::remove(socket_, ec);
    }
  }
  SilentBrailleServer(const SilentBrailleServer&) = delete;
  SilentBrailleServer& operator=(const SilentBrailleServer&) = delete;

  // The server as BrlAPI's host setting (OutputOptions::brlapi_host, BRLAPI_HOST).
  std::string host() const {
    if (kind_ == Kind::tcp) return "127.0.0.1:" + std::to_string(port_ - kBrlapiBasePort);
    return ":../../.." + std::filesystem::absolute(socket_).string();
  }
  int accepted() const { return accepted_.load(); }
  int ended() const { return ended_.load(); }

 private:
  static constexpr int kBrlapiBasePort = 4101;

  void send_version(int fd) {
    // Header (size, type) and the protocol version, each a 32-bit number in
    // network order.
    const std::uint32_t packet[3] = {htonl(4), htonl('v'), htonl(8)};
    [[maybe_unused]] auto n = ::send(fd, packet, sizeof packet, MSG_NOSIGNAL);
  }

  void serve() {
    for (;;) {
      std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
      for (int fd : clients_) fds.push_back({fd, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), -1) < 0) continue;
      if (fds[0].revents) return;
      std::vector<int> kept;
      for (std::size_t i = 0; i < clients_.size(); ++i) {
        const int fd = clients_[i];
        if (fds[2 + i].revents & (POLLIN | POLLHUP | POLLERR)) {
          char buffer[4096];
          if (::recv(fd, buffer, sizeof buffer, 0) <= 0) {
            ::close(fd);
            ++ended_;
            continue;
          }
        }
        kept.push_back(fd);
      }
      if (fds[1].revents & POLLIN) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
          if (sends_version_) send_version(fd);
          kept.push_back(fd);
          ++accepted_;
        }
      }
      clients_ = std::move(kept);
    }
  }

  const Kind kind_;
  const std::filesystem::path socket_;
  const bool sends_version_;
  int port_ = 0;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::vector<int> clients_;
  std::atomic<int> accepted_{0};
  std::atomic<int> ended_{0};
  std::thread thread_;
};

// Runs `body` where /var/lib/BrlAPI exists, so that a braille server's unix
// socket anywhere is reachable by BrlAPI's host names (see above). Where
// BRLTTY is not installed the directory is missing: `body` then runs on a
// thread of its own in a private mount namespace with a small tmpfs on
// /var/lib holding an empty BrlAPI folder (threads it starts share that
// namespace; the rest of the process sees nothing of it). Returns why it
// could not (a process without the right to mount), or the empty text.
inline std::string with_brlapi_socket_dir(const std::function<void()>& body) {
  const std::filesystem::path dir = "/var/lib/BrlAPI";
  if (std::filesystem::is_directory(dir)) {
    body();
    return {};
  }
  std::string why;
  std::thread private_view([&] {
    // The new namespace's mounts must not reach the machine's: private first.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", dir.parent_path().c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0) {
      why = std::string("no private mount namespace with a BrlAPI folder: ") + std::strerror(errno);
      return;
    }
    std::error_code ec;
    if (!std::filesystem::create_directory(dir, ec)) {
      why = "cannot make " + dir.string() + ": " + ec.message();
      return;
    }
    body();
  });
  private_view.join();
  return why;
}

}  // namespace tessal::testing
