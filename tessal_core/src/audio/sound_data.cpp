/*
 * Decodes Ogg Vorbis or WAVE data into interleaved float samples, mono or stereo, held whole in
 * memory. The first four bytes choose the decoder: a RIFF file on disk is decoded piece by piece,
 * any other file is loaded and goes through the same in-memory entry point that callers with bytes
 * use. Both formats check layout and length before samples are stored, then fold their channels
 * through one shared routine. A failure gives a null sound and a text saying why, never a partial
 * sound.
 */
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
// Also sizes the stack buffers in append_wav_frames(), so both decoders must refuse more channels
// before folding.
constexpr int kMaxSourceChannels = 8;
// A WAVE file is read from disk in pieces of about this size.
constexpr std::size_t kWavReadBytes = 64u << 10;
// Format chunks are a few dozen bytes; anything beyond this is not one.
constexpr std::uint32_t kMaxFormatChunk = 4096;

DecodeResult fail(std::string why) { return DecodeResult{nullptr, std::move(why)}; }

// Folds `n` frames of any channel layout to mono or stereo and appends them:
// mono stays, everything else is averaged into left (even channels) and right
// (odd channels). `planes[c][i]` is channel c of frame i. The output grows
// once per call and is written in place: a push per sample made the decoding
// of a pack's sounds the loading thread's largest cost.
void append_frames(SoundData& out, const float* const* planes, int in_channels, std::size_t n) {
  // out.channels must already be 1 for a mono source and 2 for any other, since the samples are
  // laid out here without consulting it.
  const std::size_t base = out.pcm.size();
  if (in_channels == 1) {
    out.pcm.insert(out.pcm.end(), planes[0], planes[0] + n);
    return;
  }
  out.pcm.resize(base + 2 * n);
  float* dst = out.pcm.data() + base;
  // Left has the extra channel when the count is odd: five channels give 3 and 2. Mono has
  // returned above, so neither divisor is zero. Dividing by the count keeps each side no louder
  // than its loudest source channel.
  const float nl = static_cast<float>((in_channels + 1) / 2), nr = static_cast<float>(in_channels / 2);
  for (std::size_t i = 0; i < n; ++i) {
    float l = 0, r = 0;
    for (int c = 0; c < in_channels; ++c) {
      if (c % 2 == 0)
        l += planes[c][i];
      else
        r += planes[c][i];
    }
    dst[2 * i] = l / nl;
    dst[2 * i + 1] = r / nr;
  }
}

struct MemoryReader {
  std::span<const std::uint8_t> data;
  std::size_t pos = 0;
};

// Follows fread: it returns whole items, not bytes, and 0 at the end. With 10 bytes left and
// 4-byte items, five requested items yield 2 and move the position by 8.
std::size_t mem_read(void* ptr, std::size_t size, std::size_t nmemb, void* src) {
  auto* r = static_cast<MemoryReader*>(src);
  if (size == 0) return 0;
  // Cannot wrap, because mem_seek() and this function both keep pos within the data.
  const std::size_t avail = r->data.size() - r->pos;
  const std::size_t n = std::min(nmemb, avail / size);
  std::memcpy(ptr, r->data.data() + r->pos, n * size);
  r->pos += n * size;
  return n;
}
// Follows fseek, with 0 for success and -1 for a refusal that leaves the position alone. The exact
// end is a valid target, since vorbisfile seeks there to learn the stream's length.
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
// long may have only 32 bits; the size cap in decode_sound() keeps positions well within that.
long mem_tell(void* src) { return static_cast<long>(static_cast<MemoryReader*>(src)->pos); }

