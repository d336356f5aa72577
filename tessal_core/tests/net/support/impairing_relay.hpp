// A UDP relay on loopback that loses, delays (reorders) and duplicates
// datagrams, and can black out completely: the network the transport is
// built for, made reproducible by a seed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace tessal_core::net::testing {

struct Impairment {
  double loss = 0.0;       // probability a datagram is dropped
  double reorder = 0.0;    // probability it is held back and overtaken
  double duplicate = 0.0;  // probability a second copy is sent
};

class ImpairingRelay {
 public:
  // Relays between one client (whoever sends to port()) and 127.0.0.1:server_port.
  ImpairingRelay(std::uint16_t server_port, Impairment impairment, std::uint64_t seed);
  ~ImpairingRelay();

  std::uint16_t port() const;
  // While on, every datagram in both directions is dropped.
  void set_blackout(bool on);
  // One direction at a time: datagrams towards the server, towards the client.
  void set_blackout(bool to_server, bool to_client);
  std::uint64_t forwarded() const;
  // Sends `datagram` to the server from the relay's own socket, which is
  // the client's address and port as the server sees them: a forgery no
  // server can tell from the client's own datagrams by their source.
  void inject_to_server(const std::vector<std::uint8_t>& datagram);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tessal_core::net::testing
