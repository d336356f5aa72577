/*
 * Delivers a text as speech, braille or a line in a transcript file. AutoOutput::open() picks the
 * outputs from the options: the transcript is built at once, while each outside service goes to a
 * SpeechWorker as a pair of closures, one that opens it and one that breaks an opening off. Later
 * output() calls write to the local backends on the caller's thread and hand the text to the
 * workers. Opening speech-dispatcher keeps a fixed order, with the cheap and bounded checks
 * (address, socket file, probe) ahead of libspeechd's own unbounded call. Failures travel as
 * std::runtime_error carrying the reason.
 */
#include "tessal/core/output_backends.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <spdlog/spdlog.h>
#include <speech-dispatcher/libspeechd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "tessal/core/sigpipe_guard.hpp"
#include "tessal/core/socket_breaker.hpp"
#include "tessal/core/speech_worker.hpp"
#include "tessal_core/src/support/log.hpp"

namespace tessal::core::output {
namespace {

std::shared_ptr<spdlog::logger> output_backends_log() {
  static auto log = tessal_core::log::get("tessal.core.output");
  return log;
}

// ---- speech-dispatcher

class SpeechDispatcherOutput final : public OutputBackend {
 public:
  // Takes over the connection: the destructor closes it, so the caller must not. It must not be
  // null, since abort_call() reads its socket.
  explicit SpeechDispatcherOutput(SPDConnection* connection) : connection_(connection) {}
  ~SpeechDispatcherOutput() override {
    SigpipeGuard guard;
    spd_close(connection_);
  }

  std::string_view name() const override { return "speech-dispatcher"; }
  bool has_speech() const override { return true; }
  bool has_braille() const override { return false; }

  void speak(const std::string& text, bool interrupt) override {
    SigpipeGuard guard;
    // The result of the cancel is not looked at here; a connection that has gone shows in the
    // spd_say below, which throws.
    if (interrupt) spd_cancel(connection_);
    if (spd_say(connection_, SPD_TEXT, text.c_str()) < 0) {
      throw std::runtime_error("speech-dispatcher did not accept the text");
    }
  }
  void silence() override {
    SigpipeGuard guard;
    if (spd_cancel(connection_) < 0) throw std::runtime_error("speech-dispatcher did not cancel the speech");
  }
  // Shuts the socket down but does not close it. The descriptor number therefore stays taken while
  // another thread is still inside a libspeechd call on it, and cannot be reused under that call;
  // spd_close in the destructor releases it later.
  void abort_call() override { ::shutdown(connection_->socket, SHUT_RDWR); }