DecodeResult decode_ogg(std::span<const std::uint8_t> bytes) {
  MemoryReader reader{bytes, 0};
  OggVorbis_File vf;
  // The null close callback leaves the bytes with the caller. Supplying seek and tell lets
  // vorbisfile treat the data as seekable.
  const ov_callbacks callbacks{mem_read, mem_seek, nullptr, mem_tell};
  if (int rc = ov_open_callbacks(&reader, &vf, nullptr, 0, callbacks); rc != 0) {
    return fail("not a readable Ogg Vorbis stream (code " + std::to_string(rc) + ")");
  }
  // Set up only after a successful open, as a failed one needs no ov_clear(). It frees the decoder
  // on every return below, and is destroyed before the reader that the decoder points to.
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
    // Returns frames per channel, at most 4096 here, 0 at the end or a negative code. The planes
    // belong to the library and last only until the next read, so they are folded at once.
    const long n = ov_read_float(&vf, &planes, 4096, &section);
    if (n == 0) break;
    if (n == OV_HOLE) continue;  // a gap in the stream: skip it, keep decoding
    if (n < 0) return fail("corrupt Ogg Vorbis data (code " + std::to_string(n) + ")");
    // A chained stream may change rate or channel count at a section boundary, but one SoundData
    // has a single rate and layout.
    vorbis_info* cur = ov_info(&vf, section);
    if (cur == nullptr || cur->channels != in_channels || cur->rate != info->rate) {
      return fail("Ogg Vorbis stream changes layout between sections");
    }
    // Tested before appending, so the samples never grow past the bound. It counts frames, not
    // time: a 24 kHz sound may last 30 minutes.
    if (sound->frames() + static_cast<std::size_t>(n) > kMaxFrames) return fail("sound is too long");
    append_frames(*sound, planes, in_channels, static_cast<std::size_t>(n));
  }
  if (sound->frames() == 0) return fail("Ogg Vorbis stream holds no audio");
  return DecodeResult{std::move(sound), {}};
}

// Built byte by byte, so `p` needs no alignment. Widening before the shift keeps a high top byte
// out of a signed int's sign bit.
std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// The layout of a WAVE file's samples, from its format chunk.
struct WavFormat {
  // The format codes used here are 1 for integer PCM, 3 for IEEE float and 0xFFFE for extensible.
  int format = 0, channels = 0, bits = 0;
  std::uint32_t rate = 0;
  // 16-bit stereo gives 4. It can be 0 until check_format() has passed the layout, so no caller
  // may divide by it earlier.
  std::size_t frame_bytes() const { return static_cast<std::size_t>(channels) * static_cast<std::size_t>(bits / 8); }
};

// An empty string means accepted. After that the frame size is not zero, the channels fit the fold
// buffers, and wav_sample() has a branch for the sample type.
std::string check_format(const WavFormat& f) {
  if (f.channels < 1 || f.channels > kMaxSourceChannels || f.rate < static_cast<std::uint32_t>(kMinRate) ||
      f.rate > static_cast<std::uint32_t>(kMaxRate)) {
    return "WAVE file has an unsupported layout";
  }
  const bool pcm = f.format == 1 && (f.bits == 8 || f.bits == 16 || f.bits == 24 || f.bits == 32);
  const bool flt = f.format == 3 && f.bits == 32;
  if (!pcm && !flt) return "WAVE sample format is not supported";
  return {};
}

// The body must hold at least 16 bytes, which both callers check. The file's own byte rate and
// block size are skipped; the frame size is worked out from channels and bits.
WavFormat parse_format(const std::uint8_t* body, std::uint32_t size) {
  WavFormat f;
  f.format = le16(body);
  f.channels = le16(body + 2);
  f.rate = le32(body + 4);
  f.bits = le16(body + 14);
  // The tag replaces 0xFFFE, so check_format() and wav_sample() treat an extensible file like a
  // plain one.
  if (f.format == 0xFFFE && size >= 40) f.format = le16(body + 24);  // extensible: sub-format tag
  return f;
}

// Integers are scaled to about -1 to 1; floats keep their level, even above full scale.
float wav_sample(const WavFormat& f, const std::uint8_t* s) {
  if (f.format == 3) {
    float v;
    std::memcpy(&v, s, 4);
    // One NaN or infinity would spread through whatever it is later summed with, so it becomes
    // silence.
    return std::isfinite(v) ? v : 0.0f;
  }
  switch (f.bits) {
    case 8:
      // 8-bit WAVE samples are unsigned around 128: 192 becomes 0.5 and 0 becomes -1.
      return (static_cast<int>(s[0]) - 128) / 128.0f;
    case 16:
      return static_cast<std::int16_t>(le16(s)) / 32768.0f;
    case 24: {
      // The three bytes go to the top of a 32-bit word so that their sign bit becomes its sign
      // bit; the shift back down then extends it. FF FF FF turns into -256, then -1, the smallest
      // negative step.
      const auto x =
          static_cast<std::int32_t>(std::uint32_t{s[0]} << 8 | std::uint32_t{s[1]} << 16 | std::uint32_t{s[2]} << 24);
      return static_cast<float>(x >> 8) / 8388608.0f;
    }
    default:
      return static_cast<float>(static_cast<std::int32_t>(le32(s))) / 2147483648.0f;
  }
}

