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
//
// A client's texts are shown where its place in BrlAPI's tree of terminals
// is focused. libbrlapi's default place is the controlling console (or
// WINDOWID, CONTROLVT), which a game started from a desktop menu does not
// have: there the opening failed, every few seconds, and nothing said so.
// The output takes its place as desktop braille clients do: the game's
// window, under the session's terminal (libbrlapi puts WINDOWPATH, or
// XDG_VTNR, before the path it is given); without a window id, the session's
// terminal itself; without either, the default. Before the window is made
// and with nothing naming a terminal, the opening is not ready (tried again
// within moments, the texts kept meanwhile); once the window is there, a
// failure is refused in words at warning level.
#include <brlapi.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tessal/core/output_backends.hpp"
#include "tessal/core/sigpipe_guard.hpp"
#include "tessal/core/socket_breaker.hpp"

namespace tessal::core::output {
namespace {

// The game's window as the window layer last told it.
struct BrailleWindow {
  bool made = false;
  std::optional<std::uint64_t> x11;
};

std::mutex g_window_mutex;
BrailleWindow g_window;

BrailleWindow braille_window() {
  std::lock_guard lock(g_window_mutex);
  return g_window;
}

// A number in a terminal path as libbrlapi reads it.
bool terminal_number(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && error == std::errc() && end == text.data() + text.size() && value >= 0;
}

// WINDOWPATH ("2", "1:7") or XDG_VTNR, as libbrlapi will put it before the
// path it is given; empty when neither names a terminal. A WINDOWPATH that is
// not numbers would leave libbrlapi's path empty (the root of the tree, a
// screen reader's place): it names nothing.
std::string session_terminal() {
  if (const char* path = std::getenv("WINDOWPATH")) {
    std::string_view rest(path);
    while (true) {
      const auto colon = rest.find(':');
      if (!terminal_number(rest.substr(0, colon))) return {};
      if (colon == std::string_view::npos) return std::string("WINDOWPATH=") + path;
      rest.remove_prefix(colon + 1);
    }
  }
  if (const char* vt = std::getenv("XDG_VTNR"); vt && terminal_number(vt))
    return std::string("XDG_VTNR=") + vt;
  return {};
}

// A window id as BrlAPI's terminal numbers hold it (X11 ids leave the top
// three bits clear).
std::optional<int> window_terminal(const std::optional<std::uint64_t>& x11) {
  if (!x11 || *x11 > static_cast<std::uint64_t>(INT_MAX)) return std::nullopt;
  return static_cast<int>(*x11);
}

std::string hex(std::uint64_t value) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  do {
    out.insert(out.begin(), digits[value & 0xF]);
    value >>= 4;
  } while (value != 0);
  return "0x" + out;
}

// Takes the place described in the file comment; the window taken, if any.
// Throws OutputRefused when BrlAPI gives none, OutputNotReady while the
// game's window is still to come and nothing else names a terminal.
std::optional<std::uint64_t> enter_terminal(brlapi_handle_t* h) {
  const BrailleWindow window = braille_window();
  std::string where;
  int entered = -1;
  std::optional<std::uint64_t> taken;
  if (const auto tty = window_terminal(window.x11)) {
    where = "the game's window " + hex(*window.x11);
    entered = brlapi__enterTtyModeWithPath(h, &*tty, 1, nullptr);
    taken = window.x11;
  } else if (const std::string terminal = session_terminal(); !terminal.empty()) {
    where = "the session's terminal (" + terminal + ")";
    entered = brlapi__enterTtyModeWithPath(h, nullptr, 0, nullptr);
  } else if (!window.made && !std::getenv("CONTROLVT") && !std::getenv("WINDOWID")) {
    throw OutputNotReady("braille: waiting for the game's window to show the text in");
  } else {
    where = "the default terminal (no window id, and no XDG_VTNR, WINDOWPATH or CONTROLVT names one)";
    entered = brlapi__enterTtyMode(h, BRLAPI_TTY_DEFAULT, nullptr);
  }
  if (entered < 0) {
    throw OutputRefused("braille: BrlAPI gave the game no place to show its texts in " + where + ": " +
                        brlapi_strerror(&brlapi_error));
  }
  return taken;
}

// An exception the server sends (a refused write, say) would end the whole
// process in libbrlapi's default handler; returning makes the call that met
// it fail, and the worker opens the output again.
void ignore_brlapi_exception(brlapi_handle_t*, int, brlapi_packetType_t, const void*, size_t) {}

class BrlapiOutput final : public OutputBackend {
 public:
  // Takes ownership of a connected handle that holds a terminal (`window`:
  // the game's window it holds, if any).
  BrlapiOutput(std::unique_ptr<unsigned char[]> handle, int fd, unsigned width, unsigned height,
               std::optional<std::uint64_t> window)
      : handle_(std::move(handle)), fd_(fd), cells_(static_cast<int>(width * height)), window_(window) {}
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
    follow_window();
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

  // The game's window was made after the opening: its place is taken now.
  void follow_window() {
    const BrailleWindow window = braille_window();
    if (!window_terminal(window.x11) || window.x11 == window_) return;
    if (brlapi__leaveTtyMode(h()) < 0) {
      throw std::runtime_error(std::string("BrlAPI did not let the terminal go: ") +
                               brlapi_strerror(&brlapi_error));
    }
    window_ = enter_terminal(h());
  }

  std::unique_ptr<unsigned char[]> handle_;
  int fd_;
  int cells_;
  std::optional<std::uint64_t> window_;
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

void set_braille_window(std::optional<std::uint64_t> x11_window) {
  std::lock_guard lock(g_window_mutex);
  g_window = BrailleWindow{true, x11_window};
}

void forget_braille_window() {
  std::lock_guard lock(g_window_mutex);
  g_window = BrailleWindow{};
}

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
    const std::string why = brlapi_strerror(&brlapi_error);
    // A server that answers and will not let the game in, unlike one that is
    // not there (the usual machine).
    if (brlapi_error.brlerrno == BRLAPI_ERROR_AUTHENTICATION ||
        brlapi_error.brlerrno == BRLAPI_ERROR_PROTOCOL_VERSION)
      throw OutputRefused("braille: the braille server did not let the game in: " + why);
    throw std::runtime_error("BrlAPI is not available: " + why);
  }
  brlapi__setExceptionHandler(h, ignore_brlapi_exception);
  unsigned width = 0, height = 0;
  if (brlapi__getDisplaySize(h, &width, &height) < 0 || width == 0) {
    std::string why = brlapi_strerror(&brlapi_error);
    brlapi__closeConnection(h);
    throw std::runtime_error("BrlAPI has no usable display: " + why);
  }
  std::optional<std::uint64_t> window;
  try {
    window = enter_terminal(h);
  } catch (...) {
    brlapi__closeConnection(h);
    throw;
  }
  return std::make_unique<BrlapiOutput>(std::move(handle), fd, width, std::max(height, 1u), window);
}

}  // namespace tessal::core::output
