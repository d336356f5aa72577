#include "game_client/client/callback_listener.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/crypto.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <tuple>
#include <vector>

#include "tessal_core/src/support/log.hpp"

#include <spdlog/spdlog.h>

namespace game_client::client {

namespace {

// The longest poll(2) sleeps, so that a test's fake clock, advanced from
// outside, is looked at soon enough.
constexpr double kLongestPollSeconds = 0.05;
// Connections the system completes before the listener takes them in: room
// for a crowd of other programs' and the browser's behind them, so that none
// waits for its connect to be tried again (a second or more). The system
// caps it (somaxconn).
constexpr int kListenBacklog = 1024;
// The longest request method of HTTP ("OPTIONS", "CONNECT") and some room.
constexpr std::size_t kLongestMethod = 16;
// Read at once from a connection.
constexpr std::size_t kReadChunk = 4096;

const std::shared_ptr<spdlog::logger>& listener_log() {
  static const auto logger = tessal_core::log::get("client.sign_in");
  return logger;
}

std::string escape_html(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

int url_hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Form decoding: "+" is a space, "%XY" a byte; a "%" without two hex digits
// stays as it is.
std::string form_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && url_hex_digit(text[i + 1]) >= 0 &&
               url_hex_digit(text[i + 2]) >= 0) {
      out += static_cast<char>(url_hex_digit(text[i + 1]) * 16 + url_hex_digit(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The query as form-encoded pairs; a repeated name keeps its first value.
std::map<std::string, std::string> form_query(std::string_view query) {
  std::map<std::string, std::string> out;
  std::size_t begin = 0;
  while (begin <= query.size()) {
    const std::size_t end = std::min(query.find('&', begin), query.size());
    const std::string_view pair = query.substr(begin, end - begin);
    const auto equals = pair.find('=');
    const std::string name = form_decode(pair.substr(0, equals));
    const std::string value =
        equals == std::string_view::npos ? std::string() : form_decode(pair.substr(equals + 1));
    if (!name.empty()) out.emplace(name, value);  // emplace keeps the first
    begin = end + 1;
  }
  return out;
}

std::string query_param(const std::map<std::string, std::string>& query, const char* name) {
  const auto it = query.find(name);
  return it == query.end() ? std::string() : it->second;
}

bool same_secret(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string http_reply(int status, const char* reason, const std::string& type, const std::string& body) {
  // Not to be kept or passed on: the callback's address holds tokens. One
  // request per connection.
  return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: " + type +
         "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nCache-Control: no-store\r\nReferrer-Policy: no-referrer\r\nConnection: close\r\n\r\n" + body;
}

std::string plain_reply(int status, const char* reason, const std::string& body) {
  return http_reply(status, reason, "text/plain; charset=utf-8", body);
}

void close_descriptor(int fd) {
  if (fd >= 0) ::close(fd);
}

// Whether a request's first line, as far as it has come, names the
// callback's path whole ("GET /callback?...", whatever the method).
bool names_callback_path(std::string_view request) {
  const auto space = request.find(' ');
  if (space == std::string_view::npos || space == 0 || space > kLongestMethod) return false;
  for (const char c : request.substr(0, space)) {
    if (c < 'A' || c > 'Z') return false;
  }
  constexpr std::string_view kPath = "/callback";
  const std::string_view target = request.substr(space + 1);
  if (target.size() <= kPath.size() || target.substr(0, kPath.size()) != kPath) return false;
  const char next = target[kPath.size()];
  return next == '?' || next == ' ' || next == '\r';
}

}  // namespace

std::string callback_page_html(const CallbackPage& page) {
  return "<!DOCTYPE html>\n<html lang=\"" + escape_html(page.language) +
         "\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + escape_html(page.title) +
         "</title>\n<style>\n"
         "body { margin: 0; height: 100vh; display: flex; align-items: center; justify-content: center;"
         " background: #121214; color: #e1e1e6; font-family: 'Segoe UI', Tahoma, Geneva, Verdana, "
         "sans-serif; }\n"
         ".card { text-align: center; padding: 40px; background: #1d1d22; border-radius: 12px;"
         " box-shadow: 0 8px 24px rgba(0, 0, 0, 0.5); max-width: 400px; }\n"
         "h1 { color: #00e676; margin-bottom: 10px; }\n"
         "p { color: #a8a8b3; font-size: 16px; line-height: 1.5; }\n"
         "</style>\n</head>\n<body>\n<div class=\"card\">\n<h1>" +
         escape_html(page.heading) + "</h1>\n<p>" + escape_html(page.done) + "</p>\n<p>" +
         escape_html(page.close_tab) + "</p>\n</div>\n</body>\n</html>\n";
}

// The listener's sockets and its thread's work. Only that thread touches the
// connections; close() reaches it through the wake pipe.
class CallbackListener::Loop {
 public:
  Loop(std::shared_ptr<Shared> shared, tessal_core::Clock& clock)
      : shared_(std::move(shared)), clock_(clock) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    int wake[2] = {-1, -1};
    if (listen_fd_ < 0 || ::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0)
      fail("cannot open the sign-in callback listener");
    wake_read_ = wake[0];
    wake_write_ = wake[1];
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listen_fd_, kListenBacklog) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      fail("cannot open the sign-in callback listener");
    }
    port_ = ntohs(address.sin_port);
  }
  ~Loop() {
    for (const Connection& c : connections_) close_descriptor(c.fd);
    close_descriptor(listen_fd_);
    close_descriptor(wake_read_);
    close_descriptor(wake_write_);
  }
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  int port() const { return port_; }
  // Any thread: the loop ends at its next look.
  void wake() {
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_write_, &byte, 1);
  }

