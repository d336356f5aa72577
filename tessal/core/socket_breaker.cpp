/*
 * Ends live connections without the help of the code that owns them, by walking the process's own
 * descriptors under /proc/self/fd. Each number found must be a stream socket with a peer of a
 * known address family; its peer's address is decoded and the caller's predicate decides whether
 * it is shut down.
 */
#include "tessal/core/socket_breaker.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace tessal::core::output {
namespace {

bool peer_of(int fd, SocketPeer& out) {
  int type = 0;
  socklen_t type_size = sizeof type;
  if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &type_size) != 0 || type != SOCK_STREAM) return false;
  sockaddr_storage peer{};
  socklen_t size = sizeof peer;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0) return false;
  out.family = peer.ss_family;
  if (peer.ss_family == AF_UNIX) {
    const auto* sun = reinterpret_cast<const sockaddr_un*>(&peer);
    // The size from the kernel bounds the path, which need not end in a NUL; an unnamed peer
    // leaves room 0 and so an empty path.
    const std::size_t room =
        size > offsetof(sockaddr_un, sun_path) ? size - offsetof(sockaddr_un, sun_path) : 0;
    out.unix_path.assign(sun->sun_path, strnlen(sun->sun_path, room));
    return true;
  }
  if (peer.ss_family == AF_INET) {
    out.port = ntohs(reinterpret_cast<const sockaddr_in*>(&peer)->sin_port);
    return true;
  }
  if (peer.ss_family == AF_INET6) {
    out.port = ntohs(reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_port);
    return true;
  }
  return false;
}

}  // namespace

void shut_down_sockets_to(const std::function<bool(const SocketPeer&)>& matches) {
  std::error_code ec;
  // If the directory cannot be opened the range is empty and nothing is shut down.
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    const std::string name = entry.path().filename().string();
    char* end = nullptr;
    const long fd = std::strtol(name.c_str(), &end, 10);
    if (*end != '\0' || fd < 0) continue;
    SocketPeer peer;
    if (peer_of(static_cast<int>(fd), peer) && matches(peer)) ::shutdown(static_cast<int>(fd), SHUT_RDWR);
  }
}

}  // namespace tessal::core::output
