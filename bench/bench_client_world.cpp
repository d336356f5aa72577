// One client match frame of world objects, beside the engine's own per-frame
// sound update.
// - BM_ClientWorldFrame: 24 zombies (a snapshot each half second, updated
//   twice per frame as the match map does, gliding and stepping within 20
//   units of the listener) and the battle map's emitters (door, window and
//   wall-weapon loops, perk machines advertising), then the sound step, with
//   binaural rendering on and an active map of walls. Reports the main
//   thread's p50 and p99 per frame; target: p99 under 2 ms of a 16.7 ms frame.
//   After each frame, outside the timed part, the mixer renders the frame's
//   audio (800 frames at 48 kHz) as the sound device would take it, so
//   voices play out, end and give their place back as in the game (without
//   it no voice ever ended, and the mixer's voices filled within seconds).
// - BM_EngineSoundUpdate: the engine's sound-update case (64 looping moving
//   voices, 1,000 walls) in the same run, as the anchor; the two take turns,
//   several runs each (bench/support/alternation.hpp).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/support/alternation.hpp"
#include "bench/support/engine_sound_update.hpp"
#include "game_client/game_components/entities/interactive/door.hpp"
#include "game_client/game_components/entities/interactive/match_map.hpp"
#include "game_client/game_components/entities/interactive/perk_tonic.hpp"
#include "game_client/game_components/entities/interactive/wall_weapon.hpp"
#include "game_client/game_components/entities/static/window.hpp"
#include "game_client/game_components/entities/zombie.hpp"
#include "game_client/sound.hpp"
#include "tessal/audio/native_engine.hpp"
#include "tessal/audio/native_map_acoustics.hpp"
#include "tessal/audio/tests/support/wav.hpp"
#include "tessal/maps/map2d.hpp"
#include "tessal_core/src/audio/mixer.hpp"
#include "tessal_core/src/audio/outputs.hpp"

namespace {

namespace entities = game_client::game_components::entities;
using tessal::maps::Position;

constexpr double kMapSide = 200.0;
constexpr int kZombies = 24;
constexpr int kWalls = 1000;
constexpr int kFramesPerSecond = 60;
// Audio frames the device takes in one frame of the game.
constexpr std::size_t kAudioFramesPerFrame = tessal_core::audio::kSampleRate / kFramesPerSecond;

// A 220 Hz tone, the sound every emitter of the scene plays.
std::vector<std::uint8_t> tone_wav(double seconds) { return tessal::audio::testing::sine_wav(220.0, seconds, 0.3); }

// The match map as the world objects see it, over a real 2D map.
class BenchMap : public tessal::maps::Map2D, public entities::MatchMap {
 public:
  explicit BenchMap(tessal_core::Clock& clock)
      : tessal::maps::Map2D("bench", kMapSide, kMapSide), scheduler_(clock), timers_(scheduler_, clock) {}
  tessal::maps::Entity* local_player() override { return player.get(); }
  entities::PerkRecipient* perk_recipient() override { return nullptr; }
  void update_entity_position(const tessal::maps::EntityPtr& e, const Position& p) override {
    tessal::maps::Map2D::update_entity_position(e, p);
  }
  void rebuild_acoustic_geometry() override { tessal::maps::Map2D::rebuild_acoustic_geometry(); }
  bool open_window_acoustic_geometry(const entities::static_entities::Window&) override { return false; }
  bool is_input_locked() const override { return false; }
  void set_input_lock(bool) override {}
  void set_power_status(bool) override {}
  void enable_perks() override {}
  entities::interactive::Area* get_area(const std::string&) override { return nullptr; }
  void send_action(const tessal::utils::Json&) override {}
  game_client::game_components::sequence::MapTimers& timers() override { return timers_; }
  void run_due() { scheduler_.run_due(); }

  std::shared_ptr<tessal::maps::Entity> player = std::make_shared<tessal::maps::Entity>("player");

