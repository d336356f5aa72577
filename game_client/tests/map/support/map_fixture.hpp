// The match map's test bed: the world objects' bed (sound layer over the
// recording fake, fake clock, seeded generator) plus a real GameMap built in
// two phases on its own frame scheduler, topic bus and main-thread queue, a
// recording session link and a captured map log.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "game_client/data/vrl.hpp"
#include "game_client/game_components/maps/base/game_map.hpp"
#include "game_client/tests/world/support/world_fixture.hpp"
#include "tessal/core/main_thread.hpp"
#include "tessal/utils/tests/support/log_capture.hpp"
#include "tessal/utils/topics.hpp"

namespace game_client::testing {

namespace maps = game_client::game_components::maps;
using tessal::utils::Json;
using tessal::utils::Kwargs;

class MapTest : public WorldTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  maps::GameMapServices services();
  // A new map of that type, built and initialised as the scene registry does.
  template <class MapT = maps::GameMap, class... Args>
  std::shared_ptr<MapT> build(Args&&... args) {
    return maps::GameMap::create<MapT>(std::forward<Args>(args)..., services());
  }
  // One frame: the clock moves, due entries run, posted work runs, the map updates.
  void frame(double seconds = 1.0 / 60.0);
  // Messages sent to the server whose action is `action`.
  std::vector<Json> sent_of(const std::string& action) const;
  std::vector<std::string> warnings() const;
  void publish(const std::string& topic, const Kwargs& kwargs = {}) { bus.publish(topic, kwargs); }
  // The local player "ana" (a Halvorsen) created through the server record.
  std::shared_ptr<game_components::entities::Player> create_local(double x = 10.0, double z = 10.0);
  void add_zombie(const std::string& name, double x, double z);

  tessal::core::FrameScheduler scheduler{clock};
  tessal::core::MainThreadQueue queue;
  tessal::utils::TopicBus bus;
  std::vector<Json> sent;
  std::unique_ptr<tessal::testing::LogCapture> log;
  std::shared_ptr<maps::GameMap> game_map;
};

// A small valid manifest for "vrl" (areas, walls, doors, windows, switch, perks, wall weapon).
Json vrl_manifest();
Json packet(const Json& manifest);

}  // namespace game_client::testing
