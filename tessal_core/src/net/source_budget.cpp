/*
 * Cuts an address down to a zero-padded key, hashes that with a random salt to pick a bucket, and
 * spends tokens there. Admitting and charging share one lookup, which first credits the time
 * passed, so even a check that takes nothing updates the bucket. Buckets do not record their key,
 * so a collision goes unnoticed.
 */
#include "tessal_core/src/net/source_budget.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "tessal_core/src/net/handshake.hpp"

namespace tessal_core::net {

namespace {

// splitmix64's finaliser: every input bit reaches every output bit.
std::uint64_t mix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

SourceKey key_of(const asio::ip::address& address, std::size_t v4_bytes, std::size_t v6_bytes) {
  SourceKey key;
  // An IPv4 address written as IPv6 (::ffff:a.b.c.d) is the IPv4 sender.
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return key_of(asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()), v4_bytes, v6_bytes);
  }
  if (address.is_v4()) {
    const auto bytes = address.to_v4().to_bytes();
    std::memcpy(key.bytes.data(), bytes.data(), v4_bytes);
  } else {
    const auto bytes = address.to_v6().to_bytes();
    std::memcpy(key.bytes.data(), bytes.data(), v6_bytes);
    key.v6 = true;
  }
  return key;
}

}  // namespace

SourceKey host_key(const asio::ip::address& address) { return key_of(address, 4, 16); }

SourceKey network_key(const asio::ip::address& address) { return key_of(address, 3, 8); }

SourceBudget::SourceBudget(double per_second, double burst, std::size_t buckets)
    : per_second_(per_second), burst_(burst), buckets_(buckets) {
  if (buckets == 0 || (buckets & (buckets - 1)) != 0) throw std::invalid_argument("bucket count must be a power of two");
  std::array<std::uint8_t, sizeof salt_> random{};
  fill_random(random);
  std::memcpy(salt_, random.data(), sizeof salt_);
}

SourceBudget::Bucket& SourceBudget::bucket(const SourceKey& key, double now) {
  std::uint64_t halves[2];
  std::memcpy(halves, key.bytes.data(), sizeof halves);
  const std::uint64_t h =
      mix(mix(halves[0] ^ salt_[0]) ^ halves[1] ^ salt_[1] ^ (key.v6 ? 0x5151515151515151ull : 0));
  // The mask works as a modulo only because the constructor insists on a power of two.
  Bucket& b = buckets_[h & (buckets_.size() - 1)];
  if (now > b.last) {
    // A new bucket's last is hugely negative, so its first use fills it to the burst.
    b.tokens = std::min(burst_, b.tokens + (now - b.last) * per_second_);
    b.last = now;
  } else if (now < b.last - 1.0) {
    // Smaller steps back keep the later time, so no interval is credited twice.
    b.last = now;  // a clock that went back: start the bucket's time again
  }
  return b;
}

bool SourceBudget::admit(const SourceKey& key, double now, bool take) {
  Bucket& b = bucket(key, now);
  if (b.tokens < 1.0) return false;
  if (take) b.tokens -= 1.0;
  return true;
}

void SourceBudget::charge(const SourceKey& key, double now) {
  Bucket& b = bucket(key, now);
  // Stops at zero: 0.4 tokens become 0, never a debt.
  b.tokens = std::max(0.0, b.tokens - 1.0);
}

}  // namespace tessal_core::net
