#include "tessal_core/src/net/handshake.hpp"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#ifdef __linux__
#include <sys/random.h>
#endif

#include "tessal_core/src/net/frame.hpp"

namespace tessal_core::net {

void fill_random(std::span<std::uint8_t> out) {
#ifdef __linux__
  // The kernel's generator itself: one system call, where the library's
  // generator in front of it cost twice that and more (a lock, a check for a
  // forked process, its own state out of the cache) on every connect.
  std::size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t got = ::getrandom(out.data() + filled, out.size() - filled, 0);
    if (got > 0) {
      filled += static_cast<std::size_t>(got);
    } else if (got < 0 && errno != EINTR) {
      break;  // the library's generator below says whether any is to be had
    }
  }
  if (filled == out.size()) return;
#endif
  if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) {
    throw TransportError("The system's random generator failed");
  }
}

void ChallengeCookies::MacFree::operator()(evp_mac_ctx_st* mac) const { EVP_MAC_CTX_free(mac); }

ChallengeCookies::ChallengeCookies() {
  fill_random(secret_);
  EVP_MAC* hmac = EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr);
  if (hmac) mac_.reset(EVP_MAC_CTX_new(hmac));
  EVP_MAC_free(hmac);  // the context holds its own reference
  char digest[] = OSSL_DIGEST_NAME_SHA2_256;
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                               OSSL_PARAM_construct_end()};
  if (!mac_ || EVP_MAC_init(mac_.get(), secret_.data(), secret_.size(), params) != 1) {
    throw TransportError("Could not prepare the challenge cookies' keyed hash");
  }
}

ChallengeCookies::~ChallengeCookies() = default;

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
  std::size_t length = 0;
  // No key given: the one set at construction is used again.
  if (EVP_MAC_init(mac_.get(), nullptr, 0, nullptr) != 1 ||
      EVP_MAC_update(mac_.get(), input.data(), input.size()) != 1 ||
      EVP_MAC_final(mac_.get(), digest.data(), &length, digest.size()) != 1 || length < 4) {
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