  void run() {
    try {
      while (step()) {
      }
    } catch (const std::exception& e) {
      listener_log()->error("The sign-in callback listener stopped: {}", e.what());
    }
    // Whatever is still open goes now; a reply already handed to the system
    // still reaches its reader.
    for (Connection& c : connections_) finish(c);
    connections_.clear();
  }

 private:
  struct Connection {
    int fd = -1;
    double accepted_at = 0;
    double deadline = 0;
    std::string request;
    std::size_t received = 0;     // bytes of its request so far
    bool names_callback = false;  // its request line named the callback's path
    std::string reply;
    std::size_t sent = 0;
    bool answered = false;
    bool done = false;  // to be closed
  };

  [[noreturn]] void fail(const char* what) {
    const std::string reason = std::strerror(errno);
    throw std::runtime_error(std::string(what) + ": " + reason);
  }

  // One poll and what it found; false when the loop is over.
  bool step() {
    std::vector<pollfd> polled;
    polled.push_back({wake_read_, POLLIN, 0});
    // While every place is held by a callback's request, new connections
    // wait in the queue.
    const bool listening = listen_fd_ >= 0 && room_for_one_more();
    if (listening) polled.push_back({listen_fd_, POLLIN, 0});
    const std::size_t first = polled.size();
    double next_deadline = clock_.monotonic() + kLongestPollSeconds;
    for (const Connection& c : connections_) {
      const bool writing = c.answered && c.sent < c.reply.size();
      polled.push_back({c.fd, static_cast<short>(writing ? POLLOUT : POLLIN), 0});
      next_deadline = std::min(next_deadline, c.deadline);
    }
    const double wait = std::clamp(next_deadline - clock_.monotonic(), 0.0, kLongestPollSeconds);
    const int ready = ::poll(polled.data(), polled.size(), static_cast<int>(std::ceil(wait * 1000.0)));
    if (ready < 0 && errno != EINTR) fail("poll");
    if (polled[0].revents != 0) return false;  // close()
    const double now = clock_.monotonic();
    for (std::size_t i = 0; i < connections_.size(); ++i) {
      Connection& c = connections_[i];
      if (polled[first + i].revents != 0) serve(c);
      if (now >= c.deadline) c.done = true;
    }
    for (Connection& c : connections_) {
      if (c.done) finish(c);
    }
    std::erase_if(connections_, [](const Connection& c) { return c.fd < 0; });
    if (listening && polled[1].revents != 0 && !accepted()) {
      accept_all();
      std::erase_if(connections_, [](const Connection& c) { return c.fd < 0; });
    }
    // After the accepted callback: no one else is served, and the thread
    // ends once that reply is out.
    if (accepted() && listen_fd_ >= 0) {
      close_descriptor(listen_fd_);
      listen_fd_ = -1;
      for (Connection& c : connections_) {
        if (!c.answered) finish(c);
      }
      std::erase_if(connections_, [](const Connection& c) { return c.fd < 0; });
    }
    return listen_fd_ >= 0 || !connections_.empty();
  }

