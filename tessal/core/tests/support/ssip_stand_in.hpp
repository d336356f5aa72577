// A stand-in speech daemon for tests: speaks speech-dispatcher's SSIP on a
// unix socket well enough for libspeechd (every command answered "200 OK",
// SPEAK's data queued as a message), answers a given number of utterances,
// then either goes silent (reads on, answers nothing, also to new
// connections: a daemon that hangs) or goes away (closes every connection
// and removes its socket: a daemon that died). It may also answer only a
// given number of commands in all (a daemon that answers a probe, then
// hangs before a client's opening is done).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tessal::testing {

class SsipStandIn {
 public:
  enum class After { silent, gone };

  // `answered_commands` < 0: no limit on the commands answered.
  SsipStandIn(std::filesystem::path socket, int answered_utterances, After after, int answered_commands = -1)
      : socket_(std::move(socket)), limit_(answered_utterances), after_(after), command_limit_(answered_commands) {
    std::filesystem::remove(socket_);
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un sun{};
    sun.sun_family = AF_UNIX;
    std::strncpy(sun.sun_path, socket_.c_str(), sizeof sun.sun_path - 1);
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&sun), sizeof sun) != 0 ||
        ::listen(listener_, 16) != 0)
      throw std::runtime_error("the stand-in speech daemon cannot listen on " + socket_.string());
    if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("no pipe for the stand-in speech daemon");
    thread_ = std::thread([this] { serve(); });
  }
  ~SsipStandIn() {
    stop_ = true;
    [[maybe_unused]] auto n = ::write(wake_[1], "x", 1);
    thread_.join();
    for (const auto& c : clients_) ::close(c.fd);
    if (listener_ >= 0) ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
    std::error_code ec;
    std::filesystem::remove(socket_, ec);
  }
  SsipStandIn(const SsipStandIn&) = delete;
  SsipStandIn& operator=(const SsipStandIn&) = delete;

  std::string address() const { return "unix_socket:" + socket_.string(); }
  // Every utterance received, answered or not.
  std::vector<std::string> utterances() const {
    std::lock_guard lock(mutex_);
    return utterances_;
  }
  // The commands that came while the command limit counted (answered or not).
  int commands_heard() const { return commands_.load(); }
  // Whether the answered utterances are used up.
  bool exhausted() const { return answered_ >= limit_; }

 private:
  struct Client {
    int fd;
    std::string pending;
    bool in_data = false;
    std::string data;
  };

  void reply(const Client& c, const std::string& text) {
    if (exhausted()) return;
    if (command_limit_ >= 0 && commands_++ >= command_limit_) return;
    [[maybe_unused]] auto n = ::send(c.fd, text.data(), text.size(), MSG_NOSIGNAL);
  }

  // Handles one line; false when the client is to be closed.
  bool handle(Client& c, std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (c.in_data) {
      if (line != ".") {
        c.data += (c.data.empty() ? "" : "\n") + (line.rfind("..", 0) == 0 ? line.substr(1) : line);
        return true;
      }
      c.in_data = false;
      {
        std::lock_guard lock(mutex_);
        utterances_.push_back(c.data);
      }
      c.data.clear();
      reply(c, "225-" + std::to_string(++message_id_) + "\r\n225 OK MESSAGE QUEUED\r\n");
      if (!exhausted()) ++answered_;
      return true;
    }
    std::string upper = line;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (upper == "SPEAK") {
      if (!exhausted()) c.in_data = true;
      reply(c, "230 OK RECEIVING DATA\r\n");
      return true;
    }
    if (upper == "QUIT") {
      reply(c, "231 HAPPY HACKING\r\n");
      return exhausted();  // a silent daemon keeps the connection open
    }
    reply(c, "200 OK\r\n");
    return true;
  }

  void go_away() {
    for (const auto& c : clients_) ::close(c.fd);
    clients_.clear();
    ::close(listener_);
    listener_ = -1;
    std::error_code ec;
    std::filesystem::remove(socket_, ec);
  }

  void serve() {
    while (!stop_) {
      if (after_ == After::gone && exhausted() && listener_ >= 0) go_away();
      std::vector<pollfd> fds{{wake_[0], POLLIN, 0}};
      if (listener_ >= 0) fds.push_back({listener_, POLLIN, 0});
      for (const auto& c : clients_) fds.push_back({c.fd, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), -1) < 0) continue;
      if (fds[0].revents) break;
      std::size_t at = 1;
      int accepted = -1;
      if (listener_ >= 0) {
        if (fds[at].revents & POLLIN) accepted = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        ++at;
      }
      std::vector<Client> kept;
      for (std::size_t i = 0; i < clients_.size(); ++i) {
        Client& c = clients_[i];
        const auto& p = fds[at + i];
        bool keep = true;
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
          char buffer[4096];
          const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
          if (n <= 0) {
            keep = false;
          } else {
            c.pending.append(buffer, static_cast<std::size_t>(n));
            for (auto nl = c.pending.find('\n'); keep && nl != std::string::npos; nl = c.pending.find('\n')) {
              std::string line = c.pending.substr(0, nl);
              c.pending.erase(0, nl + 1);
              keep = handle(c, std::move(line));
            }
          }
        }
        if (keep) {
          kept.push_back(std::move(c));
        } else {
          ::close(c.fd);
        }
      }
      if (accepted >= 0) kept.push_back(Client{accepted, {}, false, {}});
      clients_ = std::move(kept);
    }
  }

  std::filesystem::path socket_;
  const int limit_;
  const After after_;
  const int command_limit_;
  std::atomic<int> commands_{0};
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::atomic<bool> stop_{false};
  std::atomic<int> answered_{0};
  int message_id_ = 0;
  std::vector<Client> clients_;
  mutable std::mutex mutex_;
  std::vector<std::string> utterances_;
  std::thread thread_;
};

}  // namespace tessal::testing
