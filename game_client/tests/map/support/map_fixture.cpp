/*
 * Builds the map bed in a fixed order and takes it down from the map outwards. The map holds
 * pointers to the fixture's scheduler, clock, bus and queue, so it is built last and released
 * first. Each call of frame() then moves time, runs due entries, drains posted work and updates
 * the map. What the map sends lands in `sent` and what it logs in `log`, where sent_of() and
 * warnings() pick it out.
 */
#include "game_client/tests/map/support/map_fixture.hpp"

#include "game_client/game_components/entities/players.hpp"
#include "game_client/game_components/entities/weapons/shooting.hpp"
#include "tessal/core/output.hpp"
#include "tessal/core/output_backends.hpp"

namespace game_client::testing {

namespace {

// The map speaks (countdowns, warnings of its objects): its tests keep that
// speech to themselves, never reaching the machine's speech service, which
// may not be running and then makes every line wait for its connection.
class MuteSpeech final : public tessal::core::output::SpeechOutput {
 public:
  void output(const std::string&, bool) override {}
};

}  // namespace

void MapTest::SetUp() {
  // The factory comes before the base set-up, so speech created there is already mute.
  tessal::core::output::set_factory(
      []() -> std::unique_ptr<tessal::core::output::SpeechOutput> { return std::make_unique<MuteSpeech>(); });
  WorldTest::SetUp();
  const std::uint8_t byte = 0;
  for (const char* name : {"beep", "connect", "zombie_teather", "zombie_music", "m1911_charge1", "m1911_charge2",
                           "m1911_charge3", "m1911_charge4", "m1911_charge5"}) {
    manager->load_sound_from_memory(name, std::span(&byte, 1));
  }
  game_components::entities::weapons::set_scheduler(&scheduler);
  log = std::make_unique<tessal::testing::LogCapture>("game_components.maps.base");
  // The send callback reports success after recording. It captures the fixture, so TearDown has to
  // replace the link before the fixture goes.
  game_components::entities::set_session_link_for_tests({[this](const Json& m) {
                                                           sent.push_back(m);
                                                           return true;
                                                         },
                                                         [] { return false; }});
  game_map = build<maps::GameMap>(0, 0, 300, 200);
  game_map->own_name_source = [] { return std::string("ana"); };
}

// The map goes while the scheduler, queue and link it uses are still there. Clearing the queue
// afterwards drops leftover tasks without running them, including those posted during the map's
// destruction.
void MapTest::TearDown() {
  game_map.reset();
  game_components::entities::weapons::set_scheduler(nullptr);
  queue.clear();
  game_components::entities::set_session_link_for_tests({});
  log.reset();
  WorldTest::TearDown();
}

maps::GameMapServices MapTest::services() {
  maps::GameMapServices s;
  s.sound_manager = manager;
  s.scheduler = &scheduler;
  s.clock = &clock;
  s.bus = &bus;
  // Runs on whichever thread publishes and only queues the task; the work itself waits for the
  // drain in frame().
  s.post_to_main = [this](std::function<void()> task) {
    queue.post(std::move(task));
    return true;
  };
  return s;
}

// The clock moves first, so an entry that falls due within this step runs in this frame. Posted
// tasks run before the update, which sees their effects. The null check lets a test run frames
// after dropping the map.
void MapTest::frame(double seconds) {
  clock.advance(seconds);
  scheduler.run_due();
  queue.drain();
  if (game_map) game_map->update();
}

std::vector<Json> MapTest::sent_of(const std::string& action) const {
  std::vector<Json> out;
  // A message without an action reads as an empty string, so it is skipped rather than throwing.
  for (const auto& m : sent) {
    if (m.value("action", std::string()) == action) out.push_back(m);
  }
  return out;
}

std::vector<std::string> MapTest::warnings() const {
  std::vector<std::string> out;
  for (const auto& r : log->records()) {
    if (r.level == spdlog::level::warn) out.push_back(r.text);
  }
  return out;
}

// The name must match the one own_name_source returns in SetUp.
std::shared_ptr<game_components::entities::Player> MapTest::create_local(double x, double z) {
  game_map->create_object_data(
      Json{{"type", "player"}, {"name", "ana"}, {"character", "Halvorsen"}, {"position", {x, 0.0, z}}});
  return game_map->local();
}

void MapTest::add_zombie(const std::string& name, double x, double z) {
  game_map->create_object_data(Json{{"type", "standard"}, {"object", "zombie"}, {"name", name}, {"position", {x, 0.0, z}}});
}

// The data covers uneven cases: the first wall runs backwards in x (10.7 to 3.2), the door at (40,
// 30) lies on the second wall, the yard has no sounds, and the second window gives no health.
Json vrl_manifest() {
  return Json{{"version", 1},
              {"id", "vrl"},
              {"dimensions", {{"width", 300}, {"height", 200}}},
              {"weapon_catalog", {{"m1911", {{"magazine", 8}, {"reserve", 80}}}}},
              {"areas",
               {{{"id", "hall"}, {"min", {0, 0}}, {"max", {60, 60}}, {"footsteps", "wood"}, {"ambient", "wind1"}},
                {{"id", "yard"}, {"min", {61, 0}}, {"max", {120, 60}}}}},
              {"walls", {{{"from", {10.7, 5}}, {"to", {3.2, 5}}}, {{"from", {40, 0}}, {"to", {40, 60}}}}},
              {"doors", {{{"position", {40, 30}}}}},
              {"windows", {{{"position", {20, 0}}, {"health", 80}}, {{"position", {30, 0}}}}},
              {"power_switch", {{"position", {5, 50}}}},
              {"perks", {{{"perk", "q"}, {"position", {8, 8}}}, {{"perk", "j"}, {"position", {9, 8}}}}},
              {"wall_weapons", {{{"weapon", "m14"}, {"position", {12, 12}}}}}};
}

Json packet(const Json& manifest) { return Json{{"manifest", manifest}}; }

}  // namespace game_client::testing
