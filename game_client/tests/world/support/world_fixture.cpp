/*
 * Builds the sound layer, world services and map around each test, and answers questions about the
 * fake engine's voices by name. The services and the map share one fake clock, which also dates
 * the voices. note_starts() records when a voice is first seen playing; play_for() uses those
 * times to end voices whose length is given, and voices() returns them with the rest of a voice's
 * data.
 */
#include "game_client/tests/world/support/world_fixture.hpp"

#include <algorithm>
#include <stdexcept>

namespace game_client::testing {

namespace {
// Every sound the world objects play; the fake needs them loaded to start them.
const char* const kNames[] = {
    "zmb_step1", "zmb_step2", "zmb_step3", "door_loop1", "door_loop2", "door_open_wood1", "door_open_wood2",
    "door_open_wood3", "door_open_wood4", "door_open_wood5", "window_loop1", "window_loop2", "window_loop3",
    "window_loop4", "window_loop5", "window_break1", "window_break2", "window_break3", "window_break4",
    "window_break5", "itemloop", "pickup_ammo1", "pickup_ammo2", "pickup_ammo3", "box_open", "box_music",
    "box_close", "turn_on", "wind1", "mus_ironbrew_jingle", "mus_ironbrew_sting", "mus_revive_jingle",
    "mus_revive_sting", "perk_machine", "perk_dispense", "perk_opened", "perk_swallow", "perk_belch",
    "perk_break", "get_ironbrew", "alarm", "flourescent_l", "north", "northeast", "east", "southeast", "south",
    "southwest", "west", "northwest", "amb_city", "concrete_step1", "concrete_step2", "water_step1",
    "ironbrew_step1", "ironbrew_step2", "wet_concrete_step1"};
}  // namespace

void WorldTest::SetUp() {
  engine = std::make_shared<tessal::audio::testing::FakeEngine>();
  sound::SoundSetupOptions options;
  options.engine = engine;
  options.load_encrypted = true;
  manager = &sound::setup(options);
  const std::uint8_t byte = 0;
  // One byte per sound is enough, since the tests look at names and positions and not at audio.
  for (const char* name : kNames) manager->load_sound_from_memory(name, std::span(&byte, 1));
  for (int n = 1; n <= 16; ++n) {
    for (const char* stem : {"amb", "sprint", "atk", "death"}) {
      manager->load_sound_from_memory("zmb_" + std::string(stem) + std::to_string(n), std::span(&byte, 1));
    }
  }
  services = std::make_unique<game_components::entities::ScopedWorldServices>(clock, rng);
  map = std::make_unique<WorldMapStandIn>(clock);
}

void WorldTest::TearDown() {
  // The reverse of the order in SetUp: the map goes before the services and the sound layer it was
  // built on.
  map.reset();
  services.reset();
  sound::close();
}

std::vector<Voice> WorldTest::voices() {
  note_starts();
  std::vector<Voice> result;
  // Ids run from 1 without gaps, so the first one the engine rejects with out_of_range marks the
  // end.
  for (std::uint64_t id = 1;; ++id) {
    try {
      const auto v = engine->voice(id);
      result.push_back(Voice{id, v.name, v.is_3d, v.position[0], v.position[1], v.position[2], v.looping,
                             start_times_[id]});
    } catch (const std::out_of_range&) {
      break;
    }
  }
  return result;
}

std::vector<std::string> WorldTest::started_names() {
  std::vector<std::string> names;
  for (const auto& v : voices()) names.push_back(v.name);
  return names;
}

std::vector<std::string> WorldTest::playing_names() {
  std::vector<std::string> names;
  for (auto id : engine->playing()) names.push_back(engine->voice(id).name);
  return names;
}

bool WorldTest::is_playing(const std::string& name) {
  const auto names = playing_names();
  return std::find(names.begin(), names.end(), name) != names.end();
}

void WorldTest::note_starts() {
  // try_emplace keeps the time already stored, so repeated calls do not move a voice's start.
  for (auto id : engine->playing()) start_times_.try_emplace(id, clock.monotonic());
}

void WorldTest::play_for(double seconds) {
  // The small tolerance absorbs rounding in the summed frame times, which could otherwise add one
  // frame too many.
  const double end = clock.monotonic() + seconds - 1e-9;
  while (clock.monotonic() < end) {
    // Must precede the length check, which would read a start of 0 for an unrecorded voice and end
    // it at once.
    note_starts();
    for (auto id : engine->playing()) {
      const auto it = lengths.find(engine->voice(id).name);
      if (it != lengths.end() && clock.monotonic() - start_times_[id] >= it->second - 1e-9) engine->finish(id);
    }
    map->frame();
  }
  // Records voices that the last frame started.
  note_starts();
}

void WorldTest::finish(const std::string& name) {
  for (auto id : engine->playing()) {
    if (engine->voice(id).name == name) engine->finish(id);
  }
}

}  // namespace game_client::testing
