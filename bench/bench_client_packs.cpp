// Start-up sound packs, loaded the client's way beside the libraries it
// stands on, on the same bytes (the build's own bootstrap and common packs):
// - ours: verify and decrypt the pack, walk its zip members, decode every Ogg
//   sound and hand it to the game's sound manager (what the loading screen
//   does for each pack);
// - anchor: OpenSSL AES-128-GCM straight through, libzip reading each member,
//   libvorbisfile decoding it to float samples.
// Target: ours at most 1.5 times the anchor's time. The two take turns,
// several runs each (bench/support/alternation.hpp).
//
// The packs are the ones the build makes beside the client program; the bench
// skips with a message when they have not been built.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <vorbis/vorbisfile.h>
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bench/support/alternation.hpp"
#include "game_client/pack_format.hpp"
#include "game_client/sound.hpp"
#include "tessal/audio/native_engine.hpp"

namespace {

namespace fs = std::filesystem;
using game_client::packs::Bytes;

// The packs the client loads before its first scene.
constexpr const char* kStartupPacks[] = {"bootstrap.zip.enc", "common.zip.enc"};

Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The start-up packs' bytes, read once per process; empty when not built.
const std::vector<Bytes>& startup_packs() {
  static const std::vector<Bytes> packs = [] {
    std::vector<Bytes> out;
    for (const char* name : kStartupPacks) {
      const fs::path path = fs::path(DUSKWARD_PACK_DIR) / name;
      if (!fs::exists(path)) return std::vector<Bytes>{};
      out.push_back(read_file(path));
    }
    return out;
  }();
  return packs;
}

std::int64_t total_bytes(const std::vector<Bytes>& packs) {
  std::int64_t sum = 0;
  for (const auto& pack : packs) sum += static_cast<std::int64_t>(pack.size());
  return sum;
}

void BM_LoadStartupPacks(benchmark::State& state) {
  const auto& packs = startup_packs();
  if (packs.empty()) {
    state.SkipWithError("the client's packs are not built (build the duskward target first)");
    return;
  }
  const auto key = game_client::packs::get_key();
  std::size_t sounds = 0;
  for (auto _ : state) {
    // A sound manager closes its engine when it goes, so each load gets an
    // engine and a manager of its own, made and closed outside the timed part
    // (a closed engine would refuse the sounds without decoding them).
    state.PauseTiming();
    auto engine = std::make_shared<tessal::audio::NativeEngine>(std::nullopt, tessal_core::SoundOutputKind::offline);
    auto manager = std::make_unique<game_client::sound::GameSoundManager>(engine);
    state.ResumeTiming();
    sounds = 0;
    for (const auto& pack : packs) {
      const Bytes archive = game_client::packs::decrypt_bytes(pack, key);
      sounds += game_client::packs::for_each_sound(archive, [&](const std::string& name, std::span<const std::uint8_t> bytes) {
        manager->load_sound_from_memory(name, bytes);
      });
    }
    state.PauseTiming();
    manager.reset();
    engine.reset();
    state.ResumeTiming();
  }
  state.counters["sounds"] = static_cast<double>(sounds);
  state.SetBytesProcessed(state.iterations() * total_bytes(packs));
}
BENCHMARK(BM_LoadStartupPacks)->Unit(benchmark::kMillisecond);

// ---- The anchor: the three libraries called directly ------------------------

Bytes openssl_decrypt(std::span<const std::uint8_t> file, const game_client::packs::Key& key) {
  using game_client::packs::kHeaderBytes;
  using game_client::packs::kNonceBytes;
  using game_client::packs::kTagBytes;
  Bytes plain(file.size() - kHeaderBytes);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  int len = 0;
  EVP_DecryptInit_ex(ctx, EVP_aes_128_gcm(), nullptr, nullptr, nullptr);
  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceBytes), nullptr);
  EVP_DecryptInit_ex(ctx, nullptr, nullptr, key.data(), file.data());
  EVP_DecryptUpdate(ctx, plain.data(), &len, file.data() + kHeaderBytes, static_cast<int>(plain.size()));
  std::uint8_t tag[kTagBytes];
  std::memcpy(tag, file.data() + kNonceBytes, kTagBytes);
  EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagBytes), tag);
  const bool ok = EVP_DecryptFinal_ex(ctx, plain.data() + len, &len) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) plain.clear();
  return plain;
}

