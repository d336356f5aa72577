// Injectable randomness.
//
// Every random choice goes through an Rng so that tests can fix it: a
// SeededRng replays the same sequence for the same seed, a ScriptedRng returns
// exactly the values a test lists. All draws derive from random(), a double in
// [0, 1), so a script of those values controls every helper.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <random>
#include <vector>

namespace tessal_core {

class Rng {
 public:
  virtual ~Rng() = default;
  // Uniform in [0, 1).
  virtual double random() = 0;

  // Uniform in [a, b] (a + (b - a) * random()).
  double uniform(double a, double b);
  // Integer uniform in [a, b], both included; a > b is a programming error.
  std::int64_t randint(std::int64_t a, std::int64_t b);
  // Index uniform in [0, n); n must be > 0.
  std::size_t index(std::size_t n);
  // True with probability p.
  bool chance(double p);
};

// Mersenne twister; thread-safe.
class SeededRng final : public Rng {
 public:
  explicit SeededRng(std::uint64_t seed);
  double random() override;

 private:
  std::mutex mutex_;
  std::mt19937_64 engine_;
};

// A generator seeded from the operating system, shared by the process.
Rng& default_rng();

// Returns the listed values in order, then repeats the last one (or 0.0 when
// the script is empty). Values outside [0, 1) are clamped into it.
class ScriptedRng final : public Rng {
 public:
  explicit ScriptedRng(std::vector<double> values = {});
  void push(double value);
  double random() override;

 private:
  std::mutex mutex_;
  std::deque<double> values_;
  double last_ = 0.0;
};

}  // namespace tessal_core
