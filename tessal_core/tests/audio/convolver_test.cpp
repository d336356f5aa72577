// The binaural convolver against a direct convolution: each ear's onset delay
// and filter, across blocks, and a change of response that steps smoothly.
#include "tessal_core/src/audio/spatial/hrtf/convolver.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using tessal_core::audio::hrtf::BinauralConvolver;
using tessal_core::audio::hrtf::HrirResponse;
using tessal_core::audio::hrtf::kHrirTaps;

namespace {

HrirResponse random_response(std::mt19937& gen, float dl, float dr) {
  std::uniform_real_distribution<float> d(-0.5f, 0.5f);
  HrirResponse r;
  for (auto& v : r.left) v = d(gen);
  for (auto& v : r.right) v = d(gen);
  r.delay_left = dl;
  r.delay_right = dr;
  return r;
}

double direct(const std::vector<float>& x, const std::array<float, kHrirTaps>& h, int delay, std::size_t n) {
  double y = 0;
  for (std::size_t k = 0; k < kHrirTaps; ++k) {
    const long i = static_cast<long>(n) - delay - static_cast<long>(k);
    if (i >= 0) y += h[k] * x[static_cast<std::size_t>(i)];
  }
  return y;
}

}  // namespace

TEST(BinauralConvolver, EqualsDirectConvolutionWithEachEarsDelayAcrossBlocks) {
  constexpr std::size_t B = BinauralConvolver::kBlock;
  std::mt19937 gen(3);
  std::uniform_real_distribution<float> d(-1, 1);
  const HrirResponse r = random_response(gen, 4.4f, 29.0f);  // delays round to 4 and 29
  std::vector<float> x(3 * B);
  for (auto& v : x) v = d(gen);
  BinauralConvolver conv;
  std::vector<float> l(B), rr(B);
  for (std::size_t b = 0; b < 3; ++b) {
    conv.process(x.data() + b * B, r, l.data(), rr.data());
    for (std::size_t i = 0; i < B; i += 7) {
      ASSERT_NEAR(l[i], direct(x, r.left, 4, b * B + i), 1e-4) << b << " " << i;
      ASSERT_NEAR(rr[i], direct(x, r.right, 29, b * B + i), 1e-4) << b << " " << i;
    }
  }
}

TEST(BinauralConvolver, AChangedResponseIsReachedByTheEndOfTheBlockWithoutAJump) {
  constexpr std::size_t B = BinauralConvolver::kBlock;
  // A large jump (outputs crossfaded) and a small turn (coefficients stepped).
  for (const float share : {1.0f, 0.02f}) {
    std::mt19937 gen(5);
    const HrirResponse a = random_response(gen, 3, 10);
    HrirResponse b = random_response(gen, 3, 10);
    for (std::size_t k = 0; k < kHrirTaps; ++k) {
      b.left[k] = a.left[k] + share * (b.left[k] - a.left[k]);
      b.right[k] = a.right[k] + share * (b.right[k] - a.right[k]);
    }
    std::vector<float> x(3 * B, 0.25f);  // DC: the output is the filter's sum, easy to follow
    BinauralConvolver conv;
    std::vector<float> l(B), r(B), all;
    conv.process(x.data(), a, l.data(), r.data());
    conv.process(x.data() + B, b, l.data(), r.data());
    all.insert(all.end(), l.begin(), l.end());
    conv.process(x.data() + 2 * B, b, l.data(), r.data());
    double sum_a = 0, sum_b = 0;
    for (std::size_t k = 0; k < kHrirTaps; ++k) sum_a += a.left[k], sum_b += b.left[k];
    const double change = std::fabs(0.25 * (sum_b - sum_a));
    EXPECT_NEAR(all.front(), 0.25 * sum_a, change / 16 + 1e-5) << share;
    EXPECT_NEAR(l.back(), 0.25 * sum_b, 1e-4) << share;
    // No single step larger than a thirty-second of the whole change.
    float worst = 0;
    for (std::size_t i = 1; i < all.size(); ++i) worst = std::max(worst, std::fabs(all[i] - all[i - 1]));
    EXPECT_LE(worst, change / 32 * 1.01 + 1e-5) << share;
  }
}

