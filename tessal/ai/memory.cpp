/*
 * Keeps each payload with an absolute deadline on the injected clock; store sets the deadline,
 * while retrieve and update drop entries that have passed it.
 */
#include "tessal/ai/memory.hpp"

#include <cmath>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tessal::ai {

AIMemory::AIMemory(int capacity, tessal_core::Clock& clock) : capacity_(capacity), clock_(&clock) {}

void AIMemory::store(std::string key, MemoryData data, double duration) {
  // NaN compares false with every time, so such an entry would never expire.
  if (std::isnan(duration)) throw std::invalid_argument("memory duration must not be NaN");
  // An infinite duration gives an infinite deadline, which no clock reading passes.
  const double expires_at = clock_->monotonic() + duration;
  entries_.insert_or_assign(std::move(key), Entry{std::move(data), expires_at});
}

const MemoryData* AIMemory::retrieve(std::string_view key) {
  auto it = entries_.find(key);
  if (it == entries_.end()) return nullptr;
  if (it->second.expires_at < clock_->monotonic()) {
    entries_.erase(it);
    return nullptr;
  }
  return &it->second.data;
}

void AIMemory::forget(std::string_view key) {
  auto it = entries_.find(key);
  if (it != entries_.end()) entries_.erase(it);
}

void AIMemory::update(double /*dt*/) {
  const double now = clock_->monotonic();
  std::erase_if(entries_, [now](const auto& item) { return item.second.expires_at < now; });
}

void AIMemory::clear() { entries_.clear(); }

// Reports the deadline without checking it, so an expired entry still answers until retrieve or
// update removes it.
std::optional<double> AIMemory::expiry(std::string_view key) const {
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second.expires_at;
}

}  // namespace tessal::ai