  bool accepted() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->values.has_value();
  }

  // Takes in the connections waiting, as long as there is room (see the
  // header): each is read at once, then the least useful go. At most a
  // listener's worth at a time: a crowd that comes back as fast as it is
  // dropped must not keep the connections already taken from being read.
  void accept_all() {
    for (std::size_t taken_in = 0; taken_in < kMaxHeldConnections && !accepted() && room_for_one_more();
         ++taken_in) {
      if (open_count() >= kMaxHeldConnections) drop_one(nullptr);
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) return;  // none waiting (or one that went away meanwhile)
      Connection c;
      c.fd = fd;
      c.accepted_at = clock_.monotonic();
      c.deadline = c.accepted_at + kConnectionSeconds;
      connections_.push_back(std::move(c));
      Connection& taken = connections_.back();  // a deque keeps it in place
      serve(taken);                             // what has arrived with it counts before anything is dropped
      while (unnamed_count() > kMaxConnections && drop_one(&taken)) {
      }
    }
  }

  std::size_t open_count() const {
    return static_cast<std::size_t>(std::count_if(connections_.begin(), connections_.end(),
                                                  [](const Connection& c) { return c.fd >= 0; }));
  }
  std::size_t unnamed_count() const {
    return static_cast<std::size_t>(
        std::count_if(connections_.begin(), connections_.end(),
                      [](const Connection& c) { return c.fd >= 0 && !c.names_callback; }));
  }
  bool room_for_one_more() const {
    return open_count() < kMaxHeldConnections || droppable(nullptr) != nullptr;
  }

  // How little a connection matters, lowest first (see the header); none for
  // one that is never dropped for another.
  std::optional<std::tuple<int, double, double>> rank(const Connection& c, double now) const {
    if (c.answered && c.sent == c.reply.size()) return std::tuple{0, c.accepted_at, 0.0};
    if (c.names_callback) return std::nullopt;
    if (c.received > 0) return std::tuple{2, static_cast<double>(c.received), c.accepted_at};
    if (now - c.accepted_at >= kQuietSeconds) return std::tuple{1, c.accepted_at, 0.0};
    return std::tuple{3, -c.accepted_at, 0.0};
  }

  const Connection* droppable(const Connection* keep) const {
    const double now = clock_.monotonic();
    const Connection* chosen = nullptr;
    std::tuple<int, double, double> lowest{};
    for (const Connection& c : connections_) {
      if (c.fd < 0 || &c == keep) continue;
      const auto r = rank(c, now);
      if (r && (chosen == nullptr || *r < lowest)) {
        chosen = &c;
        lowest = *r;
      }
    }
    return chosen;
  }

  // Closes the connection that matters least, never `keep`; false when none may go.
  bool drop_one(const Connection* keep) {
    const Connection* chosen = droppable(keep);
    if (chosen == nullptr) return false;
    finish(const_cast<Connection&>(*chosen));
    return true;
  }

  void serve(Connection& c) {
    if (c.answered && c.sent < c.reply.size()) {
      const ssize_t n = ::send(c.fd, c.reply.data() + c.sent, c.reply.size() - c.sent, MSG_NOSIGNAL);
      if (n > 0) c.sent += static_cast<std::size_t>(n);
      if (n < 0 && errno != EAGAIN && errno != EINTR) c.done = true;
      if (c.sent == c.reply.size()) ::shutdown(c.fd, SHUT_WR);
      return;
    }
    char buffer[kReadChunk];
    const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
      c.done = true;  // the peer has gone (or, answered, has read its reply)
      return;
    }
    if (n < 0 || c.answered) return;  // after the reply, anything more is read and dropped
    c.request.append(buffer, static_cast<std::size_t>(n));
    c.received += static_cast<std::size_t>(n);
    if (!c.names_callback) c.names_callback = names_callback_path(c.request);
    const auto end = c.request.find("\r\n\r\n");
    const std::size_t length = end == std::string::npos ? c.request.size() : end + 4;
    if (length > kMaxRequestBytes) {
      answer(c, plain_reply(431, "Request Header Fields Too Large", "Request too long"));
    } else if (end != std::string::npos) {
      answer(c, handle(c.request));
    }
  }

  void answer(Connection& c, std::string text) {
    c.request.clear();
    c.reply = std::move(text);
    c.answered = true;
    serve(c);  // most replies fit the socket at once
  }

  // Closes a connection, handing a reply already made to the system first.
  void finish(Connection& c) {
    if (c.fd < 0) return;
    if (c.answered && c.sent < c.reply.size()) {
      const ssize_t n = ::send(c.fd, c.reply.data() + c.sent, c.reply.size() - c.sent, MSG_NOSIGNAL);
      if (n > 0) c.sent += static_cast<std::size_t>(n);
    }
    ::close(c.fd);
    c.fd = -1;
  }

  std::string handle(const std::string& request) {
    const std::string line = request.substr(0, request.find("\r\n"));
    const auto first_space = line.find(' ');
    const auto second_space = line.find(' ', first_space == std::string::npos ? 0 : first_space + 1);
    if (first_space == std::string::npos || second_space == std::string::npos) {
      return plain_reply(400, "Bad Request", "Bad request");
    }
    const std::string method = line.substr(0, first_space);
    const std::string target = line.substr(first_space + 1, second_space - first_space - 1);
    const auto mark = target.find('?');
    const std::string path = target.substr(0, mark);
    if (path != "/callback") return plain_reply(404, "Not Found", "Not found");
    if (method != "GET") return plain_reply(405, "Method Not Allowed", "Method not allowed");
    const auto query = form_query(mark == std::string::npos ? std::string_view()
                                                            : std::string_view(target).substr(mark + 1));
    std::lock_guard lock(shared_->mutex);
    if (shared_->values || !same_secret(query_param(query, "state"), shared_->state)) {
      return plain_reply(400, "Bad Request", "Bad request");
    }
    CallbackValues values{query_param(query, "token"), query_param(query, "refresh_token"), query_param(query, "username")};
    if (values.token.empty() || values.refresh_token.empty() || values.username.empty()) {
      return plain_reply(400, "Bad Request", shared_->page.missing);
    }
    shared_->values = std::move(values);
    return http_reply(200, "OK", "text/html; charset=utf-8", callback_page_html(shared_->page));
  }

  std::shared_ptr<Shared> shared_;
  tessal_core::Clock& clock_;
  int listen_fd_ = -1;
  int wake_read_ = -1;
  int wake_write_ = -1;
  int port_ = 0;
  std::deque<Connection> connections_;
};

CallbackListener::CallbackListener(std::string state, CallbackPage page, tessal_core::Clock* clock)
    : shared_(std::make_shared<Shared>()) {
  shared_->state = std::move(state);
  shared_->page = std::move(page);
  loop_ = std::make_unique<Loop>(shared_, clock != nullptr ? *clock : tessal_core::system_clock());
  port_ = loop_->port();
  thread_ = std::thread([loop = loop_.get()] { loop->run(); });
}

CallbackListener::~CallbackListener() { close(); }

void CallbackListener::close() {
  if (!loop_) return;
  loop_->wake();
  if (thread_.joinable()) thread_.join();
  loop_.reset();
}

std::optional<CallbackValues> CallbackListener::values() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->values;
}

}  // namespace game_client::client
