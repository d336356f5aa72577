// Allocations, counted by this executable's own operator new: the mixer
// thread makes none (64 binaural voices moving through every direction,
// rendered block by block through the offline output), and decoding a WAV
// file holds little more than the decoded samples.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <numbers>

#include "tessal_core/src/audio/sound_data.hpp"
#include "tessal_core/tests/audio/support/engine_fixture.hpp"

namespace {

thread_local bool t_counting = false;
std::atomic<std::size_t> g_allocations{0};
// Bytes held through operator new, and the most held since the last reset.
std::atomic<std::size_t> g_live{0}, g_peak{0};

void* track(void* p) {
  const std::size_t now = g_live.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
  std::size_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
  return p;
}

void release(void* p) {
  if (p == nullptr) return;
  g_live.fetch_sub(malloc_usable_size(p));
  std::free(p);
}

void* counted_alloc(std::size_t n) {
  if (t_counting) g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return track(p);
  throw std::bad_alloc();
}

void* counted_aligned_alloc(std::size_t n, std::align_val_t a) {
  if (t_counting) g_allocations.fetch_add(1, std::memory_order_relaxed);
  const auto al = static_cast<std::size_t>(a);
  if (void* p = std::aligned_alloc(al, (std::max<std::size_t>(n, 1) + al - 1) / al * al)) return track(p);
  throw std::bad_alloc();
}

}  // namespace

// Every form of the replaceable allocation functions, so the pairs match.
void* operator new(std::size_t n) { return counted_alloc(n); }
void* operator new[](std::size_t n) { return counted_alloc(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return counted_alloc(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return counted_alloc(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(std::size_t n, std::align_val_t a) { return counted_aligned_alloc(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return counted_aligned_alloc(n, a); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }

TEST(AudioThread, SixtyFourMovingBinauralVoicesRenderWithoutAllocating) {
  audio_test::OfflineEngine e;
  e.load("noise", audio_test::noise(0.5f, 0.2f));
  constexpr int kVoices = 64;
  std::vector<std::uint64_t> ids;
  for (int i = 0; i < kVoices; ++i) ids.push_back(e->play_3d("noise", 0, 0, 3, 0.1f, true, true));
  auto* out = e->offline_output();
  std::vector<float> block(2 * 1024);
  out->render_into(block.data(), 1024);
  // Voice i turns 2 degrees a block from its own azimuth while the elevation
  // sweeps from below to above: together they pass through every direction.
  constexpr int kBlocks = 180;
  std::size_t during = 0;
  for (int b = 0; b < kBlocks; ++b) {
    for (int i = 0; i < kVoices; ++i) {
      const double az = (i * 360.0 / kVoices + 2.0 * b) * std::numbers::pi / 180;
      const double el = (-85.0 + 170.0 * ((b + 3 * i) % kBlocks) / kBlocks) * std::numbers::pi / 180;
      e->set_channel_position(ids[static_cast<std::size_t>(i)], 3 * std::cos(el) * std::sin(az), 3 * std::sin(el),
                              3 * std::cos(el) * std::cos(az));
    }
    g_allocations.store(0);
    t_counting = true;
    out->render_into(block.data(), 1024);
    t_counting = false;
    during += g_allocations.load();
  }
  EXPECT_EQ(during, 0u);
  EXPECT_GT(audio_test::peak(block), 0.0f);
}

TEST(Allocation, DecodingAWavFileHoldsAboutTwiceItsSize) {
  struct Case {
    int channels;
    bool float32;
  };
  for (const Case c : {Case{1, false}, Case{2, false}, Case{2, true}}) {
    audio_test::Pcm pcm = audio_test::noise(10.0f, 0.3f);  // 10 s at 48 kHz
    if (c.channels == 2) {
      std::vector<float> st;
      for (float v : pcm.samples) st.insert(st.end(), {v, -v});
      pcm.samples = std::move(st);
      pcm.channels = 2;
    }
    audio_test::TempDir dir;
    const auto path = dir.path() / "long.wav";
    const auto bytes = audio_test::wav_bytes(pcm, c.float32);
    audio_test::write_file(path, bytes);
    const std::size_t file_size = bytes.size();
    const std::size_t decoded_size = pcm.samples.size() * sizeof(float);
    const std::size_t before = g_live.load();
    g_peak.store(before);
    auto decoded = tessal_core::audio::decode_sound_file(path);
    ASSERT_TRUE(decoded.sound) << decoded.error;
    const std::size_t held = g_peak.load() - before;
    // The decoded samples themselves (twice a 16-bit file) and a little more.
    EXPECT_LE(held, decoded_size + decoded_size / 8) << c.channels << " " << c.float32;
    EXPECT_LE(held, std::max<std::size_t>(2 * file_size, decoded_size) * 11 / 10) << file_size;
  }
}
