#include "tessal_core/src/audio/mixer.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#define TESSAL_HAVE_MXCSR 1
#endif

namespace tessal_core::audio {
namespace {

// The send bus is bounded before it enters the shared reverb (+12 dB over full
// scale): the reverb keeps what it is fed for its whole decay, so one voice's
// absurd level must not reach it.
constexpr float kMaxSendBusLevel = 4.0f;

float finite_or(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

// dst += src * gain over one stereo block, four samples at a time.
void mix_into(float* dst, const float* src, float gain) {
  using v4 = float __attribute__((vector_size(16)));
  const v4 g{gain, gain, gain, gain};
  for (std::size_t k = 0; k < kBlockFrames * kOutputChannels; k += 4) {
    v4 a, b;
    std::memcpy(&a, dst + k, sizeof a);
    std::memcpy(&b, src + k, sizeof b);
    a += b * g;
    std::memcpy(dst + k, &a, sizeof a);
  }
}

// Keeps denormal numbers out of the mixer's filters (decaying reverb tails and
// one-pole filters otherwise slow to a crawl on x86), for the current block.
class FlushDenormals {
 public:
  FlushDenormals() {
#ifdef TESSAL_HAVE_MXCSR
    saved_ = _mm_getcsr();
    _mm_setcsr(saved_ | 0x8040);  // flush-to-zero and denormals-are-zero
#endif
  }
  ~FlushDenormals() {
#ifdef TESSAL_HAVE_MXCSR
    _mm_setcsr(saved_);
#endif
  }
  FlushDenormals(const FlushDenormals&) = delete;
  FlushDenormals& operator=(const FlushDenormals&) = delete;

 private:
  unsigned saved_ = 0;
};

}  // namespace

void VoiceControl::set_position(Vec3 p) {
  px_.store(p.x, std::memory_order_relaxed);
  py_.store(p.y, std::memory_order_relaxed);
  pz_.store(p.z, std::memory_order_relaxed);
}

void VoiceControl::set_linear_rolloff(float min_d, float max_d) {
  min_d_.store(min_d, std::memory_order_relaxed);
  max_d_.store(max_d, std::memory_order_relaxed);
  linear_.store(true, std::memory_order_relaxed);
}

struct Mixer::Voice {
  std::shared_ptr<VoiceControl> control;
  std::shared_ptr<const SoundData> sound;
  bool looping = false;
  Positioning positioning = Positioning::flat;
  std::unique_ptr<VoiceDsp> dsp;
  double position = 0;   // read position in source frames
  bool started = false;  // false until its first block: no ramps from silence
  float volume = 1.0f;
  float pitch = 1.0f;       // last usable pitch; a bad one keeps it
  bool faded = false;       // the stop fade has been rendered; the DSP tail is next
  bool ring_out = false;    // a one-shot with a DSP ended; its tail is next
  float gain_l = 0, gain_r = 0;
};

Mixer::Mixer()
    : reverb_(kSampleRate),
      block_(kBlockFrames * kOutputChannels, 0.0f),
      send_bus_(kBlockFrames * kOutputChannels, 0.0f),
      voice_out_(kBlockFrames * kOutputChannels, 0.0f),
      voice_in_(kBlockFrames * 2, 0.0f) {
  incoming_.reserve(64);
  retired_.reserve(kMaxVoiceObjects);
  active_.reserve(kMaxVoiceObjects);
  to_retire_.reserve(kMaxVoiceObjects);
}

Mixer::~Mixer() = default;

std::shared_ptr<VoiceControl> Mixer::play(PlayRequest request) {
  if (!request.sound || request.sound->frames() == 0) return nullptr;
  auto v = std::make_unique<Voice>();
  v->control = std::make_shared<VoiceControl>();
  v->sound = std::move(request.sound);
  v->looping = request.looping;
  v->positioning = request.positioning;
  v->dsp = std::move(request.dsp);
  v->control->paused_.store(request.start_paused, std::memory_order_relaxed);
  v->control->slots_ = slots_;
  auto control = v->control;
  // Voices that fade out after a stop wait here to be destroyed; clear them
  // first so a stop followed by a play never finds the list full.
  auto dead = take_retired();
  std::lock_guard lock(mutex_);
  if (slots_->load(std::memory_order_acquire) >= kMaxVoices || alive_ >= kMaxVoiceObjects) return nullptr;
  ++alive_;
  slots_->fetch_add(1, std::memory_order_acq_rel);
  incoming_.push_back(std::move(v));
  return control;
}

void Mixer::set_listener(Vec3 position, Vec3 forward, Vec3 up) {
  const float values[9] = {position.x, position.y, position.z, forward.x, forward.y,
                           forward.z,  up.x,       up.y,       up.z};
  for (int i = 0; i < 9; ++i) listener_[i].store(values[i], std::memory_order_relaxed);
}

bool Mixer::set_reverb_properties(const ReverbProperties& p) {
  if (!reverb_properties_valid(p)) return false;
  std::lock_guard lock(mutex_);
  pending_reverb_ = p;
  reverb_dirty_ = true;
  return true;
}

std::vector<std::unique_ptr<Mixer::Voice>> Mixer::take_retired() {
  std::vector<std::unique_ptr<Voice>> dead;
  dead.reserve(kMaxVoiceObjects);
  std::lock_guard lock(mutex_);
  dead.swap(retired_);  // retired_ keeps the reserved capacity
  alive_ -= dead.size();
  return dead;
}

void Mixer::reap() {
  // The voices (and each voice's DSP) are destroyed here, on the caller's thread.
  take_retired();
}

std::size_t Mixer::voice_count() {
  std::lock_guard lock(mutex_);
  return alive_;
}

void Mixer::render(float* out, std::size_t frames) {
  FlushDenormals ftz;
  while (frames > 0) {
    if (block_used_ == kBlockFrames) {
      render_block();
      block_used_ = 0;
    }
    const std::size_t n = std::min(frames, kBlockFrames - block_used_);
    std::copy_n(block_.data() + block_used_ * kOutputChannels, n * kOutputChannels, out);
    out += n * kOutputChannels;
    frames -= n;
    block_used_ += n;
  }
}

void Mixer::render_block() {
  bool reverb_changed = false;
  ReverbProperties reverb{};
  {
    std::lock_guard lock(mutex_);
    for (auto& v : incoming_) active_.push_back(std::move(v));
    incoming_.clear();
    for (auto& v : to_retire_) retired_.push_back(std::move(v));
    to_retire_.clear();
    if (reverb_dirty_) {
      reverb = pending_reverb_;
      reverb_dirty_ = false;
      reverb_changed = true;
    }
  }
  if (reverb_changed) reverb_.set_properties(reverb);

  std::fill(block_.begin(), block_.end(), 0.0f);
  std::fill(send_bus_.begin(), send_bus_.end(), 0.0f);
  for (auto& v : active_) {
    mix_voice(*v);
    if (v->control->finished_.load(std::memory_order_relaxed)) {
      v->control->release_slot();
      to_retire_.push_back(std::move(v));
    }
  }
  std::erase(active_, nullptr);
  for (float& s : send_bus_) s = std::clamp(s, -kMaxSendBusLevel, kMaxSendBusLevel);
  reverb_.process(send_bus_.data(), block_.data(), kBlockFrames);
  // Last line of defence for the device: never hand out anything beyond full scale.
  for (float& s : block_) s = std::isfinite(s) ? std::clamp(s, -1.0f, 1.0f) : 0.0f;
}

void Mixer::mix_voice(Voice& v) {
  VoiceControl& c = *v.control;
  const bool stopping = c.stop_.load(std::memory_order_acquire);
  // Nothing was heard (never started or paused): there is nothing to fade.
  if (stopping && (!v.started || c.paused_.load(std::memory_order_relaxed))) {
    c.finished_.store(true, std::memory_order_release);
    return;
  }
  if ((stopping && v.faded) || v.ring_out) {
    // The fade is done; a DSP gets one block of silence to ring out its tail.
    if (v.dsp) {
      std::fill_n(voice_in_.data(), kBlockFrames * v.sound->channels, 0.0f);
      v.dsp->process(voice_in_.data(), v.sound->channels, voice_out_.data(), kOutputChannels, kBlockFrames);
      mix_into(block_.data(), voice_out_.data(), 1.0f);
      const float send =
          std::clamp(finite_or(c.send_.load(std::memory_order_relaxed), 0.0f), 0.0f, kMaxReverbSend);
      if (reverb_.active() && send > 0.0f) mix_into(send_bus_.data(), voice_out_.data(), send);
    }
    c.finished_.store(true, std::memory_order_release);
    return;
  }
  if (c.paused_.load(std::memory_order_relaxed)) return;

  // 1. Read one block from the source, resampled for rate and pitch (linear).
  const SoundData& s = *v.sound;
  const int ch = s.channels;
  const std::size_t frames = s.frames();
  float* in = voice_in_.data();  // ch * kBlockFrames used
  // A pitch below the useful range (zero, negative, a non-number) would freeze
  // the voice on one sample (a DC offset that never ends): the last usable
  // pitch is kept.
  const float asked = c.pitch_.load(std::memory_order_relaxed);
  if (std::isfinite(asked) && asked >= kMinPitch) v.pitch = std::min(asked, kMaxPitch);
  const double step = static_cast<double>(v.pitch) * s.sample_rate / kSampleRate;
  bool ended = false;
  std::size_t i = 0;
  if (step == 1.0 && v.position == std::floor(v.position)) {
    // Same rate, no pitch: whole frames, copied in runs up to the end or the loop point.
    while (i < kBlockFrames && !ended) {
      auto idx = static_cast<std::size_t>(v.position);
      if (idx >= frames) {
        if (v.looping) {
          idx = 0;
          v.position = 0;
        } else {
          ended = true;
          break;
        }
      }
      const std::size_t n = std::min(kBlockFrames - i, frames - idx);
      std::copy_n(s.pcm.data() + idx * ch, n * ch, in + i * ch);
      i += n;
      v.position += static_cast<double>(n);
    }
    std::fill(in + i * ch, in + kBlockFrames * ch, 0.0f);
  } else {
    for (; i < kBlockFrames; ++i) {
      if (!ended && v.position >= static_cast<double>(frames)) {
        if (v.looping)
          v.position = std::fmod(v.position, static_cast<double>(frames));
        else
          ended = true;
      }
      if (ended) {
        for (int k = 0; k < ch; ++k) in[i * ch + k] = 0.0f;
        continue;
      }
      const auto idx = static_cast<std::size_t>(v.position);
      const float frac = static_cast<float>(v.position - static_cast<double>(idx));
      std::size_t next = idx + 1;
      const bool have_next = next < frames || v.looping;
      if (next >= frames) next = 0;
      for (int k = 0; k < ch; ++k) {
        const float a = s.pcm[idx * ch + k];
        const float b = have_next ? s.pcm[next * ch + k] : 0.0f;
        in[i * ch + k] = a + frac * (b - a);
      }
      v.position += step;
    }
  }
  // A one-shot that reached its last frame exactly at the block's end is done too.
  if (!v.looping && v.position >= static_cast<double>(frames)) ended = true;

  // 2. Volume (the voice's fader comes before its DSP), ramped across the block.
  const float target =
      std::clamp(finite_or(c.volume_.load(std::memory_order_relaxed), 0.0f), 0.0f, kMaxVoiceVolume);
  const float from = v.started ? v.volume : target;
  if (from != target) {
    for (std::size_t f = 0; f < kBlockFrames; ++f) {
      const float g = from + (target - from) * (static_cast<float>(f) / kBlockFrames);
      for (int k = 0; k < ch; ++k) in[f * ch + k] *= g;
    }
  } else if (target != 1.0f) {
    for (std::size_t k = 0; k < kBlockFrames * ch; ++k) in[k] *= target;
  }
  v.volume = target;
  if (stopping) {
    // Raised-cosine fade to silence: its slope starts and ends at zero.
    for (std::size_t f = 0; f < kBlockFrames; ++f) {
      const float g = f < kStopFadeFrames
                          ? 0.5f + 0.5f * std::cos(static_cast<float>(std::numbers::pi) * static_cast<float>(f) /
                                                   static_cast<float>(kStopFadeFrames))
                          : 0.0f;
      for (int k = 0; k < ch; ++k) in[f * ch + k] *= g;
    }
    v.faded = true;
    ended = !v.dsp;  // a DSP rings out over one more block
  }

  // 3. To stereo: the DSP, the 3D panner or flat.
  float* out = voice_out_.data();
  if (v.dsp) {
    v.dsp->process(in, ch, out, kOutputChannels, kBlockFrames);
  } else if (v.positioning == Positioning::mixer_3d) {
    Vec3 pos{c.px_.load(std::memory_order_relaxed), c.py_.load(std::memory_order_relaxed),
             c.pz_.load(std::memory_order_relaxed)};
    float L[9];
    for (int i = 0; i < 9; ++i) L[i] = listener_[i].load(std::memory_order_relaxed);
    const float rx = pos.x - L[0], ry = pos.y - L[1], rz = pos.z - L[2];
    const float d = std::sqrt(rx * rx + ry * ry + rz * rz);
    const float min_d = std::max(finite_or(c.min_d_.load(std::memory_order_relaxed), 1.0f), 1e-3f);
    const float max_d = finite_or(c.max_d_.load(std::memory_order_relaxed), 10000.0f);
    float gain = 1.0f;
    if (!std::isfinite(d)) {
      gain = 0.0f;
    } else if (c.linear_.load(std::memory_order_relaxed)) {
      gain = d <= min_d ? 1.0f : d >= max_d ? 0.0f : 1.0f - (d - min_d) / (max_d - min_d);
    } else if (d > min_d) {
      gain = min_d / std::min(d, std::max(max_d, min_d));
    }
    // right = up x forward
    const float fx = L[3], fy = L[4], fz = L[5], ux = L[6], uy = L[7], uz = L[8];
    float rgx = uy * fz - uz * fy, rgy = uz * fx - ux * fz, rgz = ux * fy - uy * fx;
    const float rl = std::sqrt(rgx * rgx + rgy * rgy + rgz * rgz);
    float pan = 0.0f;
    if (std::isfinite(d) && d > 1e-6f && std::isfinite(rl) && rl > 1e-6f) {
      pan = std::clamp((rx * rgx + ry * rgy + rz * rgz) / (d * rl), -1.0f, 1.0f);
    }
    const float angle = (pan + 1.0f) * static_cast<float>(std::numbers::pi / 4.0);
    const float gl = gain * std::cos(angle), gr = gain * std::sin(angle);
    const float from_l = v.started ? v.gain_l : gl, from_r = v.started ? v.gain_r : gr;
    for (std::size_t f = 0; f < kBlockFrames; ++f) {
      const float t = static_cast<float>(f) / kBlockFrames;
      float m = in[f * ch];
      if (ch == 2) m = 0.5f * (m + in[f * ch + 1]);
      out[2 * f] = m * (from_l + t * (gl - from_l));
      out[2 * f + 1] = m * (from_r + t * (gr - from_r));
    }
    v.gain_l = gl;
    v.gain_r = gr;
  } else {
    for (std::size_t f = 0; f < kBlockFrames; ++f) {
      out[2 * f] = in[f * ch];
      out[2 * f + 1] = in[f * ch + (ch == 2 ? 1 : 0)];
    }
  }
  v.started = true;

  // 4. Into the mix and the reverb send.
  mix_into(block_.data(), out, 1.0f);
  const float send =
      std::clamp(finite_or(c.send_.load(std::memory_order_relaxed), 0.0f), 0.0f, kMaxReverbSend);
  if (reverb_.active() && send > 0.0f) {
    mix_into(send_bus_.data(), out, send);
  }
  if (ended && v.dsp && !v.faded) {
    // A one-shot through a DSP: the filter's tail still follows the last sample.
    ended = false;
    v.ring_out = true;
  }
  if (ended) c.finished_.store(true, std::memory_order_release);
}

}  // namespace tessal_core::audio
