// One frame of the client's match map, beside the engine's own per-frame
// sound update.
// - BM_ClientMapFrame: a GameMap built from Velvet Reel's manifest (the
//   server's own projection of vrl.yaml: areas, walls, doors, windows, the
//   switch, perk machines and wall weapons, every emitter playing), the
//   local player and 3 others, 24 zombies gliding on a 24-entry snapshot
//   every half second; the frame is the map's update (input, entities,
//   pick-ups, radar, surround report) plus the sound step with the map's
//   acoustics bound and binaural (HRTF) rendering on. Reports the main
//   thread's p50 and p99 per frame; target: under 2 ms of a 16.7 ms frame.
// - BM_EngineSoundUpdate: the engine's sound-update case (64 looping moving
//   voices, 1,000 walls) in the same run, as the anchor.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "game_client/game_components/entities/players.hpp"
#include "game_client/game_components/entities/interactive/area.hpp"
#include "game_client/game_components/entities/interactive/match_map.hpp"
#include "game_client/game_components/entities/interactive/roles.hpp"
#include "game_client/game_components/entities/weapons/shooting.hpp"
#include "game_client/game_components/maps/base/game_map.hpp"
#include "game_client/sound.hpp"
#include "game_server/maps/definition.hpp"
#include "tessal/audio/native_engine.hpp"
#include "tessal/audio/native_map_acoustics.hpp"
#include "tessal/audio/tests/support/wav.hpp"
#include "tessal/core/main_thread.hpp"
#include "tessal/maps/map2d.hpp"

