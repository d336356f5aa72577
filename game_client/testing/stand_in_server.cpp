// A stand-in for the `server` program while it is not in the tree: the same
// offline command line ("--offline", "--port N", "--zombie-mode M",
// "--performance-debug"), a UDP socket bound to 127.0.0.1 on that port, a
// line on standard output, and an orderly end on SIGTERM or SIGINT. It lets
// the client's local-server handling be tested against a real child process.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

volatile std::sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

// Polling period of the socket: how late a termination signal is noticed.
constexpr int kPollMilliseconds = 50;

}  // namespace

int main(int argc, char** argv) {
  long port = 4200;
  std::string mode = "normal";
  bool offline = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--offline") {
      offline = true;
    } else if (arg == "--port") {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "--port requires a value\n");
        return 2;
      }
      char* end = nullptr;
      port = std::strtol(argv[++i], &end, 10);
      if (end == nullptr || *end != '\0') {
        std::fprintf(stderr, "--port must be an integer\n");
        return 2;
      }
      if (port < 1024 || port > 65535) {
        std::fprintf(stderr, "--port must be between 1024 and 65535\n");
        return 2;
      }
    } else if (arg == "--zombie-mode" && i + 1 < argc) {
      mode = argv[++i];
    }
  }
  std::signal(SIGTERM, on_signal);
  std::signal(SIGINT, on_signal);
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    std::perror("bind");
    return 1;
  }
  std::printf("stand-in server%s listening on 127.0.0.1:%ld (zombie mode %s)\n", offline ? " (offline)" : "", port,
              mode.c_str());
  std::fflush(stdout);
  char buffer[2048];
  while (g_stop == 0) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kPollMilliseconds) > 0) (void)::recv(fd, buffer, sizeof(buffer), 0);
  }
  std::printf("stand-in server stopped\n");
  ::close(fd);
  return 0;
}
