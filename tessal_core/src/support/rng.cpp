/*
 * Derives ranged floats, integers, indices and yes/no draws from the virtual random(), and
 * supplies a seeded and a scripted source for it. Each successful helper call uses exactly one
 * draw, so adding or removing a draw shifts everything a seed or script yields afterwards.
 */
#include "tessal_core/src/support/rng.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace tessal_core {
namespace {
// This is 1 - 2^-53, the largest double below 1.
constexpr double kBelowOne = 1.0 - std::numeric_limits<double>::epsilon() / 2.0;

double clamp_unit(double v) {
  if (!(v >= 0.0)) return 0.0;  // also NaN
  return v < 1.0 ? v : kBelowOne;
}
}  // namespace

double Rng::uniform(double a, double b) { return a + (b - a) * random(); }

std::int64_t Rng::randint(std::int64_t a, std::int64_t b) {
  if (a > b) throw std::invalid_argument("empty range for randint");
  // The span is computed unsigned so that the full int64 range cannot overflow.
  const auto span = static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
  // Adding 1 makes b reachable: for [1, 6] the span is 5, and a draw of 0.5 scales to 3.0 and
  // returns 4.
  const long double scaled = static_cast<long double>(random()) * (static_cast<long double>(span) + 1.0L);
  auto offset = static_cast<std::uint64_t>(scaled);
  if (offset > span) offset = span;
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + offset);
}

std::size_t Rng::index(std::size_t n) {
  if (n == 0) throw std::invalid_argument("cannot choose from an empty sequence");
  auto i = static_cast<std::size_t>(random() * static_cast<double>(n));
  // For huge n the product can round up to n itself.
  return i < n ? i : n - 1;
}

bool Rng::chance(double p) { return random() < p; }

SeededRng::SeededRng(std::uint64_t seed) : engine_(seed) {}

double SeededRng::random() {
  std::lock_guard lock(mutex_);
  return static_cast<double>(engine_() >> 11) * 0x1.0p-53;
}

Rng& default_rng() {
  static SeededRng rng{std::random_device{}()};
  return rng;
}

ScriptedRng::ScriptedRng(std::vector<double> values) : values_(values.begin(), values.end()) {}

void ScriptedRng::push(double value) {
  std::lock_guard lock(mutex_);
  values_.push_back(value);
}

double ScriptedRng::random() {
  std::lock_guard lock(mutex_);
  if (!values_.empty()) {
    // Clamped when drawn, so last_ is already in range when it repeats.
    last_ = clamp_unit(values_.front());
    values_.pop_front();
  }
  return last_;
}

}  // namespace tessal_core
