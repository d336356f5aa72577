// The braille display, through BrlAPI (BRLTTY's server).
//
// libbrlapi's opening connects and then waits, without a time bound, for the
// server's first packet: a server that takes the connection and stays silent
// holds it for ever. The speech worker breaks it off with
// break_off_brlapi_opening(), which shuts down this process's connections to
// the server's address. That address follows libbrlapi's host syntax: the
// setting, else BRLAPI_HOST, else ":0"; "<name>:<N>" is TCP port 4101 + N on
// <name>; with no name, the unix socket /var/lib/BrlAPI/<N> and, when N is a
// number, TCP port 4101 + N on the local machine as well.
#include <brlapi.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "tessal/core/output_backends.hpp"
#include "tessal/core/sigpipe_guard.hpp"
#include "tessal/core/socket_breaker.hpp"

namespace tessal::core::output {
namespace {

class BrlapiOutput final : public OutputBackend {
 public:
  // Takes ownership of a connected handle that holds the default terminal.
  BrlapiOutput(std::unique_ptr<unsigned char[]> handle, int fd, unsigned width, unsigned height)
      : handle_(std::move(handle)), fd_(fd), cells_(static_cast<int>(width * height)) {}
  ~BrlapiOutput() override {
    SigpipeGuard guard;
    brlapi__leaveTtyMode(h());
    brlapi__closeConnection(h());
  }

  std::string_view name() const override { return "BrlAPI"; }
  bool has_speech() const override { return false; }
  bool has_braille() const override { return true; }

  void braille(const std::string& text) override {
    std::lock_guard lock(mutex_);  // one BrlAPI handle is not shared between threads
    SigpipeGuard guard;
    brlapi_writeArguments_t args = BRLAPI_WRITEARGUMENTS_INITIALIZER;
    args.regionBegin = 1;
    args.regionSize = -cells_;  // negative: pad or cut the text to the whole display
    args.text = text.c_str();
    args.textSize = static_cast<int>(text.size());
    args.cursor = BRLAPI_CURSOR_OFF;
    args.charset = const_cast<char*>("UTF-8");
    if (brlapi__write(h(), &args) < 0) {
      throw std::runtime_error(std::string("BrlAPI did not show the text: ") +
                               brlapi_strerror(&brlapi_error));
    }
  }
  void abort_call() override { ::shutdown(fd_, SHUT_RDWR); }

 private:
  brlapi_handle_t* h() { return reinterpret_cast<brlapi_handle_t*>(handle_.get()); }
  std::unique_ptr<unsigned char[]> handle_;
  int fd_;
  int cells_;
  std::mutex mutex_;
};

// Where libbrlapi connects for the configured host (see the file comment).
struct BrlapiAddress {
  std::string unix_path;          // empty: no unix socket
  std::optional<int> tcp_port{};  // none: no TCP connection
};

BrlapiAddress brlapi_address(const OutputOptions& options) {
  std::string host = options.brlapi_host;
  if (host.empty()) {
    if (const char* env = std::getenv("BRLAPI_HOST")) host = env;
  }
  std::string name = host, number = "0";
  if (const auto colon = host.rfind(':'); colon != std::string::npos) {
    name = host.substr(0, colon);
    number = host.substr(colon + 1);
  }
  BrlapiAddress address;
  if (name.empty()) address.unix_path = std::string(BRLAPI_SOCKETPATH) + "/" + number;
  int offset = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), offset);
  if (error == std::errc() && end == number.data() + number.size() && offset >= 0 &&
      offset <= 65535 - BRLAPI_SOCKETPORTNUM)
    address.tcp_port = BRLAPI_SOCKETPORTNUM + offset;
  return address;
}

}  // namespace

void break_off_brlapi_opening(const OutputOptions& options) {
  const BrlapiAddress address = brlapi_address(options);
  // A unix peer names the path the server bound, which need not be the path
  // libbrlapi connected through: the same socket file is the same server.
  struct stat server {};
  const bool have_unix = !address.unix_path.empty() && ::stat(address.unix_path.c_str(), &server) == 0;
  shut_down_sockets_to([&](const SocketPeer& peer) {
    if (peer.family == AF_UNIX) {
      struct stat bound {};
      return have_unix && !peer.unix_path.empty() && ::stat(peer.unix_path.c_str(), &bound) == 0 &&
             bound.st_dev == server.st_dev && bound.st_ino == server.st_ino;
    }
    return address.tcp_port && peer.port == *address.tcp_port;
  });
}

std::unique_ptr<OutputBackend> open_brlapi(const OutputOptions& options) {
  // The opening may be broken off under it (its socket shut down), and
  // libbrlapi writes to the socket with send() and no MSG_NOSIGNAL.
  SigpipeGuard guard;
  auto handle = std::make_unique<unsigned char[]>(brlapi_getHandleSize());
  auto* h = reinterpret_cast<brlapi_handle_t*>(handle.get());
  brlapi_connectionSettings_t settings = BRLAPI_SETTINGS_INITIALIZER;
  if (!options.brlapi_host.empty()) settings.host = options.brlapi_host.c_str();
  const int fd = brlapi__openConnection(h, &settings, nullptr);
  if (fd == BRLAPI_INVALID_FILE_DESCRIPTOR) {
    throw std::runtime_error(std::string("BrlAPI is not available: ") + brlapi_strerror(&brlapi_error));
  }
  unsigned width = 0, height = 0;
  if (brlapi__getDisplaySize(h, &width, &height) < 0 || width == 0 ||
      brlapi__enterTtyMode(h, BRLAPI_TTY_DEFAULT, nullptr) < 0) {
    std::string why = brlapi_strerror(&brlapi_error);
    brlapi__closeConnection(h);
    throw std::runtime_error("BrlAPI has no usable display: " + why);
  }
  return std::make_unique<BrlapiOutput>(std::move(handle), fd, width, std::max(height, 1u));
}

}  // namespace tessal::core::output
