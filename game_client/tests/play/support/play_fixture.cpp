/*
 * Builds a fresh world around MatchPlay for each test, drives it by hand and reads back what it
 * did. SetUp creates the layers from the bottom up, and TearDown takes them apart from the top
 * down. Time moves in frame, which advances the fake clock and then runs posted work and timers.
 * Results are read from three places: map->sent for messages, the fake engine's voices for sounds,
 * and one process-wide list for speech.
 */
#include "game_client/tests/play/support/play_fixture.hpp"

#include <cstdlib>
#include <filesystem>

#include "game_client/configuration/configuration.hpp"
#include "game_client/game_components/entities/weapons/create_weapon.hpp"
#include "game_client/vadavoru.hpp"
#include "tessal/core/output.hpp"
#include "tessal/core/output_backends.hpp"

namespace game_client::testing {

namespace {

// The list is a function static because the recorders are made by a factory that knows no test. It
// outlives each test, so SetUp must empty it.
std::vector<std::string>& spoken() {
  static std::vector<std::string> texts;
  return texts;
}

class SpeechRecorder final : public tessal::core::output::SpeechOutput {
 public:
  void output(const std::string& text, bool) override { spoken().push_back(text); }
};

std::vector<std::string> sound_names() {
  std::vector<std::string> names = {
      "bulletImpact", "turnaround", "deathloop", "countdown-timer", "round_start", "round_over", "en_ann_maxammo",
      "en_ann_instakill", "instakill_loop", "instakill_stop", "en_firesale", "en_firesale_short",
      "mus_short_firesale", "en_ann_doublepoints", "generic_loop", "doublepoints_off", "mus_gameover", "deny",
      "wpn_pickup", "sword_take", "box_open", "box_music", "box_close", "box_poof", "box_disappear", "box_bye1",
      "box_bye2", "box_spin", "itemloop", "pickup_ammo1", "pickup_ammo2", "pickup_ammo3", "chat", "secret",
      "server_announce", "mapchat", "message", "disconnect", "teleporter_beam", "teleporter_cooldown", "turn_on",
      "door_open_wood1", "door_loop1", "mus_ironbrew_jingle", "mus_ironbrew_sting", "perk_machine", "death",
      "man_hurt1", "bite", "amb_city", "amb_yard", "concrete_step1", "ironbrew_step1", "water_step1",
      "perk_dispense", "perk_opened", "perk_swallow", "perk_belch", "perk_break", "get_ironbrew"};
  // Numbered variants: each stem gets 1 to 5, as in knife_hit1 to knife_hit5.
  for (int n = 1; n <= 5; ++n) {
    for (const char* stem : {"knife_hit", "sword_hit", "headshot", "fall_", "sword_turnaround", "m16_shot",
                             "corvane_shot", "m1911_shot"}) {
      names.push_back(stem + std::to_string(n));
    }
  }
  // The loop above starts at 1, so the one variant numbered 0 is added by itself.
  names.push_back("m1911_shot0");
  for (int n = 1; n <= 16; ++n) {
    for (const char* stem : {"zmb_atk", "zmb_death", "zmb_amb", "zmb_sprint"}) names.push_back(stem + std::to_string(n));
  }
  return names;
}

}  // namespace

// The order matters: the engine exists before the sound layer that plays through it, the map
// before the host that refers to it, and the host before the MatchPlay built on it. The SDL dummy
// drivers let this run with no screen or sound card.
void PlayTest::SetUp() {
  ::setenv("SDL_VIDEODRIVER", "dummy", 1);
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  // Each test speaks into this recorder, whatever an earlier test of the
  // process installed.
  tessal::core::output::set_factory(
      []() -> std::unique_ptr<tessal::core::output::SpeechOutput> { return std::make_unique<SpeechRecorder>(); });
  spoken().clear();
  configuration::setup(dir.path() / "game.conf",
                       std::filesystem::path(TESSAL_SOURCE_DIR) / "game_client/app-configuration.defaults");
  engine = std::make_shared<tessal::audio::testing::FakeEngine>();
  sound::setup({engine, true});
  // The tests compare sound names and not audio, so one byte serves as the content of every sound.
  const std::uint8_t byte = 0;
  for (const auto& name : sound_names()) sound::get_sound_manager().load_sound_from_memory(name, {&byte, 1});
  vadavoru::setup({&clock});
  services = std::make_unique<gc::entities::ScopedWorldServices>(clock, rng);
  map = std::make_unique<WorldMapStandIn>(clock);
  // Session messages go into the same list as the map's own, so actions() shows both in one order.
  // The link captures this fixture, which is why TearDown replaces it with an empty one.
  gc::entities::set_session_link_for_tests({[this](const Json& m) {
                                              map->sent.push_back(m);
                                              return true;
                                            },
                                            [] { return true; }});
  host = std::make_unique<RecordingHost>(*map);
  host->box_entity = std::make_shared<gc::entities::interactive::MysteryBox>("box", gc::entities::interactive::kBoxOffMap);
  host->box_entity->add_tag("interactable");
  play = std::make_unique<gc::maps::play::MatchPlay>(*host);
}

// Users go before what they use: play was built on the host, and the host holds a reference to the
// map.
void PlayTest::TearDown() {
  play.reset();
  host.reset();
  map.reset();
  services.reset();
  gc::entities::set_session_link_for_tests({});
  vadavoru::shutdown();
  sound::close();
}

// The clock moves first, so a timer that falls due within this step runs in this same frame.
void PlayTest::frame(double seconds) {
  clock.advance(seconds);
  host->queue.drain();
  map->scheduler.run_due();
  vadavoru::gamecontroller().scheduler().run_due();
}

void PlayTest::run_for(double seconds) {
  // The small margin absorbs rounding: without it, a sum of frames landing just under the end
  // would cost one extra frame. Zero seconds runs no frame.
  const double end = clock.monotonic() + seconds - 1e-9;
  while (clock.monotonic() < end) frame();
}

// The host hands out the latest player added here as the local one; add_other leaves that choice
// alone and gives no weapons.
std::shared_ptr<gc::entities::Player> PlayTest::add_local(const std::string& name, tessal::maps::Position position) {
  auto player = std::make_shared<gc::entities::Player>(60, map.get(), position);
  player->name = name;
  player->weapons = {gc::entities::weapons::create_weapon("manualWeapon"), gc::entities::weapons::create_weapon("m1911")};
  map->spawn(player);
  host->local = player;
  return player;
}

std::shared_ptr<gc::entities::Player> PlayTest::add_other(const std::string& name, tessal::maps::Position position) {
  auto player = std::make_shared<gc::entities::Player>(60, map.get(), position);
  player->name = name;
  map->spawn(player);
  return player;
}

std::shared_ptr<gc::entities::Zombie> PlayTest::add_zombie(const std::string& name, tessal::maps::Position position) {
  auto zombie = std::make_shared<gc::entities::Zombie>(name, 60, position, map.get());
  zombie->position = position;
  map->spawn(zombie);
  return zombie;
}

// Returns copies, in sending order. A message without an action counts as having an empty one.
std::vector<Json> PlayTest::sent_of(const std::string& action) const {
  std::vector<Json> out;
  for (const auto& m : map->sent) {
    if (m.value("action", std::string()) == action) out.push_back(m);
  }
  return out;
}

std::vector<std::string> PlayTest::actions() const {
  std::vector<std::string> out;
  for (const auto& m : map->sent) out.push_back(m.value("action", std::string()));
  return out;
}

// Asks for voice 1, 2, 3 and so on until the engine throws out_of_range. This needs ids without
// gaps, since a missing id would end the list early.
std::vector<PlayTest::Played> PlayTest::played() {
  std::vector<Played> out;
  for (std::uint64_t id = 1;; ++id) {
    try {
      const auto v = engine->voice(id);
      out.push_back(Played{v.name, v.is_3d, v.position[0], v.position[1], v.position[2]});
    } catch (const std::out_of_range&) {
      break;
    }
  }
  return out;
}

std::vector<std::string> PlayTest::played_names() {
  std::vector<std::string> names;
  for (const auto& p : played()) names.push_back(p.name);
  return names;
}

bool PlayTest::is_playing(const std::string& name) {
  for (auto id : engine->playing()) {
    if (engine->voice(id).name == name) return true;
  }
  return false;
}

// Ends every playing voice of that name, not just the first; with none playing, nothing happens.
void PlayTest::finish(const std::string& name) {
  for (auto id : engine->playing()) {
    if (engine->voice(id).name == name) engine->finish(id);
  }
}

std::vector<std::string>& PlayTest::speech() { return spoken(); }

}  // namespace game_client::testing
