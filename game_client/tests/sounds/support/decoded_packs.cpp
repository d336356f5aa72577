/*
 * Decodes each Ogg Vorbis sound of the built packs into mono samples and reduces a sound to short
 * vectors that can be compared. Bytes go from the decrypted archive through in-memory read
 * callbacks into libvorbisfile, and the results land in a map that is filled once, on first use.
 * The spectral measure windows fixed-size frames, transforms them and sums the bins' power into
 * logarithmic bands. The loudness measure trims the quiet ends and takes the level of equal
 * slices, which the correlation can then compare.
 */
#include "game_client/tests/sounds/support/decoded_packs.hpp"

#include <vorbis/vorbisfile.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <stdexcept>

#include "game_client/pack_format.hpp"

namespace game_client::sound_tests {

namespace {

// The bytes are borrowed and must outlive the decoding. `at` stays between 0 and the size, which
// the subtraction in the read callback relies on.
struct Reader {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
};

std::size_t read_cb(void* out, std::size_t size, std::size_t count, void* source) {
  auto* r = static_cast<Reader*>(source);
  const std::size_t n = std::min(size * count, r->bytes.size() - r->at);
  std::memcpy(out, r->bytes.data() + r->at, n);
  r->at += n;
  return size == 0 ? 0 : n / size;
}

// A target outside the data returns -1 and leaves the position as it was. The end itself is a
// valid target, since the library seeks there to learn the length.
int seek_cb(void* source, ogg_int64_t offset, int whence) {
  auto* r = static_cast<Reader*>(source);
  const auto base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<ogg_int64_t>(r->at)
                                                                 : static_cast<ogg_int64_t>(r->bytes.size());
  const ogg_int64_t to = base + offset;
  if (to < 0 || to > static_cast<ogg_int64_t>(r->bytes.size())) return -1;
  r->at = static_cast<std::size_t>(to);
  return 0;
}

long tell_cb(void* source) { return static_cast<long>(static_cast<Reader*>(source)->at); }

Decoded decode(std::span<const std::uint8_t> bytes, const std::string& pack) {
  Reader reader{bytes};
  OggVorbis_File file;
  // There is no close callback, because the bytes belong to the caller.
  const ov_callbacks callbacks{read_cb, seek_cb, nullptr, tell_cb};
  if (ov_open_callbacks(&reader, &file, nullptr, 0, callbacks) != 0) throw std::runtime_error("not an Ogg Vorbis sound");
  Decoded out;
  out.pack = pack;
  const vorbis_info* info = ov_info(&file, -1);
  out.rate = static_cast<int>(info->rate);
  const int channels = info->channels;
  while (true) {
    float** pcm = nullptr;
    int section = 0;
    const long frames = ov_read_float(&file, &pcm, 4096, &section);
    if (frames <= 0) break;
    for (long f = 0; f < frames; ++f) {
      float sum = 0;
      for (int c = 0; c < channels; ++c) sum += pcm[c][f];
      out.samples.push_back(sum / static_cast<float>(channels));
    }
  }
  ov_clear(&file);
  return out;
}

// In-place radix-2 transform (size a power of two).
void fft(std::vector<std::complex<double>>& a) {
  const std::size_t n = a.size();
  // j follows i with its bits reversed, by carrying from the top bit downwards: for n = 8, i = 1,
  // 2, 3 gives j = 4, 2, 6. The test i < j swaps each pair once; without it the second visit would
  // undo the first.
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  // Each pass joins neighbouring transforms of half the length into one of length len, which works
  // only on the reordered input. w walks through the powers of the pass's root of unity.
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const double angle = -2 * std::numbers::pi / static_cast<double>(len);
    const std::complex<double> step(std::cos(angle), std::sin(angle));
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> w(1);
      for (std::size_t k = 0; k < len / 2; ++k) {
        const auto u = a[i + k], v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        w *= step;
      }
    }
  }
}

constexpr std::size_t kFrame = 2048;
constexpr double kLowHz = 60.0;
constexpr double kHighHz = 16000.0;
// Quieter samples at either end are silence (-50 dBFS).
constexpr float kSilence = 0.003F;
// Added to every band's power so that silent bands compare as equal.
constexpr double kFloor = 1e-10;

}  // namespace

// The static is built on the first call and shared by later ones. If a sound fails to decode, the
// exception leaves it unbuilt and the next call starts again.
const std::map<std::string, Decoded>& decoded_packs() {
  static const std::map<std::string, Decoded> all = [] {
    std::map<std::string, Decoded> out;
    for (const auto& entry : std::filesystem::directory_iterator(DUSKWARD_PACK_DIR)) {
      const std::string pack = entry.path().filename().string();
      const auto archive = packs::decrypt(entry.path(), packs::get_key());
      packs::for_each_sound(archive, [&](const std::string& key, std::span<const std::uint8_t> bytes) {
        Decoded sound = decode(bytes, pack);
        // The first pack to bring a name keeps it bare. Directory order is unspecified, so which
        // pack that is may differ between systems.
        const std::string name = out.count(key) ? pack + "/" + key : key;
        out.emplace(name, std::move(sound));
      });
    }
    return out;
  }();
  return all;
}