 private:
  tessal::core::FrameScheduler scheduler_;
  game_client::game_components::sequence::MapTimers timers_;
};

void BM_ClientWorldFrame(benchmark::State& state) {
  auto engine = std::make_shared<tessal::audio::NativeEngine>(std::nullopt, tessal_core::SoundOutputKind::offline);
  auto& manager = game_client::sound::setup({engine, true});
  const auto step = tone_wav(0.15);
  const auto loop = tone_wav(1.0);
  for (const char* name : {"zmb_step1", "zmb_step2", "zmb_step3", "zmb_amb1", "zmb_amb2", "zmb_amb3", "zmb_amb4",
                           "zmb_amb5", "zmb_amb6"}) {
    manager.load_sound_from_memory(name, step);
  }
  for (const char* name : {"door_loop1", "door_loop2", "window_loop1", "window_loop2", "window_loop3", "window_loop4",
                           "window_loop5", "wind1", "mus_ironbrew_jingle", "mus_revive_jingle", "perk_machine"}) {
    manager.load_sound_from_memory(name, loop);
  }
  tessal_core::FakeClock clock(1000.0);
  tessal_core::SeededRng rng(9);
  entities::ScopedWorldServices services(clock, rng);
  BenchMap map(clock);
  bench_support::add_random_walls(map, kWalls, kMapSide);
  map.player->position = {kMapSide / 2, 0, kMapSide / 2};
  manager.set_listener_position(std::vector<double>{kMapSide / 2, 0, kMapSide / 2}, std::vector<double>{0, 0, 1});
  manager.set_active_map(std::make_shared<tessal::audio::NativeMapAcoustics>(map.native_map_shared()));

  // The battle map's emitters near the listener: 16 loops, which with the 12
  // zombie voices stay within the mixer's voices.
  std::vector<tessal::maps::EntityPtr> keep;
  const double c = kMapSide / 2;
  for (int i = 0; i < 4; ++i) {
    auto door = std::make_shared<entities::interactive::Door>(Position{c - 15 + 6.0 * i, 0, c + 8});
    door->game_map = &map;
    map.add_entity(door);
  }
  for (int i = 0; i < 5; ++i) map.add_entity(std::make_shared<entities::static_entities::Window>(Position{c - 18 + 5.0 * i, 0, c - 12}, 60));
  for (int i = 0; i < 3; ++i) map.add_entity(std::make_shared<entities::interactive::WallWeapon>(Position{c + 10, 0, c - 5 + 5.0 * i}, "m16"));
  for (const char* jingle : {"mus_ironbrew_jingle", "mus_revive_jingle"}) {
    auto perk = std::make_shared<entities::interactive::PerkTonic>(Position{c - 10, 0, c + (jingle[4] == 'i' ? 3 : -3)},
                                                                   jingle, "", "j", "perk");
    perk->play_sound();
    perk->in_use = false;
    map.add_entity(perk);
  }
  map.rebuild_acoustic_geometry();
  std::vector<std::shared_ptr<entities::Zombie>> zombies;
  std::mt19937 place(3);
  std::uniform_real_distribution<double> around(-18.0, 18.0);
  for (int i = 0; i < kZombies; ++i) {
    auto zombie = std::make_shared<entities::Zombie>("z" + std::to_string(i), 60,
                                                     Position{c + around(place), 0, c + around(place)}, &map);
    map.add_entity(zombie);
    zombie->set_network_position(zombie->position);
    zombies.push_back(zombie);
  }
  auto* output = engine->native().offline_output();
  std::vector<float> block(2 * kAudioFramesPerFrame);
  std::vector<double> times;
  times.reserve(1 << 16);
  std::int64_t frame = 0;
  for (auto _ : state) {
    clock.advance(1.0 / kFramesPerSecond);
    const auto start = std::chrono::steady_clock::now();
    if (frame % 30 == 0) {
      // The server's snapshot: every zombie moves 0.9 units toward or away from the listener.
      const double sign = (frame / 30) % 2 == 0 ? 1.0 : -1.0;
      for (auto& z : zombies) z->set_network_position(Position{z->position.x + 0.9 * sign, 0, z->position.z});
    }
    map.run_due();
    map.update();
    for (auto& z : zombies) z->update();  // the map updates enemies a second time
    manager.update();
    times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    ++frame;
    state.PauseTiming();
    output->render_into(block.data(), kAudioFramesPerFrame);
    benchmark::DoNotOptimize(block.data());
    state.ResumeTiming();
  }
  std::sort(times.begin(), times.end());
  if (!times.empty()) {
    state.counters["p50_us"] = times[times.size() / 2];
    state.counters["p99_us"] = times[std::min(times.size() - 1, times.size() * 99 / 100)];
  }
  state.counters["zombies"] = kZombies;
  zombies.clear();
  game_client::sound::close();
}
BENCHMARK(BM_ClientWorldFrame)->Unit(benchmark::kMicrosecond)->Iterations(3000);

// The anchor, shared with the other client frame benchmark.
using bench_support::BM_EngineSoundUpdate;
BENCHMARK(BM_EngineSoundUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  const auto runs = bench_support::run_alternating(
      argc, argv, "the engine's own sound update: 64 looping voices moving over 1,000 walls, binaural.",
      {{"BM_ClientWorldFrame", "BM_EngineSoundUpdate", "one frame of the world objects and the sound step"}});
  if (const auto it = runs.find("BM_ClientWorldFrame"); it != runs.end() && it->second.counters.contains("p99_us")) {
    std::printf("\nClient world frame p50 %s us, p99 %s us (median [range] of the runs; target p99 under 2000 us)\n",
                bench_support::Spread::of(it->second.counters.at("p50_us")).text("%.0f").c_str(),
                bench_support::Spread::of(it->second.counters.at("p99_us")).text("%.0f").c_str());
  }
  return 0;
}
