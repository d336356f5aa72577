// The map manifest's way in, beside the libraries it stands on, on the same
// bytes: a manifest of about 4 MiB (the clients' limit) in 600-byte chunks.
// - ours: the session's ManifestAssembler from the start message through
//   every chunk to the completion and the published record (strict base64
//   of each chunk, length and SHA-256 checks, the bounded wire reader's
//   parse, the record handed to the topic);
// - anchor: OpenSSL's base64 decoder on each chunk, OpenSSL's SHA-256 of the
//   joined bytes and one nlohmann parse of them.
// The messages arrive already parsed (the transport's reading of each packet
// is the session's receive step, measured elsewhere). Target: ours at most
// 1.5 times the anchor's time. The two take turns, several runs each
// (bench/support/alternation.hpp).
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/support/alternation.hpp"
#include "game_client/client/manifests.hpp"
#include "tessal/utils/wire.hpp"
#include "tessal_core/src/support/clock.hpp"

namespace {

using game_client::client::Json;
using game_client::client::MAX_MAP_MANIFEST_CHUNK_BYTES;
using game_client::client::MAX_MAP_MANIFEST_TRANSFER_BYTES;

std::string base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < len; ++i) {
    out += kHex[md[i] >> 4];
    out += kHex[md[i] & 0xF];
  }
  return out;
}

// A map-like document (cells with coordinates, kinds and sounds) grown until
// its compact text is just under the clients' limit.
struct Transfer {
  std::string text;
  Json start;
  std::vector<Json> chunks;
  std::vector<std::string> chunk_texts;  // the base64 of each chunk, for the anchor
  Json complete;
};

const Transfer& transfer() {
  static const Transfer t = [] {
    Transfer out;
    const auto cell = [](std::size_t i) {
      return Json{{"x", static_cast<int>(i % 512)},
                  {"y", static_cast<int>(i / 512)},
                  {"kind", i % 7 == 0 ? "wall" : "floor"},
                  {"sound", "step_concrete"}};
    };
    Json manifest = {{"id", "vrl"}, {"name", "Velvet Reel"}, {"cells", Json::array()}};
    // A typical cell's text and its comma; a few KiB are left for the rest.
    const std::size_t per_cell = tessal::utils::wire::dump_compact(cell(51'400)).size() + 1;
    const std::size_t cells = (MAX_MAP_MANIFEST_TRANSFER_BYTES - 4096) / per_cell;
    for (std::size_t i = 0; i < cells; ++i) manifest["cells"].push_back(cell(i));
    out.text = tessal::utils::wire::dump_compact(manifest);
    while (out.text.size() > MAX_MAP_MANIFEST_TRANSFER_BYTES) {
      for (int i = 0; i < 100; ++i) manifest["cells"].erase(manifest["cells"].size() - 1);
      out.text = tessal::utils::wire::dump_compact(manifest);
    }
    const std::size_t count = (out.text.size() + MAX_MAP_MANIFEST_CHUNK_BYTES - 1) / MAX_MAP_MANIFEST_CHUNK_BYTES;
    out.start = {{"action", "map_manifest_transfer_start"},
                 {"transfer_id", "bench"},
                 {"definition_id", "vrl"},
                 {"chunk_count", count},
                 {"byte_length", out.text.size()},
                 {"sha256", sha256_hex(out.text)},
                 {"id", 1}};
    for (std::size_t i = 0; i < count; ++i) {
      out.chunk_texts.push_back(base64(std::string_view(out.text).substr(i * MAX_MAP_MANIFEST_CHUNK_BYTES,
                                                                         MAX_MAP_MANIFEST_CHUNK_BYTES)));
      out.chunks.push_back({{"action", "map_manifest_transfer_chunk"},
                            {"transfer_id", "bench"},
                            {"index", i},
                            {"data", out.chunk_texts.back()}});
    }
    out.complete = {{"action", "map_manifest_transfer_complete"}, {"transfer_id", "bench"}};
    return out;
  }();
  return t;
}

void BM_ManifestAssembler(benchmark::State& state) {
  const auto& t = transfer();
  tessal_core::FakeClock clock;
  std::size_t published = 0;
  std::size_t lost = 0;
  for (auto _ : state) {
    game_client::client::ManifestAssembler assembler(
        clock, [&published](const Json& record) { published += record.contains("manifest") ? 1 : 0; },
        [&lost] { ++lost; });
    assembler.start(t.start);
    for (const auto& chunk : t.chunks) assembler.chunk(chunk);
    assembler.complete(t.complete);
  }
  if (lost != 0 || published != static_cast<std::size_t>(state.iterations())) {
    state.SkipWithError("a transfer was not published");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * t.text.size()));
}
BENCHMARK(BM_ManifestAssembler)->Unit(benchmark::kMillisecond);

void BM_OpenSslBase64Sha256NlohmannParse(benchmark::State& state) {
  const auto& t = transfer();
  std::string joined;
  std::vector<unsigned char> piece(MAX_MAP_MANIFEST_CHUNK_BYTES + 3);
  for (auto _ : state) {
    joined.clear();
    for (const auto& text : t.chunk_texts) {
      const int n = EVP_DecodeBlock(piece.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                    static_cast<int>(text.size()));
      // EVP_DecodeBlock counts the padding's zero bytes in.
      std::size_t size = static_cast<std::size_t>(n);
      if (text.size() >= 1 && text[text.size() - 1] == '=') --size;
      if (text.size() >= 2 && text[text.size() - 2] == '=') --size;
      joined.append(reinterpret_cast<const char*>(piece.data()), size);
    }
    benchmark::DoNotOptimize(sha256_hex(joined));
    auto parsed = nlohmann::json::parse(joined);
    benchmark::DoNotOptimize(parsed);
  }
  if (joined != t.text) state.SkipWithError("the anchor decoded other bytes");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * t.text.size()));
}
BENCHMARK(BM_OpenSslBase64Sha256NlohmannParse)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  bench_support::run_alternating(
      argc, argv, "OpenSSL's base64 decoder on each chunk, OpenSSL's SHA-256 of the joined bytes, one nlohmann parse.",
      {{"BM_ManifestAssembler", "BM_OpenSslBase64Sha256NlohmannParse", "a 4 MiB manifest in 600-byte chunks"}});
  return 0;
}
