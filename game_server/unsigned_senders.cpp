#include "game_server/unsigned_senders.hpp"

namespace game_server {

std::string_view UnsignedSenders::host_of(std::string_view peer) {
  const auto colon = peer.rfind(':');
  return colon == std::string_view::npos ? peer : peer.substr(0, colon);
}

bool UnsignedSenders::admit(std::string_view peer, double now) {
  return per_host_.admit(host_of(peer), now) && all_.admit("", now);
}

}  // namespace game_server
