// The server's side of the handshake (frame.hpp): challenge cookies that
// need no memory, and the randomness sessions are named with.
//
// A cookie is a keyed hash of the sender's address and port, its session tag
// and the current cookie period, under a secret drawn when the task starts.
// Only someone who received the challenge at that address can send the
// cookie back; the server recomputes it from the answer instead of keeping
// anything per stranger, so a flood of first frames from forged or real
// addresses costs one hash and one 10-byte reply each, and no memory.
#pragma once

#include <array>
#include <asio/ip/udp.hpp>
#include <cstdint>
#include <memory>
#include <span>

struct evp_mac_ctx_st;  // OpenSSL's EVP_MAC_CTX

namespace tessal_core::net {

// A cookie is good during the period it was made in and the next one: an
// answer has 10 to 20 s to come back, far more than any round trip, and a
// cookie seen on the way is soon worth nothing.
inline constexpr double kCookiePeriod = 10.0;

// Not thread-safe: a server task uses its cookies inside its turns only.
class ChallengeCookies {
 public:
  // Draws a fresh secret.
  ChallengeCookies();
  ~ChallengeCookies();
  ChallengeCookies(const ChallengeCookies&) = delete;
  ChallengeCookies& operator=(const ChallengeCookies&) = delete;
  // The cookie for session `tag` at `from` at monotonic time `now`.
  std::uint32_t make(const asio::ip::udp::endpoint& from, std::uint32_t tag, double now) const;
  // Whether `cookie` was made for `tag` at `from` in this period or the last.
  bool valid(const asio::ip::udp::endpoint& from, std::uint32_t tag, std::uint32_t cookie, double now) const;

 private:
  std::uint32_t compute(const asio::ip::udp::endpoint& from, std::uint32_t tag, std::int64_t period) const;
  struct MacFree {
    void operator()(evp_mac_ctx_st* mac) const;
  };
  std::array<std::uint8_t, 32> secret_{};
  // The keyed hash with the secret set once; each cookie only starts it
  // again. A one-shot hash looked the algorithm up by name every time, a
  // few microseconds of each connect's challenge and answer.
  std::unique_ptr<evp_mac_ctx_st, MacFree> mac_;
};

// Fills `out` from the system's cryptographic generator. Session tags and
// the secret must be unpredictable to anyone off the path: a tag is what a
// challenge and a welcome are addressed to. Throws TransportError when the
// generator fails.
void fill_random(std::span<std::uint8_t> out);

}  // namespace tessal_core::net