// libvorbisfile reading from memory.
struct MemoryStream {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;
};

std::size_t read_memory(void* out, std::size_t size, std::size_t count, void* source) {
  auto& stream = *static_cast<MemoryStream*>(source);
  const std::size_t n = std::min(size * count, stream.size - stream.at);
  std::memcpy(out, stream.data + stream.at, n);
  stream.at += n;
  return size == 0 ? 0 : n / size;
}

int seek_memory(void* source, ogg_int64_t offset, int whence) {
  auto& stream = *static_cast<MemoryStream*>(source);
  const auto base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<ogg_int64_t>(stream.at)
                                                                 : static_cast<ogg_int64_t>(stream.size);
  const ogg_int64_t to = base + offset;
  if (to < 0 || to > static_cast<ogg_int64_t>(stream.size)) return -1;
  stream.at = static_cast<std::size_t>(to);
  return 0;
}

long tell_memory(void* source) { return static_cast<long>(static_cast<MemoryStream*>(source)->at); }

std::vector<float> vorbis_decode(const Bytes& ogg) {
  MemoryStream stream{ogg.data(), ogg.size()};
  OggVorbis_File file;
  const ov_callbacks callbacks{read_memory, seek_memory, nullptr, tell_memory};
  std::vector<float> pcm;
  if (ov_open_callbacks(&stream, &file, nullptr, 0, callbacks) != 0) return pcm;
  const int channels = ov_info(&file, -1)->channels;
  float** planes = nullptr;
  int section = 0;
  long frames = 0;
  while ((frames = ov_read_float(&file, &planes, 4096, &section)) > 0) {
    for (long i = 0; i < frames; ++i) {
      for (int c = 0; c < channels; ++c) pcm.push_back(planes[c][i]);
    }
  }
  ov_clear(&file);
  return pcm;
}

void BM_AnchorOpenSslLibzipVorbisfile(benchmark::State& state) {
  const auto& packs = startup_packs();
  if (packs.empty()) {
    state.SkipWithError("the client's packs are not built (build the duskward target first)");
    return;
  }
  const auto key = game_client::packs::get_key();
  std::size_t sounds = 0;
  for (auto _ : state) {
    std::vector<std::vector<float>> decoded;
    for (const auto& pack : packs) {
      const Bytes archive = openssl_decrypt(pack, key);
      zip_error_t error;
      zip_error_init(&error);
      zip_source_t* source = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
      zip_t* zip = zip_open_from_source(source, ZIP_RDONLY, &error);
      const zip_int64_t entries = zip_get_num_entries(zip, 0);
      for (zip_int64_t i = 0; i < entries; ++i) {
        zip_stat_t stat;
        zip_stat_index(zip, static_cast<zip_uint64_t>(i), 0, &stat);
        const std::string name = stat.name;
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".ogg") != 0) continue;
        Bytes member(static_cast<std::size_t>(stat.size));
        zip_file_t* entry = zip_fopen_index(zip, static_cast<zip_uint64_t>(i), 0);
        zip_fread(entry, member.data(), member.size());
        zip_fclose(entry);
        decoded.push_back(vorbis_decode(member));
      }
      zip_discard(zip);
    }
    sounds = decoded.size();
    benchmark::DoNotOptimize(decoded);
  }
  state.counters["sounds"] = static_cast<double>(sounds);
  state.SetBytesProcessed(state.iterations() * total_bytes(packs));
}
BENCHMARK(BM_AnchorOpenSslLibzipVorbisfile)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  bench_support::run_alternating(
      argc, argv, "OpenSSL AES-128-GCM straight through, libzip reading each member, libvorbisfile decoding it.",
      {{"BM_LoadStartupPacks", "BM_AnchorOpenSslLibzipVorbisfile", "the build's start-up packs"}});
  return 0;
}