// Appends `frames` whole frames of `data` to `out`, folded to mono or stereo
// as they are read, a block of frames at a time.
void append_wav_frames(const WavFormat& f, const std::uint8_t* data, std::size_t frames, SoundData& out) {
  constexpr std::size_t kBlock = 256;  // frames converted per fold: a few KiB on the stack
  const std::size_t fb = f.frame_bytes(), sb = static_cast<std::size_t>(f.bits / 8);
  float planes[kMaxSourceChannels][kBlock];
  const float* plane_ptrs[kMaxSourceChannels];
  for (int c = 0; c < kMaxSourceChannels; ++c) plane_ptrs[c] = planes[c];
  for (std::size_t done = 0; done < frames;) {
    const std::size_t n = std::min(kBlock, frames - done);
    // Splits interleaved frames into one plane per channel, the shape append_frames() takes from
    // the Vorbis decoder too.
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint8_t* frame = data + (done + i) * fb;
      for (int c = 0; c < f.channels; ++c) planes[c][i] = wav_sample(f, frame + static_cast<std::size_t>(c) * sb);
    }
    append_frames(out, plane_ptrs, f.channels, n);
    done += n;
  }
}

// Reserves the exact final size, so the appends that follow do not reallocate. Callers check the
// frame count first, which bounds this allocation.
std::shared_ptr<SoundData> new_wav_sound(const WavFormat& f, std::size_t frames) {
  auto sound = std::make_shared<SoundData>();
  sound->channels = f.channels == 1 ? 1 : 2;
  sound->sample_rate = static_cast<int>(f.rate);
  sound->pcm.reserve(frames * static_cast<std::size_t>(sound->channels));
  return sound;
}

DecodeResult decode_wav(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 12 || std::memcmp(bytes.data() + 8, "WAVE", 4) != 0) return fail("not a WAVE file");
  std::size_t pos = 12;
  WavFormat fmt;
  bool have_fmt = false;
  const std::uint8_t* data = nullptr;
  std::size_t data_size = 0;
  // Walks the chunks by their own sizes, bounded by the bytes really present; the size in the RIFF
  // header is not consulted. The walk ends at the first data chunk, so the format chunk has to
  // come before it.
  while (pos + 8 <= bytes.size()) {
    const std::uint8_t* chunk = bytes.data() + pos;
    const std::uint32_t size = le32(chunk + 4);
    const std::size_t body = pos + 8;
    const std::size_t avail = bytes.size() - body;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16 || size > avail) return fail("WAVE format chunk is truncated");
      fmt = parse_format(chunk + 8, size);
      have_fmt = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      data = bytes.data() + body;
      data_size = std::min<std::size_t>(size, avail);  // a short last chunk keeps what is there
      break;
    }
    if (size > avail) return fail("WAVE chunk runs past the end of the file");
    // Chunks are padded to an even length that their size does not count: a body of 5 bytes moves
    // the position by 8 + 6.
    pos = body + size + (size & 1u);
  }
  if (!have_fmt) return fail("WAVE file has no format chunk");
  if (data == nullptr) return fail("WAVE file has no data chunk");
  // Must come before the division below, which needs a frame size other than zero.
  if (auto why = check_format(fmt); !why.empty()) return fail(why);
  // An incomplete last frame is dropped: 10 bytes of 16-bit stereo make 2 frames.
  const std::size_t frames = data_size / fmt.frame_bytes();
  if (frames == 0) return fail("WAVE file holds no audio");
  if (frames > kMaxFrames) return fail("sound is too long");
  auto sound = new_wav_sound(fmt, frames);
  append_wav_frames(fmt, data, frames, *sound);
  return DecodeResult{std::move(sound), {}};
}

