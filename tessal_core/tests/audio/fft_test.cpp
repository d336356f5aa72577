/*
 * Checks the real FFT against a DFT summed in double precision straight from its definition, then
 * feeds the spectrum back through the inverse to recover the input.
 */
#include "tessal_core/src/audio/spatial/hrtf/fft.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>


using tessal_core::audio::hrtf::RealFft;

TEST(RealFft, MatchesADirectDftAndInvertsForEverySize) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<float> d(-1, 1);
  for (std::size_t n : {4u, 8u, 64u, 2048u}) {
    std::vector<float> x(n);
    for (auto& v : x) v = d(gen);
    RealFft fft(n);
    std::vector<float> re(fft.bins()), im(fft.bins());
    fft.forward(x.data(), re.data(), im.data());
    // Small sizes check every bin, larger ones a sample: the stride is 1 for n = 8 and 128 for n =
    // 2048.
    for (std::size_t k = 0; k < fft.bins(); k += std::max<std::size_t>(1, n / 16)) {
      double er = 0, ei = 0;
      for (std::size_t t = 0; t < n; ++t) {
        const double a = -2.0 * std::numbers::pi * static_cast<double>(k * t) / static_cast<double>(n);
        er += x[t] * std::cos(a);
        ei += x[t] * std::sin(a);
      }
      // The tolerance grows with the spectrum's typical magnitude, from 0.002 at n = 4 to about
      // 0.045 at 2048.
      EXPECT_NEAR(re[k], er, 1e-3 * std::sqrt(static_cast<double>(n))) << "n=" << n << " k=" << k;
      EXPECT_NEAR(im[k], ei, 1e-3 * std::sqrt(static_cast<double>(n))) << "n=" << n << " k=" << k;
    }
    std::vector<float> back(n);
    fft.inverse(re.data(), im.data(), back.data());
    // The inverse is unscaled, so a round trip returns n times the input.
    for (std::size_t t = 0; t < n; ++t) EXPECT_NEAR(back[t] / static_cast<float>(n), x[t], 1e-4) << n;
  }
}

TEST(RealFft, RejectsSizesThatAreNotPowersOfTwo) {
  EXPECT_THROW(RealFft(0), std::invalid_argument);
  // Two is refused although it is a power of two; 4 is the smallest size built above.
  EXPECT_THROW(RealFft(2), std::invalid_argument);
  EXPECT_THROW(RealFft(1000), std::invalid_argument);
}
