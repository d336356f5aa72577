#include "tessal_core/src/audio/sound_data.hpp"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

namespace tessal_core::audio {
namespace {

// An encoded sound larger than this is refused before it is read: the game's
// longest sounds (music loops) are a few MiB.
constexpr std::uintmax_t kMaxEncodedBytes = 256u << 20;
// Decoded length bound: 15 minutes at 48 kHz. Sounds are decoded whole into
// memory, so this caps what one load can allocate (~350 MB stereo).
constexpr std::size_t kMaxFrames = std::size_t{48000} * 60 * 15;
constexpr int kMinRate = 1000;
constexpr int kMaxRate = 384000;
constexpr int kMaxSourceChannels = 8;

DecodeResult fail(std::string why) { return DecodeResult{nullptr, std::move(why)}; }

// Folds any channel layout to mono or stereo: mono stays, everything else is
// averaged into left (even channels) and right (odd channels).
void append_frame(SoundData& out, const float* const* planes, int in_channels, long i) {
  if (in_channels == 1) {
    out.pcm.push_back(planes[0][i]);
    return;
  }
  float l = 0, r = 0;
  int nl = 0, nr = 0;
  for (int c = 0; c < in_channels; ++c) {
    if (c % 2 == 0)
      l += planes[c][i], ++nl;
    else
      r += planes[c][i], ++nr;
  }
  out.pcm.push_back(l / static_cast<float>(nl));
  out.pcm.push_back(r / static_cast<float>(nr));
}

struct MemoryReader {
  std::span<const std::uint8_t> data;
  std::size_t pos = 0;
};

std::size_t mem_read(void* ptr, std::size_t size, std::size_t nmemb, void* src) {
  auto* r = static_cast<MemoryReader*>(src);
  if (size == 0) return 0;
  const std::size_t avail = r->data.size() - r->pos;
  const std::size_t n = std::min(nmemb, avail / size);
  std::memcpy(ptr, r->data.data() + r->pos, n * size);
  r->pos += n * size;
  return n;
}
int mem_seek(void* src, ogg_int64_t offset, int whence) {
  auto* r = static_cast<MemoryReader*>(src);
  ogg_int64_t base = 0;
  if (whence == SEEK_CUR)
    base = static_cast<ogg_int64_t>(r->pos);
  else if (whence == SEEK_END)
    base = static_cast<ogg_int64_t>(r->data.size());
  else if (whence != SEEK_SET)
    return -1;
  const ogg_int64_t target = base + offset;
  if (target < 0 || target > static_cast<ogg_int64_t>(r->data.size())) return -1;
  r->pos = static_cast<std::size_t>(target);
  return 0;
}
long mem_tell(void* src) { return static_cast<long>(static_cast<MemoryReader*>(src)->pos); }

DecodeResult decode_ogg(std::span<const std::uint8_t> bytes) {
  MemoryReader reader{bytes, 0};
  OggVorbis_File vf;
  const ov_callbacks callbacks{mem_read, mem_seek, nullptr, mem_tell};
  if (int rc = ov_open_callbacks(&reader, &vf, nullptr, 0, callbacks); rc != 0) {
    return fail("not a readable Ogg Vorbis stream (code " + std::to_string(rc) + ")");
  }
  struct Closer {
    OggVorbis_File* f;
    ~Closer() { ov_clear(f); }
  } closer{&vf};
  vorbis_info* info = ov_info(&vf, -1);
  if (info == nullptr || info->channels < 1 || info->channels > kMaxSourceChannels || info->rate < kMinRate ||
      info->rate > kMaxRate) {
    return fail("Ogg Vorbis stream has an unsupported layout");
  }
  auto sound = std::make_shared<SoundData>();
  const int in_channels = info->channels;
  sound->channels = in_channels == 1 ? 1 : 2;
  sound->sample_rate = static_cast<int>(info->rate);
  int section = 0;
  for (;;) {
    float** planes = nullptr;
    const long n = ov_read_float(&vf, &planes, 4096, &section);
    if (n == 0) break;
    if (n == OV_HOLE) continue;  // a gap in the stream: skip it, keep decoding
    if (n < 0) return fail("corrupt Ogg Vorbis data (code " + std::to_string(n) + ")");
    vorbis_info* cur = ov_info(&vf, section);
    if (cur == nullptr || cur->channels != in_channels || cur->rate != info->rate) {
      return fail("Ogg Vorbis stream changes layout between sections");
    }
    if (sound->frames() + static_cast<std::size_t>(n) > kMaxFrames) return fail("sound is too long");
    for (long i = 0; i < n; ++i) append_frame(*sound, planes, in_channels, i);
  }
  if (sound->frames() == 0) return fail("Ogg Vorbis stream holds no audio");
  return DecodeResult{std::move(sound), {}};
}

std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

DecodeResult decode_wav(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 12 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) return fail("not a WAVE file");
  std::size_t pos = 12;
  int format = 0, channels = 0, bits = 0;
  std::uint32_t rate = 0;
  bool have_fmt = false;
  const std::uint8_t* data = nullptr;
  std::size_t data_size = 0;
  while (pos + 8 <= bytes.size()) {
    const std::uint8_t* chunk = bytes.data() + pos;
    const std::uint32_t size = le32(chunk + 4);
    const std::size_t body = pos + 8;
    const std::size_t avail = bytes.size() - body;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16 || size > avail) return fail("WAVE format chunk is truncated");
      format = le16(chunk + 8);
      channels = le16(chunk + 10);
      rate = le32(chunk + 12);
      bits = le16(chunk + 22);
      if (format == 0xFFFE && size >= 40) format = le16(chunk + 32);  // extensible: sub-format tag
      have_fmt = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      data = bytes.data() + body;
      data_size = std::min<std::size_t>(size, avail);  // a short last chunk keeps what is there
      break;
    }
    if (size > avail) return fail("WAVE chunk runs past the end of the file");
    pos = body + size + (size & 1u);
  }
  if (!have_fmt) return fail("WAVE file has no format chunk");
  if (data == nullptr) return fail("WAVE file has no data chunk");
  if (channels < 1 || channels > kMaxSourceChannels || rate < static_cast<std::uint32_t>(kMinRate) ||
      rate > static_cast<std::uint32_t>(kMaxRate)) {
    return fail("WAVE file has an unsupported layout");
  }
  const bool pcm = format == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
  const bool flt = format == 3 && bits == 32;
  if (!pcm && !flt) return fail("WAVE sample format is not supported");
  const std::size_t frame_bytes = static_cast<std::size_t>(channels) * static_cast<std::size_t>(bits / 8);
  const std::size_t frames = data_size / frame_bytes;
  if (frames == 0) return fail("WAVE file holds no audio");
  if (frames > kMaxFrames) return fail("sound is too long");
  std::vector<float> planes_store(frames * static_cast<std::size_t>(channels));
  std::vector<const float*> planes(static_cast<std::size_t>(channels));
  for (int c = 0; c < channels; ++c) {
    float* plane = planes_store.data() + static_cast<std::size_t>(c) * frames;
    planes[static_cast<std::size_t>(c)] = plane;
    for (std::size_t i = 0; i < frames; ++i) {
      const std::uint8_t* s =
          data + i * frame_bytes + static_cast<std::size_t>(c) * static_cast<std::size_t>(bits / 8);
      float v = 0;
      if (flt) {
        std::memcpy(&v, s, 4);
        if (!std::isfinite(v)) v = 0;
      } else if (bits == 8) {
        v = (static_cast<int>(s[0]) - 128) / 128.0f;
      } else if (bits == 16) {
        v = static_cast<std::int16_t>(le16(s)) / 32768.0f;
      } else if (bits == 24) {
        std::int32_t x = static_cast<std::int32_t>(std::uint32_t{s[0]} << 8 | std::uint32_t{s[1]} << 16 |
                                                   std::uint32_t{s[2]} << 24);
        v = static_cast<float>(x >> 8) / 8388608.0f;
      } else {
        v = static_cast<float>(static_cast<std::int32_t>(le32(s))) / 2147483648.0f;
      }
      plane[i] = v;
    }
  }
  auto sound = std::make_shared<SoundData>();
  sound->channels = channels == 1 ? 1 : 2;
  sound->sample_rate = static_cast<int>(rate);
  sound->pcm.reserve(frames * static_cast<std::size_t>(sound->channels));
  for (std::size_t i = 0; i < frames; ++i)
    append_frame(*sound, planes.data(), channels, static_cast<long>(i));
  return DecodeResult{std::move(sound), {}};
}

}  // namespace

DecodeResult decode_sound(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > kMaxEncodedBytes) return fail("sound data is too large");
  if (bytes.size() >= 4 && std::memcmp(bytes.data(), "OggS", 4) == 0) return decode_ogg(bytes);
  if (bytes.size() >= 4 && std::memcmp(bytes.data(), "RIFF", 4) == 0) return decode_wav(bytes);
  return fail("unknown sound format (neither Ogg Vorbis nor WAVE)");
}

DecodeResult decode_sound_file(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return fail("no such sound file");
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return fail("cannot read the sound file size");
  if (size > kMaxEncodedBytes) return fail("sound file is too large");
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot open the sound file");
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (static_cast<std::uintmax_t>(in.gcount()) != size) return fail("cannot read the sound file");
  return decode_sound(bytes);
}

}  // namespace tessal_core::audio
