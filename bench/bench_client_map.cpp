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
// - BM_ClientMapCombatFrame: the same match in a fight, each frame with the
//   server's reports of 4 shots, 6 hits, 3 kills and a snapshot handed to the
//   map's topics (its play handlers) before the frame's own work; same
//   counters, same target.
// - BM_EngineSoundUpdate: the engine's sound-update case (64 looping moving
//   voices, 1,000 walls) in the same run, as the anchor; the cases take
//   turns, several runs each (bench/support/alternation.hpp).
// Between timed frames 1/60 s of the mix is rendered, as the device's pull
// would, so voices end and every timed play is an accepted one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/support/alternation.hpp"
#include "bench/support/engine_sound_update.hpp"
#include "game_client/game_components/entities/players.hpp"
#include "game_client/game_components/entities/interactive/area.hpp"
#include "game_client/game_components/entities/interactive/match_map.hpp"
#include "game_client/game_components/entities/interactive/roles.hpp"
#include "game_client/game_components/entities/weapons/create_weapon.hpp"
#include "game_client/game_components/entities/weapons/shooting.hpp"
#include "game_client/game_components/maps/base/game_map.hpp"
#include "game_client/sound.hpp"
#include "game_server/maps/definition.hpp"
#include "tessal/audio/native_engine.hpp"
#include "tessal/audio/tests/support/wav.hpp"
#include "tessal/core/main_thread.hpp"

namespace {

namespace maps = game_client::game_components::maps;
namespace entities = game_client::game_components::entities;
using tessal::utils::Json;

constexpr int kZombies = 24;
constexpr int kOtherPlayers = 3;
constexpr int kSnapshotFrames = 30;  // the server's snapshot every half second
// One frame's worth of the mix at 48 kHz and 60 frames a second.
constexpr std::size_t kFrameAudio = 48000 / 60;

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

// The match the frames run in: Velvet Reel from its manifest, every emitter
// playing, the local player and the others, the zombies placed around the
// first area's centre. Sets the process-wide services the map's entities
// reach (world clock and Rng, weapon scheduler, session link) and clears
// them again when it goes.
struct MatchBed {
  MatchBed()
      : engine(std::make_shared<tessal::audio::NativeEngine>(std::nullopt, tessal_core::SoundOutputKind::offline)),
        manager(game_client::sound::setup({engine, true})),
        world(clock, rng),
        scheduler(clock) {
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
    entities::weapons::set_scheduler(&scheduler);
    entities::set_session_link_for_tests({[](const Json&) { return true; }, [] { return false; }});

    maps::GameMapServices services;
    services.sound_manager = &manager;
    services.scheduler = &scheduler;
    services.clock = &clock;
    services.bus = &bus;
    services.post_to_main = [](std::function<void()>) { return false; };
    map = maps::GameMap::create<VrlMap>(services);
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
    for (int i = 0; i < kZombies; ++i) {
      at.emplace_back(cx + around(place), cz + around(place));
      spawn_zombie(i);
    }
    map->input_source = [this]() -> const game_client::input::PlayerInput* { return &idle; };
  }
  ~MatchBed() {
    map.reset();
    entities::set_session_link_for_tests({});
    entities::weapons::set_scheduler(nullptr);
    game_client::sound::close();
  }
  MatchBed(const MatchBed&) = delete;
  MatchBed& operator=(const MatchBed&) = delete;

  static std::string zombie(int i) { return "z" + std::to_string(i); }

  void spawn_zombie(int i) {
    map->create_object_data(Json{{"type", "standard"},
                                 {"object", "zombie"},
                                 {"name", zombie(i)},
                                 {"position", {at[i].first, 0.0, at[i].second}}});
  }

  // The server's snapshot of every zombie, each 0.9 units along x (sign
  // +1 or -1, so the zombies glide back and forth around their places).
  void snapshot(double sign) {
    Json moves = Json::array();
    for (int i = 0; i < kZombies; ++i) {
      at[i].first += 0.9 * sign;
      moves.push_back({{"name", zombie(i)}, {"position", {at[i].first, 0.0, at[i].second}}});
    }
    map->move_zombies_data(Json{{"moves", moves}});
  }

  // The frame's own work after the network's: timers, the map, the mix.
  void run_frame() {
    scheduler.run_due();
    map->update();
    manager.update();
  }

  // What the device's pull does between frames: 1/60 s of the mix rendered
  // (untimed: it runs on the audio thread in the game). Without it the
  // offline output never plays on, no voice ever ends, the voice budget fills
  // within seconds and every later play is refused, which costs far less
  // than a real one.
  void play_on() { engine->native().offline_output()->render_into(mix.data(), kFrameAudio); }

  // Sets the p50/p99 counters from the frames' times, then the scene's size.
  void report(benchmark::State& state, std::vector<double>& times) {
    std::sort(times.begin(), times.end());
    if (!times.empty()) {
      state.counters["p50_us"] = times[times.size() / 2];
      state.counters["p99_us"] = times[std::min(times.size() - 1, times.size() * 99 / 100)];
    }
    state.counters["zombies"] = static_cast<double>(map->get_entities_by_tag("enemy")->size());
    state.counters["entities"] = static_cast<double>(map->entities().size());
    state.counters["acoustic_walls"] = static_cast<double>(map->acoustic_wall_segments().size());
  }