TEST(BinauralConvolver, ATurnStepsTheFilterAndCrossfadesEachEarsDelayAsDefined) {
  // A small turn (the filter steps) that also moves both onset delays (each
  // ear's delayed signal crossfades): every sample of the turning block equals
  // the definition, span s of 32 outputs filtering with a + (s + 1) / 32 (b - a)
  // over the delayed signal x[n - d_old] + (n + 1) / B (x[n - d_new] - x[n - d_old]).
  // The block after it filters with b over the new delay, its first outputs
  // still reading the end of the crossfade.
  constexpr std::size_t B = BinauralConvolver::kBlock;
  constexpr std::size_t kSteps = BinauralConvolver::kCoefficientSteps;
  std::mt19937 gen(11);
  const HrirResponse a = random_response(gen, 3, 10);
  HrirResponse b = random_response(gen, 5, 9);
  for (std::size_t k = 0; k < kHrirTaps; ++k) {
    b.left[k] = a.left[k] + 0.02f * (b.left[k] - a.left[k]);
    b.right[k] = a.right[k] + 0.02f * (b.right[k] - a.right[k]);
  }
  std::uniform_real_distribution<float> d(-1, 1);
  std::vector<float> x(3 * B);
  for (auto& v : x) v = d(gen);
  BinauralConvolver conv;
  std::vector<float> l(B), r(B), l_after(B), r_after(B);
  conv.process(x.data(), a, l.data(), r.data());
  conv.process(x.data() + B, b, l.data(), r.data());
  conv.process(x.data() + 2 * B, b, l_after.data(), r_after.data());

  struct Ear {
    const std::array<float, kHrirTaps>& from;
    const std::array<float, kHrirTaps>& to;
    int old_delay, new_delay;
    const std::vector<float>& out;
    const std::vector<float>& after;
  };
  for (const Ear& ear : {Ear{a.left, b.left, 3, 5, l, l_after}, Ear{a.right, b.right, 10, 9, r, r_after}}) {
    // The delayed signal at global sample m: the old delay in the first
    // block, the crossfade in the second, the new delay in the third.
    auto delayed = [&](long m) -> double {
      auto at = [&](long i) { return i >= 0 ? double{x[static_cast<std::size_t>(i)]} : 0.0; };
      if (m < static_cast<long>(B)) return at(m - ear.old_delay);
      if (m >= static_cast<long>(2 * B)) return at(m - ear.new_delay);
      const double t = static_cast<double>(m - static_cast<long>(B) + 1) / B;
      return at(m - ear.old_delay) + t * (at(m - ear.new_delay) - at(m - ear.old_delay));
    };
    double worst = 0, worst_after = 0;
    for (std::size_t n = 0; n < B; ++n) {
      const double t = static_cast<double>(n / (B / kSteps) + 1) / kSteps;
      double y = 0, y_after = 0;
      for (std::size_t k = 0; k < kHrirTaps; ++k) {
        const double h = ear.from[k] + t * (double{ear.to[k]} - ear.from[k]);
        y += h * delayed(static_cast<long>(B + n) - static_cast<long>(k));
        y_after += ear.to[k] * delayed(static_cast<long>(2 * B + n) - static_cast<long>(k));
      }
      worst = std::max(worst, std::fabs(y - ear.out[n]));
      worst_after = std::max(worst_after, std::fabs(y_after - ear.after[n]));
    }
    EXPECT_LT(worst, 1e-4) << ear.old_delay;
    EXPECT_LT(worst_after, 1e-4) << "the block after the turn, " << ear.old_delay;
  }
}
