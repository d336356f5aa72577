// The client mixer and the self-update's download, each beside its anchor:
// - GameSoundManager::play (group look-up under its lock, one
//   multiplication) against the engine's SoundManager::play for the same
//   sound; target: at most 1.2 times the engine's time. Both play on the
//   offline output, which renders only when asked: every kPlaysPerRender
//   plays the clock stops and the mix is rendered until the short tone has
//   ended, so the voice budget never fills and every timed play is an
//   accepted one (a refused play fails the run).
// - download_update (8 KiB reports, SHA-256, file) against bare libcurl
//   writing the same 8 MiB from the loopback stand-in to a file; target: at
//   least 0.8 times libcurl's throughput.
// Each pair takes turns, several runs each (bench/support/alternation.hpp).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/alternation.hpp"
#include "game_client/sound.hpp"
#include "game_client/testing/update_service.hpp"
#include "game_client/update/update.hpp"
#include "tessal/audio/native_engine.hpp"
#include "tessal/audio/tests/support/wav.hpp"

namespace {

namespace fs = std::filesystem;
// A release-sized package would take seconds per run; 8 MiB shows the
// per-byte cost without that.
constexpr std::size_t kPackageBytes = 8 << 20;
// Plays between renders: well below the mixer's voice budget (512), so no
// play in a batch can be refused for want of a voice.
constexpr int kPlaysPerRender = 128;
// The tone's length (10 ms) and the render after a batch: two mixer blocks
// (about 43 ms), past the tone's end, so the batch's voices are over.
constexpr double kToneSeconds = 0.01;
constexpr std::size_t kRenderFrames = 2048;

std::shared_ptr<tessal::audio::NativeEngine> offline_engine() {
  return std::make_shared<tessal::audio::NativeEngine>(std::nullopt, tessal_core::SoundOutputKind::offline);
}

// A refused play still returns a channel, one the engine never started.
bool accepted(const tessal::audio::SoundChannelPtr& channel) { return channel && channel->channel_id() != 0; }

// Times `play` (true when the engine took the voice) with an untimed render
// after every kPlaysPerRender plays.
template <typename Play>
void timed_plays(benchmark::State& state, tessal::audio::NativeEngine& engine, Play&& play) {
  auto* output = engine.native().offline_output();
  std::vector<float> mix(2 * kRenderFrames);
  std::int64_t refused = 0;
  int in_batch = 0;
  for (auto _ : state) {
    if (!play()) ++refused;
    if (++in_batch == kPlaysPerRender) {
      state.PauseTiming();
      output->render_into(mix.data(), kRenderFrames);
      engine.update();  // retires the ended voices, as a frame does
      in_batch = 0;
      state.ResumeTiming();
    }
  }
  if (refused > 0) state.SkipWithError("plays were refused: the figure would not be a play's cost");
}

void BM_GameSoundManagerPlay(benchmark::State& state) {
  const auto engine = offline_engine();
  game_client::sound::GameSoundManager manager(engine);
  const auto wav = tessal::audio::testing::sine_wav(480.0, kToneSeconds, 0.3);
  manager.load_sound_from_memory("tone", wav);
  for (const char* g : {"environment", "music", "players", "powerups", "ui", "weapons", "zombies"}) {
    manager.soundgroup_volume(g, 0.8);
  }
  const std::optional<std::string> group = std::string("weapons");
  timed_plays(state, *engine, [&] { return accepted(manager.play("tone", 0.5, group)); });
}
BENCHMARK(BM_GameSoundManagerPlay);

void BM_EngineSoundManagerPlay(benchmark::State& state) {
  const auto engine = offline_engine();
  tessal::audio::SoundManager manager(engine);
  const auto wav = tessal::audio::testing::sine_wav(480.0, kToneSeconds, 0.3);
  manager.load_sound_from_memory("tone", wav);
  tessal::audio::PlayOptions options;
  options.volume = 0.4;
  timed_plays(state, *engine, [&] { return accepted(manager.play("tone", options)); });
}
BENCHMARK(BM_EngineSoundManagerPlay);

struct Loopback {
  Loopback() : dir(fs::temp_directory_path() / ("duskward-bench-" + std::to_string(::getpid()))) {
    fs::create_directories(dir);
    ca = game_client::testing::make_test_ca(dir / "ca");
    service = std::make_unique<game_client::testing::UpdateService>(ca);
    package.resize(kPackageBytes);
    for (std::size_t i = 0; i < package.size(); ++i) package[i] = static_cast<char>(i * 131);
    service->set("/p.zip", game_client::testing::Route{200, package});
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(package.data(), package.size(), md, &len, EVP_sha256(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    for (unsigned i = 0; i < len; ++i) {
      sha256 += kHex[md[i] >> 4];
      sha256 += kHex[md[i] & 0xF];
    }
    game_client::update::set_service_for_testing(
        game_client::update::ServiceSettings{service->url("/m.json"), ca.ca_file, {}});
  }
  ~Loopback() {
    service.reset();
    fs::remove_all(dir);
  }
  fs::path dir;
  game_client::testing::TestCa ca;
  std::unique_ptr<game_client::testing::UpdateService> service;
  std::string package;
  std::string sha256;
};

Loopback& loopback() {
  static Loopback l;
  return l;
}

void BM_DownloadUpdate(benchmark::State& state) {
  auto& l = loopback();
  auto session = game_client::update::create_requests_session("Duskward", "2026.9.25");
  std::int64_t reports = 0;
  for (auto _ : state) {
    game_client::update::download_update(l.service->url("/p.zip"), l.dir / "ours.zip", *session,
                                         [&reports](std::int64_t, std::int64_t) { ++reports; }, l.sha256);
  }
  benchmark::DoNotOptimize(reports);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPackageBytes));
}
BENCHMARK(BM_DownloadUpdate)->Unit(benchmark::kMillisecond);

void BM_BareLibcurl(benchmark::State& state) {
  auto& l = loopback();
  const std::string url = l.service->url("/p.zip");
  const std::string ca = l.ca.ca_file.string();
  for (auto _ : state) {
    FILE* out = std::fopen((l.dir / "bare.zip").c_str(), "wb");
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, out);
    curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    std::fclose(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPackageBytes));
}
BENCHMARK(BM_BareLibcurl)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  bench_support::run_alternating(
      argc, argv,
      "the engine's SoundManager::play for the same sound; bare libcurl writing the same 8 MiB from the loopback "
      "stand-in to a file.",
      {{"BM_GameSoundManagerPlay", "BM_EngineSoundManagerPlay", "one play"},
       {"BM_DownloadUpdate", "BM_BareLibcurl", "8 MiB from the loopback stand-in to a file", true}});
  return 0;
}