namespace {

namespace maps = game_client::game_components::maps;
namespace entities = game_client::game_components::entities;
using tessal::utils::Json;

constexpr int kZombies = 24;
constexpr int kOtherPlayers = 3;
constexpr int kSnapshotFrames = 30;  // the server's snapshot every half second
constexpr int kWalls = 1000;
constexpr double kMapSide = 200.0;

std::vector<std::uint8_t> tone_wav(double seconds) { return tessal::audio::testing::sine_wav(220.0, seconds, 0.3); }

Json vrl_manifest() {
  const auto definition =
      game_server::maps::load_map_definition(std::filesystem::path(DUSKWARD_SOURCE_DIR) / "game_server/map_definitions/vrl.yaml");
  Json manifest = definition.public_manifest();
  manifest["weapon_catalog"] = Json::object();
  return manifest;
}

class VrlMap : public maps::GameMap {
 public:
  explicit VrlMap(maps::GameMapServices services) : GameMap(0, 0, 300, 200, std::move(services)) {}
  void setup_scene() override { path_name_ = "vrl"; }
};

void BM_ClientMapFrame(benchmark::State& state) {
  auto engine = std::make_shared<tessal::audio::NativeEngine>(std::nullopt, tessal_core::SoundOutputKind::offline);
  auto& manager = game_client::sound::setup({engine, true});
  const auto step = tone_wav(0.15);
  const auto loop = tone_wav(1.0);
  for (const char* name : {"zmb_step1", "zmb_step2", "zmb_step3", "zmb_amb1", "zmb_amb2", "zmb_amb3", "zmb_amb4",
                           "zmb_amb5", "zmb_amb6", "beep", "connect", "window_break1", "window_break2",
                           "window_break3", "window_break4", "window_break5"}) {
    manager.load_sound_from_memory(name, step);
  }
  for (const char* name : {"door_loop1", "door_loop2", "window_loop1", "window_loop2", "window_loop3", "window_loop4",
                           "window_loop5", "wind1", "mus_ironbrew_jingle", "mus_revive_jingle", "perk_machine",
                           "zombie_teather", "zombie_music"}) {
    manager.load_sound_from_memory(name, loop);
  }
  tessal_core::FakeClock clock(1000.0);
  tessal_core::SeededRng rng(9);
  entities::ScopedWorldServices world(clock, rng);
  tessal::core::FrameScheduler scheduler(clock);
  tessal::utils::TopicBus bus;
  entities::weapons::set_scheduler(&scheduler);
  entities::set_session_link_for_tests({[](const Json&) { return true; }, [] { return false; }});

  maps::GameMapServices services;
  services.sound_manager = &manager;
  services.scheduler = &scheduler;
  services.clock = &clock;
  services.bus = &bus;
  services.post_to_main = [](std::function<void()>) { return false; };
  auto map = maps::GameMap::create<VrlMap>(services);
  map->own_name_source = [] { return std::string("ana"); };
  map->apply_map_manifest_data(Json{{"manifest", vrl_manifest()}});
  // The emitters of the manifest: the perk machines advertise as after the power.
  for (const auto& perk : *map->get_entities_by_tag("perk")) {
    if (auto* machine = dynamic_cast<entities::interactive::PerkMachine*>(perk.get())) machine->play_sound();
  }

  const auto areas = map->client_areas();
  const double cx = areas.empty() ? 50.0 : (areas.front()->min_x + areas.front()->max_x) / 2;
  const double cz = areas.empty() ? 50.0 : (areas.front()->min_y + areas.front()->max_y) / 2;
  map->create_object_data(Json{{"type", "player"}, {"name", "ana"}, {"character", "Halvorsen"}, {"position", {cx, 0.0, cz}}});
  for (int i = 0; i < kOtherPlayers; ++i) {
    map->create_object_data(Json{{"type", "player"},
                                 {"name", "p" + std::to_string(i)},
                                 {"character", "Brodie"},
                                 {"position", {cx + 2.0 * (i + 1), 0.0, cz}}});
  }
  std::mt19937 place(3);
  std::uniform_real_distribution<double> around(-18.0, 18.0);
  std::vector<std::pair<double, double>> at;
  for (int i = 0; i < kZombies; ++i) {
    at.emplace_back(cx + around(place), cz + around(place));
    map->create_object_data(Json{{"type", "standard"},
                                 {"object", "zombie"},
                                 {"name", "z" + std::to_string(i)},
                                 {"position", {at.back().first, 0.0, at.back().second}}});
  }
  const game_client::input::PlayerInput idle;
  map->input_source = [&idle]() -> const game_client::input::PlayerInput* { return &idle; };

  std::vector<double> times;
  times.reserve(1 << 16);
  std::int64_t frame = 0;
  for (auto _ : state) {
    clock.advance(1.0 / 60);
    const auto start = std::chrono::steady_clock::now();
    if (frame % kSnapshotFrames == 0) {
      const double sign = (frame / kSnapshotFrames) % 2 == 0 ? 1.0 : -1.0;
      Json moves = Json::array();
      for (int i = 0; i < kZombies; ++i) {
        at[i].first += 0.9 * sign;
        moves.push_back({{"name", "z" + std::to_string(i)}, {"position", {at[i].first, 0.0, at[i].second}}});
      }
      map->move_zombies_data(Json{{"moves", moves}});
    }
    scheduler.run_due();
    map->update();
    manager.update();
    times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    ++frame;
  }
  std::sort(times.begin(), times.end());
  if (!times.empty()) {
    state.counters["p50_us"] = times[times.size() / 2];
    state.counters["p99_us"] = times[std::min(times.size() - 1, times.size() * 99 / 100)];
  }
  state.counters["zombies"] = static_cast<double>(map->get_entities_by_tag("enemy")->size());
  state.counters["entities"] = static_cast<double>(map->entities().size());
  state.counters["acoustic_walls"] = static_cast<double>(map->acoustic_wall_segments().size());
  map.reset();
  entities::set_session_link_for_tests({});
  entities::weapons::set_scheduler(nullptr);
  game_client::sound::close();
}
BENCHMARK(BM_ClientMapFrame)->Unit(benchmark::kMicrosecond)->Iterations(3000);

void add_random_walls(tessal::maps::Map2D& map, int walls) {
  std::mt19937 rng(42);
  std::uniform_real_distribution<double> coord(0.0, kMapSide);
  std::uniform_real_distribution<double> length(2.0, 12.0);
  std::uniform_real_distribution<double> angle(0.0, 6.283185307179586);
  for (int i = 0; i < walls; ++i) {
    const double x = coord(rng), z = coord(rng), l = length(rng), a = angle(rng);
    map.add_wall({x, 0, z}, {x + l * std::cos(a), 0, z + l * std::sin(a)});
  }
}

void BM_EngineSoundUpdate(benchmark::State& state) {
  constexpr int kVoices = 64;
  auto engine = std::make_shared<tessal::audio::NativeEngine>(std::nullopt, tessal_core::SoundOutputKind::offline);
  tessal::audio::SoundManager manager{engine};
  manager.load_sound(tone_wav(1.0), std::string("loop"));
  manager.set_listener_position(kMapSide / 2, 0, kMapSide / 2);
  tessal::maps::Map2D walls("walls", kMapSide, kMapSide);
  add_random_walls(walls, kWalls);
  manager.set_active_map(std::make_shared<tessal::audio::NativeMapAcoustics>(walls.native_map_shared()));
  manager.add_channel_group("zombie_voices", kVoices);
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> coord(0.0, kMapSide);
  std::vector<tessal::audio::SoundChannelPtr> held;
  for (int i = 0; i < kVoices; ++i) {
    held.push_back(manager.play3d("loop", {coord(rng), 0.0, coord(rng)},
                                  {.looping = true, .channel_group = "zombie_voices"}));
  }
  std::int64_t frame = 0;
  for (auto _ : state) {
    for (auto& voice : held) {
      auto p = voice->position();
      p[0] += 0.05 * ((frame % 40) < 20 ? 1 : -1);
      voice->set_position(p);
    }
    manager.update();
    ++frame;
  }
  state.counters["voices"] = kVoices;
  state.counters["walls"] = kWalls;
  manager.close();
}
BENCHMARK(BM_EngineSoundUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
