// Every instruction-set form of the binaural filter and its output stage
// renders what the plain form renders: the unfused forms bit for bit, the
// fused ones within the tolerance the convolver's own tests allow against a
// direct convolution. A form this processor lacks is skipped.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tessal_core/src/audio/spatial/hrtf/binaural.hpp"
#include "tessal_core/src/audio/spatial/hrtf/convolver.hpp"
#include "tessal_core/src/audio/spatial/hrtf/simd.hpp"

namespace filter_forms_test {

using tessal_core::audio::Vec3;
using tessal_core::audio::hrtf::BinauralChannelState;
using tessal_core::audio::hrtf::BinauralConvolver;
using tessal_core::audio::hrtf::HrirResponse;
using tessal_core::audio::hrtf::HrtfSet;
using tessal_core::audio::hrtf::kHrirTaps;
namespace simd = tessal_core::audio::hrtf::simd;
using Form = simd::Form;

constexpr std::size_t B = BinauralConvolver::kBlock;
constexpr float kFusedTolerance = 1e-4f;
const char* const kSet = "/usr/share/libmysofa/default.sofa";

bool fused(Form f) { return f == Form::avx2_fma || f == Form::avx512; }

// Compares a form's samples with the plain form's: equal bits for an unfused
// form, within kFusedTolerance for a fused one. Names the first sample that is not.
::testing::AssertionResult renders_as_plain(Form form, const std::vector<float>& plain,
                                            const std::vector<float>& other) {
  for (std::size_t i = 0; i < plain.size(); ++i) {
    const bool same = fused(form)
                          ? std::fabs(plain[i] - other[i]) <= kFusedTolerance
                          : std::bit_cast<std::uint32_t>(plain[i]) == std::bit_cast<std::uint32_t>(other[i]);
    if (!same) {
      return ::testing::AssertionFailure()
             << "sample " << i << ": plain " << plain[i] << ", " << simd::form_name(form) << " " << other[i];
    }
  }
  return ::testing::AssertionSuccess();
}

HrirResponse random_response(std::mt19937& gen, float delay_left, float delay_right) {
  std::uniform_real_distribution<float> d(-0.5f, 0.5f);
  HrirResponse r;
  for (auto& v : r.left) v = d(gen);
  for (auto& v : r.right) v = d(gen);
  r.delay_left = delay_left;
  r.delay_right = delay_right;
  return r;
}

// `a` moved `share` of the way to `b`, with b's delays.
HrirResponse toward(const HrirResponse& a, const HrirResponse& b, float share) {
  HrirResponse r = b;
  for (std::size_t k = 0; k < kHrirTaps; ++k) {
    r.left[k] = a.left[k] + share * (b.left[k] - a.left[k]);
    r.right[k] = a.right[k] + share * (b.right[k] - a.right[k]);
  }
  return r;
}

class FilterForms : public ::testing::TestWithParam<Form> {
 protected:
  void SetUp() override {
    if (!simd::available(GetParam()))
      GTEST_SKIP() << "this processor has no " << simd::form_name(GetParam()) << " form";
  }
};

TEST_P(FilterForms, TheConvolverRendersWhatThePlainFormRenders) {
  // One block of each path: a steady filter, a small turn that also moves
  // both delays (stepped filter, crossfaded delays), the block after it (the
  // delayed signal still comes from the crossfade), a large jump (both
  // filters, outputs crossfaded), then steady again.
  std::mt19937 gen(17);
  const HrirResponse a = random_response(gen, 4, 30);
  const HrirResponse far = random_response(gen, 7, 12);
  const HrirResponse turned = toward(a, far, 0.02f);
  const HrirResponse jumped = random_response(gen, 7, 12);
  const std::vector<const HrirResponse*> blocks{&a, &a, &turned, &turned, &jumped, &jumped};
  std::uniform_real_distribution<float> d(-1, 1);
  std::vector<float> x(blocks.size() * B);
  for (auto& v : x) v = d(gen);

  BinauralConvolver plain(Form::plain), other(GetParam());
  std::vector<float> pl(B), pr(B), ol(B), orr(B);
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    plain.process(x.data() + b * B, *blocks[b], pl.data(), pr.data());
    other.process(x.data() + b * B, *blocks[b], ol.data(), orr.data());
    EXPECT_TRUE(renders_as_plain(GetParam(), pl, ol)) << "left, block " << b;
    EXPECT_TRUE(renders_as_plain(GetParam(), pr, orr)) << "right, block " << b;
  }
}

TEST_P(FilterForms, TheRendererWithItsOutputStageRendersWhatThePlainFormRenders) {
  // A voice through the HRTF set that turns and walks away (filter steps,
  // delay crossfades, the distance gain ramped), loud enough that the clamp
  // cuts, with one sample that is not a number (its echo becomes silence).
  std::string error;
  const auto set = HrtfSet::open(kSet, 48000, error);
  ASSERT_TRUE(set) << error;
  auto source = [](int block) {
    const double a = 0.3 + 0.05 * block, distance = 2.0 + 0.5 * block;
    return Vec3{static_cast<float>(distance * std::sin(a)), 0.2f, static_cast<float>(distance * std::cos(a))};
  };
  BinauralChannelState plain(set, source(0), 0.0f, 1.0f, Form::plain);
  BinauralChannelState other(set, source(0), 0.0f, 1.0f, GetParam());
  std::mt19937 gen(23);
  std::uniform_real_distribution<float> d(-3, 3);
  std::vector<float> in(B), po(2 * B), oo(2 * B);
  bool clamped = false;
  for (int block = 0; block < 8; ++block) {
    for (auto& v : in) v = d(gen);
    if (block == 3) in[100] = std::numeric_limits<float>::quiet_NaN();
    plain.set_source_position(source(block));
    other.set_source_position(source(block));
    plain.process(in.data(), 1, po.data(), 2, B);
    other.process(in.data(), 1, oo.data(), 2, B);
    EXPECT_TRUE(renders_as_plain(GetParam(), po, oo)) << "block " << block;
    for (float s : po) clamped = clamped || std::fabs(s) == tessal_core::audio::hrtf::kBinauralClamp;
  }
  EXPECT_TRUE(clamped) << "the input never reached the clamp";
}

INSTANTIATE_TEST_SUITE_P(EveryForm, FilterForms, ::testing::Values(Form::avx, Form::avx2_fma, Form::avx512),
                         [](const ::testing::TestParamInfo<Form>& p) {
                           return std::string(simd::form_name(p.param));
                         });

}  // namespace filter_forms_test