// A WAVE file read in pieces: the decoded samples are the only large
// allocation (the whole file is never held next to them).
DecodeResult decode_wav_stream(std::ifstream& in, std::uintmax_t file_size) {
  std::uint8_t head[12];
  if (!in.read(reinterpret_cast<char*>(head), 12) || std::memcmp(head + 8, "WAVE", 4) != 0)
    return fail("not a WAVE file");
  // Tracks the stream's position by hand, so every branch that goes on to another chunk must leave
  // the stream exactly where the end of the loop puts `pos`.
  std::uintmax_t pos = 12;
  WavFormat fmt;
  bool have_fmt = false;
  while (pos + 8 <= file_size) {
    std::uint8_t chunk[8];
    if (!in.read(reinterpret_cast<char*>(chunk), 8)) break;
    const std::uint32_t size = le32(chunk + 4);
    const std::uintmax_t body = pos + 8;
    const std::uintmax_t avail = file_size - body;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      // The cap comes before the buffer is allocated, so a corrupt size cannot ask for gigabytes.
      if (size < 16 || size > avail || size > kMaxFormatChunk) return fail("WAVE format chunk is truncated");
      std::vector<std::uint8_t> b(size);
      if (!in.read(reinterpret_cast<char*>(b.data()), size)) return fail("cannot read the sound file");
      fmt = parse_format(b.data(), size);
      have_fmt = true;
      if (size & 1u) in.seekg(1, std::ios::cur);
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!have_fmt) return fail("WAVE file has no format chunk");
      if (auto why = check_format(fmt); !why.empty()) return fail(why);
      // A data chunk that claims more than the file holds is cut to what is there, as in
      // decode_wav().
      const std::size_t data_size = static_cast<std::size_t>(std::min<std::uintmax_t>(size, avail));
      const std::size_t fb = fmt.frame_bytes();
      const std::size_t frames = data_size / fb;
      if (frames == 0) return fail("WAVE file holds no audio");
      if (frames > kMaxFrames) return fail("sound is too long");
      auto sound = new_wav_sound(fmt, frames);
      // Pieces hold whole frames, so no sample straddles two reads: 18-byte frames (six channels
      // of 24 bits) give 3640 frames, or 65520 bytes.
      const std::size_t per_read = std::max<std::size_t>(1, kWavReadBytes / fb);
      std::vector<std::uint8_t> buf(per_read * fb);
      for (std::size_t done = 0; done < frames;) {
        const std::size_t n = std::min(per_read, frames - done);
        // The amount was already cut to the file's size, so a short read means the file failed or
        // changed, and the whole sound is refused.
        if (!in.read(reinterpret_cast<char*>(buf.data()), static_cast<std::streamsize>(n * fb)))
          return fail("cannot read the sound file");
        append_wav_frames(fmt, buf.data(), n, *sound);
        done += n;
      }
      return DecodeResult{std::move(sound), {}};
    } else {
      // Checked before the seek because a file stream can seek past its end without reporting an
      // error.
      if (size > avail) return fail("WAVE chunk runs past the end of the file");
      in.seekg(static_cast<std::streamoff>(size + (size & 1u)), std::ios::cur);
    }
    if (size > avail) return fail("WAVE chunk runs past the end of the file");
    pos = body + size + (size & 1u);
  }
  // Reached when the chunks run out, or a chunk header cannot be read, before any data chunk.
  return fail(have_fmt ? "WAVE file has no data chunk" : "WAVE file has no format chunk");
}

}  // namespace

DecodeResult decode_sound(std::span<const std::uint8_t> bytes) {
  // Keeps the size rule for callers that bring their own bytes; decode_sound_file() applies it
  // before reading.
  if (bytes.size() > kMaxEncodedBytes) return fail("sound data is too large");
  if (bytes.size() >= 4 && std::memcmp(bytes.data(), "OggS", 4) == 0) return decode_ogg(bytes);
  if (bytes.size() >= 4 && std::memcmp(bytes.data(), "RIFF", 4) == 0) return decode_wav(bytes);
  return fail("unknown sound format (neither Ogg Vorbis nor WAVE)");
}

DecodeResult decode_sound_file(const std::filesystem::path& path) {
  std::error_code ec;
  // The error_code overloads report a missing or unreadable path as a failed decode instead of
  // throwing.
  if (!std::filesystem::is_regular_file(path, ec)) return fail("no such sound file");
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return fail("cannot read the sound file size");
  if (size > kMaxEncodedBytes) return fail("sound file is too large");
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot open the sound file");
  char magic[4] = {};
  in.read(magic, 4);
  if (in.gcount() == 4 && std::memcmp(magic, "RIFF", 4) == 0) {
    // decode_wav_stream() reads the 12-byte head itself, so it must start at the first byte.
    in.seekg(0);
    return decode_wav_stream(in, size);
  }
  // A file shorter than four bytes leaves the stream in a failed state, in which the seek would do
  // nothing.
  in.clear();
  in.seekg(0);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Catches a file that shrank after its size was taken, which would otherwise leave zeros at the
  // end of the buffer.
  if (static_cast<std::uintmax_t>(in.gcount()) != size) return fail("cannot read the sound file");
  return decode_sound(bytes);
}

}  // namespace tessal_core::audio
