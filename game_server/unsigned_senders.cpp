/*
 * Decides whether a message may be parsed by asking a budget for its host and then one for the
 * whole server, with a second such pair kept for sign-in steps.
 */
#include "game_server/unsigned_senders.hpp"

#include <array>

namespace game_server {

std::string_view UnsignedSenders::host_of(std::string_view peer) {
  const auto colon = peer.rfind(':');
  return colon == std::string_view::npos ? peer : peer.substr(0, colon);
}

bool UnsignedSenders::is_sign_in(std::string_view payload) {
  // The wire writer puts a message's action first, with these separators.
  static constexpr std::array<std::string_view, 2> kPrefixes{R"({"action": "account.login")",
                                                             R"({"action": "account.choose_profile_name")"};
  for (const auto prefix : kPrefixes) {
    if (payload.starts_with(prefix) && payload.size() > prefix.size() &&
        (payload[prefix.size()] == ',' || payload[prefix.size()] == '}'))
      return true;
  }
  return false;
}

bool UnsignedSenders::admit(std::string_view peer, double now, bool sign_in) {
  const std::string_view host = host_of(peer);
  // The host's budget is asked first, so a host over its limit never reaches the server-wide one
  // and cannot use up the share of others.
  if (per_host_.admit(host, now) && all_.admit("", now)) return true;
  if (sign_in && sign_ins_per_host_.admit(host, now) && sign_ins_.admit("", now)) return true;
  ++dropped_;
  return false;
}

}  // namespace game_server
