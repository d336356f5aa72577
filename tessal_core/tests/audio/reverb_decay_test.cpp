// The reverb's decay as a listener measures it: T30 of the impulse response
// (Schroeder backward integration, -5 dB to -35 dB, doubled) in the octave
// band around 500 Hz, rendered through the mixer's offline output.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "tessal_core/src/audio/mixer.hpp"
#include "tessal_core/src/audio/outputs.hpp"
#include "tessal_core/tests/audio/support/fixtures.hpp"

using namespace tessal_core::audio;

namespace {

std::shared_ptr<const SoundData> impulse() {
  auto s = std::make_shared<SoundData>();
  s->channels = 1;
  s->sample_rate = kSampleRate;
  s->pcm = {1.0f};
  return s;
}

// Octave band-pass (RBJ, 0 dB peak) of the left channel, in double.
std::vector<double> band(const std::vector<float>& stereo, double centre_hz) {
  const double w0 = 2 * std::numbers::pi * centre_hz / kSampleRate;
  const double alpha = std::sin(w0) * std::sinh(std::log(2.0) / 2 * 1.0 * w0 / std::sin(w0));
  const double a0 = 1 + alpha;
  const double b0 = alpha / a0, b2 = -alpha / a0, a1 = -2 * std::cos(w0) / a0, a2 = (1 - alpha) / a0;
  std::vector<double> y(stereo.size() / 2);
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  for (std::size_t i = 0; i < y.size(); ++i) {
    const double x = stereo[2 * i];
    y[i] = b0 * x + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1, x1 = x, y2 = y1, y1 = y[i];
  }
  return y;
}

// T30 in ms of a band-filtered impulse response.
double t30_ms(const std::vector<double>& h) {
  std::vector<double> e(h.size() + 1, 0.0);
  for (std::size_t i = h.size(); i-- > 0;) e[i] = e[i + 1] + h[i] * h[i];
  auto when = [&](double db) {
    for (std::size_t i = 0; i < h.size(); ++i)
      if (10 * std::log10(e[i] / e[0]) <= db) return static_cast<double>(i);
    return static_cast<double>(h.size());
  };
  return 2.0 * (when(-35) - when(-5)) * 1000.0 / kSampleRate;
}

std::vector<float> impulse_response(const ReverbProperties& p, double seconds) {
  Mixer mixer;
  OfflineOutput out(mixer);
  EXPECT_TRUE(mixer.set_reverb_properties(p));
  auto v = mixer.play({impulse(), false, Positioning::flat, nullptr, false});
  v->set_reverb_send(1.0f);
  auto s = out.render(static_cast<std::size_t>(seconds * kSampleRate));
  s[0] = s[1] = 0.0f;  // the dry impulse itself
  return s;
}

}  // namespace

TEST(ReverbDecay, T30MatchesTheAskedDecayForThePresetsAndShortCustomTimes) {
  struct Case {
    const char* name;
    ReverbProperties p;
  };
  const Case cases[] = {
      {"GENERIC", {1500, 7, 11, 5000, 83, 100, 100, 250, 0, 14500, 96, -8.0f}},
      {"ROOM", {400, 2, 3, 5000, 83, 100, 100, 250, 0, 6050, 88, -9.4f}},
      {"HANGAR", {10000, 20, 30, 5000, 23, 100, 100, 250, 0, 3400, 72, -7.4f}},
      {"STONECORRIDOR", {270, 13, 20, 5000, 79, 100, 100, 250, 0, 9000, 86, -6.0f}},
      {"ALLEY", {1500, 7, 11, 5000, 86, 100, 100, 250, 0, 8300, 80, -9.8f}},
      // The OFF preset's decay, heard (its wet level is the floor).
      {"OFF heard", {1000, 7, 11, 5000, 100, 100, 100, 250, 0, 20000, 96, 0}},
      {"custom 100", {100, 0, 0, 5000, 100, 100, 100, 250, 0, 20000, 100, 0}},
      {"custom 150 sparse", {150, 5, 5, 5000, 50, 30, 0, 250, 0, 20000, 100, 0}},
      {"custom 200", {200, 0, 0, 5000, 83, 100, 100, 250, 0, 20000, 100, 0}},
  };
  for (const Case& c : cases) {
    const double asked = c.p[0];
    const auto ir = impulse_response(c.p, 2.0 * asked / 1000.0 + 0.5);
    const double t30 = t30_ms(band(ir, 500));
    EXPECT_NEAR(t30 / asked, 1.0, 0.10) << c.name << ": asked " << asked << " ms, measured " << t30 << " ms";
  }
}

TEST(ReverbDecay, TheHighFrequencyRatioShortensTheTrebleTail) {
  const ReverbProperties p{1500, 0, 0, 5000, 40, 100, 100, 250, 0, 20000, 100, 0};
  const auto ir = impulse_response(p, 3.5);
  const double mid = t30_ms(band(ir, 500)), treble = t30_ms(band(ir, 5000));
  EXPECT_NEAR(mid / 1500, 1.0, 0.10) << mid;
  // 40 % of the decay at the HF reference; the octave around 5 kHz also holds
  // slower-decaying lower treble, so its T30 falls between that and the mid's.
  EXPECT_LT(treble / mid, 0.75) << treble << " " << mid;
}
