#include "tessal_core/src/audio/spatial/hrtf/fft.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "tessal_core/src/audio/spatial/hrtf/convolver.hpp"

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
    for (std::size_t k = 0; k < fft.bins(); k += std::max<std::size_t>(1, n / 16)) {
      double er = 0, ei = 0;
      for (std::size_t t = 0; t < n; ++t) {
        const double a = -2.0 * std::numbers::pi * static_cast<double>(k * t) / static_cast<double>(n);
        er += x[t] * std::cos(a);
        ei += x[t] * std::sin(a);
      }
      EXPECT_NEAR(re[k], er, 1e-3 * std::sqrt(static_cast<double>(n))) << "n=" << n << " k=" << k;
      EXPECT_NEAR(im[k], ei, 1e-3 * std::sqrt(static_cast<double>(n))) << "n=" << n << " k=" << k;
    }
    std::vector<float> back(n);
    fft.inverse(re.data(), im.data(), back.data());
    for (std::size_t t = 0; t < n; ++t) EXPECT_NEAR(back[t] / static_cast<float>(n), x[t], 1e-4) << n;
  }
}

TEST(RealFft, RejectsSizesThatAreNotPowersOfTwo) {
  EXPECT_THROW(RealFft(0), std::invalid_argument);
  EXPECT_THROW(RealFft(2), std::invalid_argument);
  EXPECT_THROW(RealFft(1000), std::invalid_argument);
}

TEST(BinauralConvolver, EqualsDirectConvolutionAcrossBlocksAndPartitions) {
  // A filter three partitions long (block 8) checks the frequency delay line.
  constexpr std::size_t kBlock = 8;
  constexpr std::size_t kTaps = 20;
  std::mt19937 gen(3);
  std::uniform_real_distribution<float> d(-1, 1);
  std::vector<float> hl(kTaps), hr(kTaps);
  for (auto& v : hl) v = d(gen);
  for (auto& v : hr) v = d(gen);
  auto filter = std::make_shared<tessal_core::audio::hrtf::HrtfFilter>();
  filter->key = 1;
  filter->partitions = 3;
  RealFft fft(2 * kBlock);
  const std::size_t bins = kBlock + 1;
  for (auto* v : {&filter->left_re, &filter->left_im, &filter->right_re, &filter->right_im})
    v->assign(3 * bins, 0.0f);
  for (int ear = 0; ear < 2; ++ear) {
    const auto& h = ear == 0 ? hl : hr;
    for (std::size_t q = 0; q < 3; ++q) {
      std::vector<float> pad(2 * kBlock, 0.0f), re(bins), im(bins);
      for (std::size_t i = 0; i < kBlock && q * kBlock + i < kTaps; ++i)
        pad[i] = h[q * kBlock + i] / (2 * kBlock);
      fft.forward(pad.data(), re.data(), im.data());
      std::copy(re.begin(), re.end(), (ear == 0 ? filter->left_re : filter->right_re).begin() + q * bins);
      std::copy(im.begin(), im.end(), (ear == 0 ? filter->left_im : filter->right_im).begin() + q * bins);
    }
  }
  tessal_core::audio::hrtf::BinauralConvolver conv(kBlock, 3);
  std::vector<float> x(kBlock * 6);
  for (auto& v : x) v = d(gen);
  std::vector<float> yl, yr;
  for (std::size_t b = 0; b < 6; ++b) {
    std::vector<float> l(kBlock), r(kBlock);
    conv.process(x.data() + b * kBlock, filter, l.data(), r.data());
    yl.insert(yl.end(), l.begin(), l.end());
    yr.insert(yr.end(), r.begin(), r.end());
  }
  for (std::size_t n = 0; n < x.size(); ++n) {
    double el = 0, er = 0;
    for (std::size_t k = 0; k < kTaps && k <= n; ++k) {
      el += hl[k] * x[n - k];
      er += hr[k] * x[n - k];
    }
    EXPECT_NEAR(yl[n], el, 1e-4) << n;
    EXPECT_NEAR(yr[n], er, 1e-4) << n;
  }
}
