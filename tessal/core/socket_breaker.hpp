// Breaking off a library's call that waits on a socket the library opened and
// keeps to itself (libspeechd's and libbrlapi's openings have no time bound
// and hand out no descriptor until they return): every stream socket of this
// process whose peer is the service's address is shut down, so the waiting
// read ends with an error. The descriptors are never closed: they stay the
// library's to close.
#pragma once

#include <functional>
#include <string>

namespace tessal::core::output {

// The far end of a connected stream socket.
struct SocketPeer {
  int family = 0;         // AF_UNIX, AF_INET or AF_INET6
  std::string unix_path;  // AF_UNIX: the path the peer is bound to
  int port = 0;           // AF_INET, AF_INET6
};

// Shuts down every connected stream socket of the process whose peer
// `matches`.
void shut_down_sockets_to(const std::function<bool(const SocketPeer&)>& matches);

}  // namespace tessal::core::output