  std::shared_ptr<tessal::audio::NativeEngine> engine;
  game_client::sound::GameSoundManager& manager;
  tessal_core::FakeClock clock{1000.0};
  tessal_core::SeededRng rng{9};
  entities::ScopedWorldServices world;
  tessal::core::FrameScheduler scheduler;
  const game_client::input::PlayerInput idle{};
  tessal::utils::TopicBus bus;
  std::shared_ptr<maps::GameMap> map;
  std::vector<std::pair<double, double>> at;
  std::vector<float> mix = std::vector<float>(2 * kFrameAudio);
};

void BM_ClientMapFrame(benchmark::State& state) {
  MatchBed bed;
  std::vector<double> times;
  times.reserve(1 << 16);
  std::int64_t frame = 0;
  for (auto _ : state) {
    bed.clock.advance(1.0 / 60);
    const auto start = std::chrono::steady_clock::now();
    if (frame % kSnapshotFrames == 0) bed.snapshot((frame / kSnapshotFrames) % 2 == 0 ? 1.0 : -1.0);
    bed.run_frame();
    times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    bed.play_on();
    ++frame;
  }
  bed.report(state, times);
}
BENCHMARK(BM_ClientMapFrame)->Unit(benchmark::kMicrosecond)->Iterations(3000);

// A frame in the thick of a fight: the same match, and every frame the
// server's reports of a busy moment go through the map's topics (the play
// handlers): 4 shots (the local player's swing with its hit test over every
// zombie, and the 3 others' "shoot"), 6 hits ("zombie_damaged"), 3 kills
// ("zombie_killed": death cry, removal, the body fall a few frames later as a
// timer entry), and a snapshot of every zombie; then the frame's own work.
// The 3 killed zombies are spawned again outside the timed part, so every
// frame starts with 24.
constexpr int kShotsByOthers = kOtherPlayers;
constexpr int kHitsPerFrame = 6;
constexpr int kKillsPerFrame = 3;

void load_combat_sounds(game_client::sound::GameSoundManager& manager) {
  const auto cue = tone_wav(0.3);
  std::vector<std::string> names{"bulletImpact", "headshot1", "headshot2", "fall_1", "fall_2", "fall_3", "turnaround"};
  for (int i = 0; i <= 4; ++i) names.push_back("m1911_shot" + std::to_string(i));
  for (int i = 1; i <= 3; ++i) names.push_back("knife_hit" + std::to_string(i));
  for (int i = 1; i <= 11; ++i) names.push_back("zmb_death" + std::to_string(i));
  for (const auto& name : names) manager.load_sound_from_memory(name, cue);
}

void BM_ClientMapCombatFrame(benchmark::State& state) {
  MatchBed bed;
  load_combat_sounds(bed.manager);
  const auto knife = std::static_pointer_cast<tessal::utils::Object>(entities::weapons::create_weapon("manualWeapon"));
  const auto data = [](Json value) {
    tessal::utils::Kwargs k;
    k.set("data", std::move(value));
    return k;
  };
  std::vector<double> times;
  times.reserve(1 << 16);
  std::int64_t frame = 0;
  std::int64_t kills = 0;
  for (auto _ : state) {
    bed.clock.advance(1.0 / 60);
    // The victims of this frame: kills rotate through the zombies, hits land
    // on the next ones.
    const int first = static_cast<int>((frame * kKillsPerFrame) % kZombies);
    const auto start = std::chrono::steady_clock::now();
    tessal::utils::Kwargs swing;
    swing.set("weapon", knife);
    swing.set("damage", Json(25));
    swing.set("manual", Json(true));
    swing.set("shots", Json(1));
    bed.bus.publish("player_attack", swing);
    for (int i = 0; i < kShotsByOthers; ++i) {
      bed.bus.publish("shoot", data(Json{{"player", "p" + std::to_string(i)}, {"weapon", "m1911"}}));
    }
    for (int i = 0; i < kHitsPerFrame; ++i) {
      bed.bus.publish("zombie_damaged", data(Json{{"zombie", MatchBed::zombie((first + kKillsPerFrame + i) % kZombies)},
                                                 {"value", 40},
                                                 {"weapon", "m1911"},
                                                 {"player", "p" + std::to_string(i % kOtherPlayers)}}));
    }
    for (int i = 0; i < kKillsPerFrame; ++i) {
      bed.bus.publish("zombie_killed", data(Json{{"zombie", MatchBed::zombie((first + i) % kZombies)}, {"weapon", "m1911"}}));
    }
    bed.snapshot(frame % 2 == 0 ? 1.0 : -1.0);
    bed.run_frame();
    times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    bed.play_on();
    for (int i = 0; i < kKillsPerFrame; ++i) {
      const int z = (first + i) % kZombies;
      if (!bed.map->get_enemy(MatchBed::zombie(z))) {
        ++kills;
        bed.spawn_zombie(z);
      }
    }
    ++frame;
  }
  bed.report(state, times);
  state.counters["kills_per_frame"] = frame > 0 ? static_cast<double>(kills) / static_cast<double>(frame) : 0.0;
}
BENCHMARK(BM_ClientMapCombatFrame)->Unit(benchmark::kMicrosecond)->Iterations(3000);

// The anchor, shared with the other client frame benchmark.
using bench_support::BM_EngineSoundUpdate;
BENCHMARK(BM_EngineSoundUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  bench_support::run_alternating(
      argc, argv, "the engine's own sound update: 64 looping voices moving over 1,000 walls, binaural.",
      {{"BM_ClientMapFrame", "BM_EngineSoundUpdate", "one frame of the match map and the sound step"},
       {"BM_ClientMapCombatFrame", "BM_EngineSoundUpdate", "one frame of the match map in a fight"}});
  return 0;
}