 private:
  SPDConnection* connection_;
};

// Parses "unix_socket:<path>" or "inet_socket:<host>:<port>" into `out`,
// whose strings point into `text`.
bool parse_speechd_address(std::string& text, SPDConnectionAddress& out) {
  constexpr std::string_view kUnix = "unix_socket:", kInet = "inet_socket:";
  if (text.starts_with(kUnix) && text.size() > kUnix.size()) {
    out.method = SPD_METHOD_UNIX_SOCKET;
    out.unix_socket_name = text.data() + kUnix.size();
    return true;
  }
  if (text.starts_with(kInet)) {
    // The last colon separates the port, so a host may contain colons itself. In
    // "inet_socket:localhost:6560" the prefix ends at 12 and the last colon is at 21. A position
    // of 11 means that only the prefix's colon exists, and 12 means an empty host; both are turned
    // down.
    const auto colon = text.rfind(':');
    if (colon <= kInet.size()) return false;
    char* end = nullptr;
    const long port = std::strtol(text.c_str() + colon + 1, &end, 10);
    // The whole rest must be digits strtol accepts. With nothing after the colon it returns 0,
    // which the lower bound rejects.
    if (*end != '\0' || port < 1 || port > 65535) return false;
    // Ends the host string in place, so `text` is changed and must stay alive and unmoved for as
    // long as `out` is used.
    text[colon] = '\0';
    out.method = SPD_METHOD_INET_SOCKET;
    out.inet_socket_host = text.data() + kInet.size();
    out.inet_socket_port = static_cast<int>(port);
    return true;
  }
  return false;
}

// A daemon that takes connections but no longer answers would hold
// libspeechd's opening call for ever (it has no bound of its own; the speech
// worker breaks it off, see break_off_speech_dispatcher_opening). Before it
// opens, one command on a connection of our own shows that the daemon is not
// already hanging: HELP, whose reply begins at once. A daemon that
// closes the connection instead does not hang either (libspeechd's own
// attempt then fails at once, with its reason).
constexpr int kProbeAnswerMs = 500;  // a live daemon answers within milliseconds

class ProbeSocket {
 public:
  explicit ProbeSocket(int fd) : fd_(fd) {}
  ~ProbeSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  ProbeSocket(const ProbeSocket&) = delete;
  ProbeSocket& operator=(const ProbeSocket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Waits for `events` until a fixed moment, so an interrupted poll resumes with only the time that
// remains. It returns false on timeout or a poll error. True can also mean an error or hang-up on
// the socket, as revents is not examined; the caller learns which from its next socket call.
bool wait_for(int fd, short events, std::chrono::steady_clock::time_point until) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    // The cast drops fractions, so less than a whole millisecond counts as expired; a poll with a
    // zero or negative timeout is never made.
    if (left.count() <= 0) return false;
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, static_cast<int>(left.count()));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

// Throws std::runtime_error when the daemon at `address` does not answer.
void probe_speechd(const SPDConnectionAddress& address) {
  // One deadline covers connecting and answering together: if the connection takes 300 ms, 200 ms
  // are left for the reply.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kProbeAnswerMs);
  std::unique_ptr<ProbeSocket> sock;
  int rc = -1;
  if (address.method == SPD_METHOD_UNIX_SOCKET) {
    sockaddr_un sun{};
    sun.sun_family = AF_UNIX;
    const std::string path = address.unix_socket_name ? address.unix_socket_name : "";
    // The path needs room for its terminating null, which the memcpy below copies too. With
    // Linux's 108-byte sun_path, the longest accepted path has 107 bytes.
    if (path.empty() || path.size() >= sizeof sun.sun_path) throw std::runtime_error("speech-dispatcher socket path is unusable: " + path);
    std::memcpy(sun.sun_path, path.c_str(), path.size() + 1);
    // Non-blocking, so that connect and recv return at once and wait_for alone decides how long to
    // wait; close-on-exec, so that no program started meanwhile inherits the socket.
    sock = std::make_unique<ProbeSocket>(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (sock->fd() < 0) throw std::runtime_error(std::string("no socket for speech-dispatcher: ") + std::strerror(errno));
    rc = ::connect(sock->fd(), reinterpret_cast<const sockaddr*>(&sun), sizeof sun);
  } else {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(address.inet_socket_port);
    if (::getaddrinfo(address.inet_socket_host ? address.inet_socket_host : "127.0.0.1", port.c_str(), &hints, &found) != 0 || !found)
      throw std::runtime_error("speech-dispatcher's host is unknown");
    // Frees the address list on every way out of this branch, including the throw below, and not
    // before connect has read from it.
    std::unique_ptr<addrinfo, void (*)(addrinfo*)> owned(found, ::freeaddrinfo);
    sock = std::make_unique<ProbeSocket>(::socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (sock->fd() < 0) throw std::runtime_error(std::string("no socket for speech-dispatcher: ") + std::strerror(errno));
    rc = ::connect(sock->fd(), found->ai_addr, found->ai_addrlen);
  }
  // A connection still under way is finished when the socket becomes writable. That also happens
  // when it was refused, so SO_ERROR has to be read to tell success from failure.
  if (rc != 0 && errno == EINPROGRESS) {
    int error = 0;
    socklen_t len = sizeof error;
    rc = wait_for(sock->fd(), POLLOUT, until) && ::getsockopt(sock->fd(), SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0 ? 0 : -1;
  }
  if (rc != 0) throw std::runtime_error(std::string("speech-dispatcher is not running: ") + std::strerror(errno));
  constexpr std::string_view kHelp = "HELP\r\n";
  // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE. The six bytes must
  // go out in one send; a partial one counts as a failure.
  if (::send(sock->fd(), kHelp.data(), kHelp.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(kHelp.size()))
    throw std::runtime_error("speech-dispatcher took no command");
  for (;;) {
    if (!wait_for(sock->fd(), POLLIN, until))
      throw std::runtime_error("speech-dispatcher is not answering (no reply within " + std::to_string(kProbeAnswerMs) + " ms)");
    char buffer[256];
    const ssize_t n = ::recv(sock->fd(), buffer, sizeof buffer, 0);
    // EAGAIN after a readable poll, or an interrupted call, goes back to waiting under the same
    // deadline. The content of a reply is not checked, only that something came.
    if (n >= 0 || (errno != EAGAIN && errno != EINTR)) return;  // a reply, a close or a reset
  }
}

}  // namespace

// ---- transcript

TranscriptOutput::TranscriptOutput(std::filesystem::path path) : path_(std::move(path)) {
  // Opening in append mode creates a missing file and leaves existing lines alone. The stream
  // closes at the end of the constructor; this only shows early that the path can be written.
  std::ofstream file(path_, std::ios::app | std::ios::binary);
  if (!file)
    throw std::runtime_error("cannot append to the transcript " + path_.string() + ": " +
                             std::strerror(errno));
}

// Escaping the backslash itself keeps the encoding reversible: a line feed becomes backslash and
// n, while a backslash followed by n in the text becomes two backslashes and n. The closing line
// feed is the only raw one in the result.
std::string TranscriptOutput::encode(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  for (char c : text) {
    switch (c) {
      case '\\':
        line += "\\\\";
        break;
      case '\n':
        line += "\\n";
        break;
      case '\r':
        line += "\\r";
        break;
      default:
        line += c;
    }
  }
  line += '\n';
  return line;
}

void TranscriptOutput::speak(const std::string& text, bool interrupt) {
  (void)interrupt;  // a transcript keeps everything that was said
  // Encoded before the lock is taken, so the mutex covers only the file work and keeps lines of
  // concurrent calls from mixing.
  const std::string line = encode(text);
  std::lock_guard lock(mutex_);
  // Opened for each text so that a transcript moved or removed by a test
  // harness is simply started again.
  std::ofstream file(path_, std::ios::app | std::ios::binary);
  file.write(line.data(), static_cast<std::streamsize>(line.size()));
  // Flushed before the check, because a failed write may show in the stream's state only once the
  // buffer is written out.
  file.flush();
  if (!file) throw std::runtime_error("cannot append to the transcript " + path_.string());
}

// ---- openers

namespace {

// The daemon's address from the options (or libspeechd's default), owning
// the strings it points into.
class SpeechdAddress {
 public:
  // Takes either the given address or libspeechd's default, never both; get() tells them apart by
  // whether default_ is set. An explicit address leaves pointers into text_, so the object has to
  // stay where it was built.
  explicit SpeechdAddress(const OutputOptions& options) : text_(options.speechd_address) {
    if (!text_.empty()) {
      if (!parse_speechd_address(text_, explicit_)) {
        throw std::runtime_error(
            "speech-dispatcher address is not unix_socket:<path> or inet_socket:<host>:<port>: " +
            options.speechd_address);
      }
      return;
    }
    char* error = nullptr;
    default_.reset(spd_get_default_address(&error));
    // Copied before the free, as the message belongs to libspeechd's allocation.
    std::string why = error ? error : "unknown address";
    std::free(error);
    if (!default_) throw std::runtime_error("speech-dispatcher has no address: " + why);
  }
  const SPDConnectionAddress* get() const { return default_ ? default_.get() : &explicit_; }

 private:
  std::string text_;
  SPDConnectionAddress explicit_{};
  std::unique_ptr<SPDConnectionAddress, void (*)(SPDConnectionAddress*)> default_{nullptr, SPDConnectionAddress__free};
};

}  // namespace

// Works out the address anew from the same options, so it needs nothing from the thread that is
// opening. It throws like the opening does when the address cannot be parsed or found.
void break_off_speech_dispatcher_opening(const OutputOptions& options) {
  const SpeechdAddress resolved(options);
  const SPDConnectionAddress& address = *resolved.get();
  shut_down_sockets_to([&](const SocketPeer& peer) {
    if (address.method == SPD_METHOD_UNIX_SOCKET)
      return peer.family == AF_UNIX && address.unix_socket_name != nullptr &&
             peer.unix_path == address.unix_socket_name;
    return peer.family != AF_UNIX && peer.port == address.inet_socket_port;
  });
}

std::unique_ptr<OutputBackend> open_speech_dispatcher(const OutputOptions& options) {
  const SpeechdAddress resolved(options);
  const SPDConnectionAddress* address = resolved.get();
  // libspeechd leaks a little on every failed connection, and the manager
  // retries on every speak while no daemon runs: look for the socket first.
  if (address->method == SPD_METHOD_UNIX_SOCKET && !options.speechd_autospawn) {
    std::error_code ec;
    const char* socket = address->unix_socket_name ? address->unix_socket_name : "";
    // The error_code overload reports a path that cannot be examined as absent instead of throwing
    // a filesystem error.
    if (!std::filesystem::exists(socket, ec)) {
      throw std::runtime_error(std::string("speech-dispatcher is not running (no socket at ") + socket + ")");
    }
  }
  // A daemon that autospawn is still to start has no socket to probe.
  {
    std::error_code ec;
    // An inet address is always probed, since there is no file to look for first.
    if (address->method != SPD_METHOD_UNIX_SOCKET ||
        std::filesystem::exists(address->unix_socket_name ? address->unix_socket_name : "", ec))
      probe_speechd(*address);
  }
  char* error = nullptr;
  SPDConnection* connection =
      spd_open2("duskward", "main", nullptr, SPD_MODE_SINGLE, address, options.speechd_autospawn, &error);
  if (!connection) {
    std::string why = error ? error : "no answer";
    std::free(error);
    throw std::runtime_error("speech-dispatcher is not available: " + why);
  }
  std::free(error);
  return std::make_unique<SpeechDispatcherOutput>(connection);
}

// ---- the automatic chain

AutoOutput::AutoOutput(std::vector<std::unique_ptr<OutputBackend>> backends,
                       std::vector<std::unique_ptr<SpeechWorker>> outside)
    : backends_(std::move(backends)), outside_(std::move(outside)) {
  if (backends_.empty() && outside_.empty())
    throw std::invalid_argument("an output chain needs at least one output");
  for (auto& b : backends_) {
    if (b->has_speech()) {
      // Points at an object owned through backends_, which is not changed after construction. Only
      // the first speaking backend gets speech; a later one that also speaks is passed over.
      speech_ = b.get();
      break;
    }
  }
}

AutoOutput::AutoOutput(std::vector<std::unique_ptr<OutputBackend>> backends)
    : AutoOutput(std::move(backends), {}) {}

// Defined here because the header only declares SpeechWorker, and destroying the unique_ptrs needs
// the complete type.
AutoOutput::~AutoOutput() = default;

SpeechWorker* AutoOutput::outside_speech() const {
  for (const auto& worker : outside_) {
    if (worker->speaks()) return worker.get();
  }
  return nullptr;
}

std::unique_ptr<AutoOutput> AutoOutput::open(const OutputOptions& options) {
  std::vector<std::unique_ptr<OutputBackend>> backends;
  std::string failures;
  std::string transcript = options.transcript_path;
  if (transcript.empty()) {
    if (const char* env = std::getenv(kTranscriptEnv)) transcript = env;
  }
  if (!transcript.empty()) {
    try {
      backends.push_back(std::make_unique<TranscriptOutput>(transcript));
    } catch (const std::exception& e) {
      // A transcript that cannot be opened does not end the opening; its reason is kept for the
      // error thrown when nothing else is configured either.
      output_backends_log()->info("{}", e.what());
      failures = e.what();
    }
  }
  // A transcript takes the speech; speech-dispatcher is asked beside it only
  // when its address is given, so a headless run never starts a speech daemon.
  std::vector<OutsideOutput> outside;
  if (options.speech_dispatcher && (transcript.empty() || !options.speechd_address.empty())) {
    // The closures hold their own copy of the options, because a worker may call them long after
    // the caller's reference has ended.
    outside.push_back({"speech-dispatcher", true, [options] { return open_speech_dispatcher(options); },
                       [options] { break_off_speech_dispatcher_opening(options); }});
  }
  if (options.braille) {
    outside.push_back({"BrlAPI", false, [options] { return open_brlapi(options); },
                       [options] { break_off_brlapi_opening(options); }});
  }
  if (backends.empty() && outside.empty()) {
    throw std::runtime_error("no speech or braille output is available" +
                             (failures.empty() ? std::string(" (none configured)") : " (" + failures + ")"));
  }
  std::vector<std::unique_ptr<SpeechWorker>> workers;
  for (auto& output : outside) workers.push_back(std::make_unique<SpeechWorker>(std::move(output)));
  return std::make_unique<AutoOutput>(std::move(backends), std::move(workers));
}

void AutoOutput::output(const std::string& text, bool interrupt) {
  std::string failures;
  // Runs one output and collects its error, so that a refusal does not keep the text from the
  // others. Two failures end up as one message joined by "; ", thrown after the workers have had
  // the text as well.
  auto attempt = [&](auto&& f) {
    try {
      f();
    } catch (const std::exception& e) {
      failures += failures.empty() ? "" : "; ";
      failures += e.what();
    }
  };
  if (speech_) attempt([&] { speech_->speak(text, interrupt); });
  for (auto& b : backends_) {
    if (b->has_braille()) attempt([&] { b->braille(text); });
  }
  // The outside services never hold the caller up; a speaking one's worker
  // logs a text that it cannot take now.
  for (auto& worker : outside_) worker->say(text, interrupt);
  if (!failures.empty()) throw std::runtime_error(failures);
}

void AutoOutput::silence() {
  if (speech_) speech_->silence();
  for (auto& worker : outside_) worker->silence();
}

}  // namespace tessal::core::output
