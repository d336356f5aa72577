#include "tessal_core/src/net/handshake.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cmath>
#include <cstring>

#include "tessal_core/src/net/frame.hpp"

namespace tessal_core::net {

void fill_random(std::span<std::uint8_t> out) {
  if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) {
    throw TransportError("The system's random generator failed");
  }
}

ChallengeCookies::ChallengeCookies() { fill_random(secret_); }

std::uint32_t ChallengeCookies::compute(const asio::ip::udp::endpoint& from, std::uint32_t tag,
                                        std::int64_t period) const {
  // Address bytes (4 or 16), port, tag and period, each at a fixed place.
  std::array<std::uint8_t, 16 + 2 + 4 + 8> input{};
  if (from.address().is_v4()) {
    const auto bytes = from.address().to_v4().to_bytes();
    std::memcpy(input.data(), bytes.data(), bytes.size());
  } else {
    const auto bytes = from.address().to_v6().to_bytes();
    std::memcpy(input.data(), bytes.data(), bytes.size());
  }
  std::size_t at = 16;
  input[at++] = static_cast<std::uint8_t>(from.port() >> 8);
  input[at++] = static_cast<std::uint8_t>(from.port());
  for (int shift = 24; shift >= 0; shift -= 8) input[at++] = static_cast<std::uint8_t>(tag >> shift);
  const auto p = static_cast<std::uint64_t>(period);
  for (int shift = 56; shift >= 0; shift -= 8) input[at++] = static_cast<std::uint8_t>(p >> shift);
  std::array<std::uint8_t, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (!HMAC(EVP_sha256(), secret_.data(), static_cast<int>(secret_.size()), input.data(), input.size(),
            digest.data(), &length) ||
      length < 4) {
    throw TransportError("Could not compute a challenge cookie");
  }
  return (std::uint32_t{digest[0]} << 24) | (std::uint32_t{digest[1]} << 16) |
         (std::uint32_t{digest[2]} << 8) | std::uint32_t{digest[3]};
}

namespace {
std::int64_t cookie_period_of(double now) {
  const double period = std::floor(now / kCookiePeriod);
  // A clock reading that is not a number or beyond any real time falls in
  // one period; cookies made then are still checked like any other.
  if (!(period > -1e15 && period < 1e15)) return 0;
  return static_cast<std::int64_t>(period);
}
}  // namespace

std::uint32_t ChallengeCookies::make(const asio::ip::udp::endpoint& from, std::uint32_t tag,
                                     double now) const {
  return compute(from, tag, cookie_period_of(now));
}

bool ChallengeCookies::valid(const asio::ip::udp::endpoint& from, std::uint32_t tag, std::uint32_t cookie,
                             double now) const {
  const std::int64_t period = cookie_period_of(now);
  return cookie == compute(from, tag, period) || cookie == compute(from, tag, period - 1);
}

}  // namespace tessal_core::net
