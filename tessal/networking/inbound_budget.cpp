/*
 * Keeps a token bucket per peer: admit() refills it for the time passed, then takes one token or
 * refuses, and sweeps out idle peers now and then.
 */
#include "tessal/networking/inbound_budget.hpp"

#include <algorithm>

namespace tessal::networking {

bool InboundBudget::admit(std::string_view peer, double now) {
  if (now - last_sweep_ >= kPeerBudgetIdleForget || now < last_sweep_) forget_idle(now);
  auto it = buckets_.find(peer);
  if (it == buckets_.end()) it = buckets_.emplace(std::string(peer), Bucket{burst_, now}).first;
  Bucket& bucket = it->second;
  if (now > bucket.last) {
    // At 500 a second, 0.1 seconds returns 50 tokens, but the total stops at burst_.
    bucket.tokens = std::min(burst_, bucket.tokens + (now - bucket.last) * per_second_);
    bucket.last = now;
  }
  if (bucket.tokens < 1.0) return false;
  bucket.tokens -= 1.0;
  return true;
}

void InboundBudget::forget_idle(double now) {
  last_sweep_ = now;
  for (auto it = buckets_.begin(); it != buckets_.end();) {
    if (now - it->second.last >= kPeerBudgetIdleForget) {
      it = buckets_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace tessal::networking