std::vector<double> band_envelope(const Decoded& sound) {
  std::vector<double> power(kBands, 0.0);
  // Nothing exists above half the sample rate: at 22050 Hz the range ends at 11025 Hz, and the
  // bands above it hold only the floor.
  const double high = std::min(kHighHz, sound.rate / 2.0);
  std::vector<std::complex<double>> frame(kFrame);
  // The window and each bin's band are the same for every frame of a sound.
  static const std::vector<double> window = [] {
    std::vector<double> w(kFrame);
    for (std::size_t i = 0; i < kFrame; ++i)
      w[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / kFrame);
    return w;
  }();
  std::vector<int> band_of(kFrame / 2, -1);  // -1: outside the analysed range
  for (std::size_t k = 1; k < kFrame / 2; ++k) {
    const double hz = static_cast<double>(k) * sound.rate / kFrame;
    if (hz < kLowHz || hz >= high) continue;
    // Equal frequency ratios get equal shares of the bands: at 44100 Hz, bin 46 is about 990 Hz
    // and falls into band 16 of 32.
    const int band = static_cast<int>(kBands * std::log(hz / kLowHz) / std::log(kHighHz / kLowHz));
    band_of[k] = std::clamp(band, 0, kBands - 1);
  }
  // The first seconds are enough to tell two sounds' colour apart.
  const std::size_t analysed = std::min<std::size_t>(sound.samples.size(), static_cast<std::size_t>(sound.rate) * 3);
  // The lower limit of 1 gives an empty sound one frame of zeros, hence a flat envelope. The power
  // is summed, not averaged, over the frames; subtracting the mean level below takes that common
  // factor out again, apart from the fixed floor.
  for (std::size_t start = 0; start < std::max<std::size_t>(analysed, 1); start += kFrame) {
    for (std::size_t i = 0; i < kFrame; ++i) {
      const std::size_t at = start + i;
      frame[i] = at < sound.samples.size() ? sound.samples[at] * window[i] : 0.0;
    }
    fft(frame);
    for (std::size_t k = 1; k < kFrame / 2; ++k)
      if (band_of[k] >= 0) power[static_cast<std::size_t>(band_of[k])] += std::norm(frame[k]);
  }
  std::vector<double> db(kBands);
  double mean = 0;
  for (int b = 0; b < kBands; ++b) mean += db[b] = 10 * std::log10(power[b] + kFloor);
  mean /= kBands;
  for (auto& v : db) v -= mean;
  return db;
}

std::vector<double> loudness_contour(const Decoded& sound) {
  std::vector<double> out(kContourPoints, 10 * std::log10(kFloor));
  // The silence before and after (a speech recording's) is no part of its shape.
  std::size_t first = 0, last = sound.samples.size();
  while (first < last && std::abs(sound.samples[first]) < kSilence) ++first;
  while (last > first && std::abs(sound.samples[last - 1]) < kSilence) --last;
  const std::size_t n = last - first;
  for (int p = 0; p < kContourPoints; ++p) {
    const std::size_t from = first + n * static_cast<std::size_t>(p) / kContourPoints;
    // Each slice spans at least one sample, so the division below never meets zero. A sound of 10
    // samples therefore repeats samples across its 96 points, and a wholly silent one gives -100
    // dB at each point.
    const std::size_t to = std::max(from + 1, first + n * static_cast<std::size_t>(p + 1) / kContourPoints);
    double sum = 0;
    for (std::size_t i = from; i < to && i < last; ++i) sum += static_cast<double>(sound.samples[i]) * sound.samples[i];
    out[static_cast<std::size_t>(p)] = 10 * std::log10(sum / static_cast<double>(to - from) + kFloor);
  }
  return out;
}

// b must be at least as long as a, whose length drives the loops. Subtracting the means makes a
// constant level difference irrelevant.
double contour_correlation(const std::vector<double>& a, const std::vector<double>& b) {
  const double n = static_cast<double>(a.size());
  double ma = 0, mb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) ma += a[i], mb += b[i];
  ma /= n, mb /= n;
  double ab = 0, aa = 0, bb = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    ab += (a[i] - ma) * (b[i] - mb);
    aa += (a[i] - ma) * (a[i] - ma);
    bb += (b[i] - mb) * (b[i] - mb);
  }
  // Two flat contours have one shape.
  if (aa < 1e-9 || bb < 1e-9) return aa < 1e-9 && bb < 1e-9 ? 1.0 : 0.0;
  return ab / std::sqrt(aa * bb);
}

}  // namespace game_client::sound_tests
