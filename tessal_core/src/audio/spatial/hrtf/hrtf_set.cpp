#include "tessal_core/src/audio/spatial/hrtf/hrtf_set.hpp"

#include <mysofa.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <tuple>

namespace tessal_core::audio::hrtf {
namespace {

// Grid resolution of the filter cache; see the note at the top of the header.
constexpr int kDirectionStepDegrees = 3;
constexpr int kAzimuthCells = 360 / kDirectionStepDegrees;
constexpr int kElevationCells = 180 / kDirectionStepDegrees + 1;
// Bound on cached filters (each is about 16 KiB for the KEMAR set): a full grid
// would be ~7300 cells; players rarely visit more than a few hundred.
constexpr std::size_t kMaxCachedFilters = 2048;
// Interaural delays that a SOFA file keeps apart from its responses are folded
// into the response; this much room is reserved for them (1.3 ms at 48 kHz,
// more than the largest human interaural delay).
constexpr std::size_t kDelayRoomSamples = 64;

struct Registry {
  std::mutex mutex;
  std::map<std::tuple<std::string, int, std::size_t>, std::shared_ptr<HrtfSet>> sets;
  std::map<std::tuple<std::string, int, std::size_t>, std::string> failures;
};
Registry& registry() {
  static Registry r;
  return r;
}

std::string mysofa_error_text(int err) {
  switch (err) {
    case MYSOFA_INVALID_FORMAT:
      return "invalid SOFA format";
    case MYSOFA_UNSUPPORTED_FORMAT:
      return "unsupported SOFA format";
    case MYSOFA_NO_MEMORY:
      return "out of memory";
    case MYSOFA_READ_ERROR:
      return "cannot read the file";
    case MYSOFA_INVALID_ATTRIBUTES:
      return "invalid SOFA attributes";
    case MYSOFA_INVALID_DIMENSIONS:
      return "invalid SOFA dimensions";
    case MYSOFA_INVALID_DIMENSION_LIST:
      return "invalid SOFA dimension list";
    case MYSOFA_INVALID_COORDINATE_TYPE:
      return "invalid SOFA coordinate type";
    case MYSOFA_ONLY_EMITTER_WITH_ECI_SUPPORTED:
      return "unsupported emitter layout";
    case MYSOFA_ONLY_DELAYS_WITH_IR_OR_MR_SUPPORTED:
      return "unsupported delay layout";
    case MYSOFA_ONLY_THE_SAME_SAMPLING_RATE_SUPPORTED:
      return "mixed sampling rates";
    case MYSOFA_RECEIVERS_WITH_RCI_SUPPORTED:
      return "unsupported receiver layout";
    case MYSOFA_RECEIVERS_WITH_CARTESIAN_SUPPORTED:
      return "unsupported receiver coordinates";
    case MYSOFA_INVALID_RECEIVER_POSITIONS:
      return "invalid receiver positions";
    case MYSOFA_ONLY_SOURCES_WITH_MC_SUPPORTED:
      return "unsupported source layout";
    default:
      return "libmysofa error " + std::to_string(err);
  }
}

}  // namespace

std::shared_ptr<HrtfSet> HrtfSet::open(const std::string& path, int sample_rate, std::size_t block,
                                       std::string& error) {
  Registry& reg = registry();
  std::lock_guard lock(reg.mutex);
  const auto id = std::make_tuple(path, sample_rate, block);
  if (auto it = reg.sets.find(id); it != reg.sets.end()) return it->second;
  if (auto it = reg.failures.find(id); it != reg.failures.end()) {
    error = it->second;
    return nullptr;
  }
  auto fail = [&](std::string message) -> std::shared_ptr<HrtfSet> {
    error = std::move(message);
    reg.failures[id] = error;
    return nullptr;
  };
  if (path.empty() || path.find('\0') != std::string::npos) {
    return fail("HRTF set path is empty or malformed");
  }
  if (block == 0 || (block & (block - 1)) != 0) return fail("HRTF block size must be a power of two");
  int filter_length = 0;
  int err = 0;
  MYSOFA_EASY* easy = mysofa_open(path.c_str(), static_cast<float>(sample_rate), &filter_length, &err);
  if (easy == nullptr || err != MYSOFA_OK) {
    if (easy != nullptr) mysofa_close(easy);
    return fail("cannot open HRTF set '" + path + "': " + mysofa_error_text(err));
  }
  if (filter_length <= 0 || filter_length > 1 << 16) {
    mysofa_close(easy);
    return fail("HRTF set '" + path + "' has an unusable filter length");
  }
  std::shared_ptr<HrtfSet> set(new HrtfSet());
  set->easy_ = easy;
  set->block_ = block;
  set->sample_rate_ = sample_rate;
  set->ir_length_ = static_cast<std::size_t>(filter_length);
  set->partitions_ = (set->ir_length_ + kDelayRoomSamples + block - 1) / block;
  set->fft_ = std::make_unique<RealFft>(2 * block);
  set->ir_l_.resize(set->ir_length_);
  set->ir_r_.resize(set->ir_length_);
  set->padded_.resize(2 * block);
  set->scratch_re_.resize(block + 1);
  set->scratch_im_.resize(block + 1);
  reg.sets[id] = set;
  return set;
}

HrtfSet::~HrtfSet() {
  if (easy_ != nullptr) mysofa_close(easy_);
}

int HrtfSet::direction_key(float x, float y, float z) {
  const double len = std::sqrt(double{x} * x + double{y} * y + double{z} * z);
  if (!std::isfinite(len) || len < 1e-9) return (kElevationCells / 2) * kAzimuthCells;  // ahead
  double az = std::atan2(double{y}, double{x}) * 180.0 / std::numbers::pi;              // 0 ahead, +90 left
  if (az < 0) az += 360.0;
  const double el = std::asin(std::clamp(double{z} / len, -1.0, 1.0)) * 180.0 / std::numbers::pi;
  int ai = static_cast<int>(std::lround(az / kDirectionStepDegrees)) % kAzimuthCells;
  int ei = static_cast<int>(std::lround((el + 90.0) / kDirectionStepDegrees));
  ei = std::clamp(ei, 0, kElevationCells - 1);
  return ei * kAzimuthCells + ai;
}

std::shared_ptr<const HrtfFilter> HrtfSet::filter(int key) {
  std::lock_guard lock(mutex_);
  if (auto it = cache_.find(key); it != cache_.end()) return it->second;
  if (cache_.size() >= kMaxCachedFilters) cache_.clear();  // users keep their own references
  auto f = build(key);
  cache_[key] = f;
  return f;
}

std::shared_ptr<const HrtfFilter> HrtfSet::build(int key) {
  const int ai = ((key % kAzimuthCells) + kAzimuthCells) % kAzimuthCells;
  const int ei = std::clamp(key / kAzimuthCells, 0, kElevationCells - 1);
  const double az = ai * kDirectionStepDegrees * std::numbers::pi / 180.0;
  const double el = (ei * kDirectionStepDegrees - 90.0) * std::numbers::pi / 180.0;
  const float x = static_cast<float>(std::cos(el) * std::cos(az));
  const float y = static_cast<float>(std::cos(el) * std::sin(az));
  const float z = static_cast<float>(std::sin(el));
  float delay_l = 0.0f, delay_r = 0.0f;
  mysofa_getfilter_float(easy_, x, y, z, ir_l_.data(), ir_r_.data(), &delay_l, &delay_r);

  auto f = std::make_shared<HrtfFilter>();
  f->key = key;
  f->partitions = partitions_;
  const std::size_t bins = block_ + 1;
  for (auto* v : {&f->left_re, &f->left_im, &f->right_re, &f->right_im}) v->assign(partitions_ * bins, 0.0f);
  // The inverse transform is unnormalised (scale 2 * block); fold 1 / (2 * block) in here.
  const float scale = 1.0f / static_cast<float>(2 * block_);
  auto fill = [&](const std::vector<float>& ir, float delay_seconds, std::vector<float>& re,
                  std::vector<float>& im) {
    // libmysofa reports delays in seconds.
    const double d = static_cast<double>(delay_seconds) * sample_rate_;
    std::size_t shift = 0;
    if (std::isfinite(d) && d > 0)
      shift = std::min<std::size_t>(static_cast<std::size_t>(std::lround(d)), kDelayRoomSamples);
    const std::size_t total = ir.size() + shift;
    for (std::size_t q = 0; q < partitions_; ++q) {
      std::fill(padded_.begin(), padded_.end(), 0.0f);
      for (std::size_t i = 0; i < block_; ++i) {
        const std::size_t t = q * block_ + i;
        if (t >= shift && t < total) {
          const float s = ir[t - shift];
          padded_[i] = std::isfinite(s) ? s * scale : 0.0f;
        }
      }
      fft_->forward(padded_.data(), scratch_re_.data(), scratch_im_.data());
      std::copy(scratch_re_.begin(), scratch_re_.end(), re.begin() + static_cast<std::ptrdiff_t>(q * bins));
      std::copy(scratch_im_.begin(), scratch_im_.end(), im.begin() + static_cast<std::ptrdiff_t>(q * bins));
    }
  };
  fill(ir_l_, delay_l, f->left_re, f->left_im);
  fill(ir_r_, delay_r, f->right_re, f->right_im);
  return f;
}

}  // namespace tessal_core::audio::hrtf
