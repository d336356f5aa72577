// The AI's short-term memory: payloads under text keys, each valid until its
// own expiry time.
//
// Expiry is a deadline, so it is measured on the injected clock's monotonic
// reading: a change of the system's wall-clock time neither revives nor
// drops memories. Time steps are not summed; only the clock counts. An entry
// is expired when its expiry time is strictly earlier than now (an entry due
// exactly now is still valid). Expired entries are removed when `retrieve`
// meets them or by the next `update`.
//
// Not thread-safe: a memory belongs to one component and is used on the
// thread that updates it.
#pragma once

#include <cstddef>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "tessal/ai/values.hpp"
#include "tessal_core/src/support/clock.hpp"

namespace tessal::ai {

class AIMemory {
 public:
  static constexpr double kForever = std::numeric_limits<double>::infinity();

  // `capacity` is recorded for owners that want to read it; nothing bounds the
  // number of entries by it (the engine itself writes two fixed keys).
  explicit AIMemory(int capacity = 10, tessal_core::Clock& clock = tessal_core::system_clock());

  // Stores `data` under `key` until now + `duration` seconds, replacing any
  // earlier payload and expiry. A negative duration gives an entry that the
  // next check removes. NaN is a programming error (std::invalid_argument).
  void store(std::string key, MemoryData data, double duration = kForever);
  // The payload, or nullptr when there is none or it has expired (an expired
  // entry is forgotten on the way). Valid until the memory is next changed.
  const MemoryData* retrieve(std::string_view key);
  // Removes the entry; an unknown key is ignored.
  void forget(std::string_view key);
  // Removes every expired entry. `dt` is accepted and unused: expiry follows
  // the clock, not the sum of time steps.
  void update(double dt);
  void clear();

  int capacity() const { return capacity_; }
  std::size_t size() const { return entries_.size(); }
  bool contains(std::string_view key) const { return entries_.find(key) != entries_.end(); }
  // The expiry time (clock seconds) of the entry, or nullopt.
  std::optional<double> expiry(std::string_view key) const;

 private:
  struct Entry {
    MemoryData data;
    double expires_at;
  };
  int capacity_;
  tessal_core::Clock* clock_;
  // One map holds payload and expiry together, so they always share their keys.
  std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace tessal::ai
