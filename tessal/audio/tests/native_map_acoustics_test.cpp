// Binding the native map as the manager's active map.
#include "tessal/audio/native_map_acoustics.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "tessal/audio/sound_manager.hpp"
#include "tessal/audio/tests/support/fake_engine.hpp"

namespace tessal::audio {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(NativeMapAcousticsTest, HandsTheSharedNativeMapToTheEngineEveryFrame) {
  auto map = std::make_shared<tessal_core::NativeMap2D>(50, 50, 1);
  NativeMapAcoustics acoustics(map);
  const auto* geometry = dynamic_cast<const NativeMapGeometry*>(acoustics.acoustic_geometry());
  ASSERT_NE(geometry, nullptr);
  EXPECT_EQ(&geometry->map(), map.get());

  // The engine sees the live map: a wall added after binding is in the geometry it gets.
  map->add_wall(0, 10, 50, 10, "brick");
  EXPECT_LT(geometry->map().evaluate_audio_ray(25, 5, 25, 15).volume, 1.0f);

  auto engine = std::make_shared<testing::FakeEngine>();
  SoundManager manager{engine};
  manager.set_active_map(std::make_shared<NativeMapAcoustics>(map));
  manager.update();
  manager.update();
  // The fake engine refuses native geometry like any engine refuses a foreign kind; the frame goes on.
  EXPECT_THAT(engine->calls(),
              ElementsAre("update_map_acoustics", "update", "update_map_acoustics", "update"));
}

TEST(NativeMapAcousticsTest, MapWithoutNativeGeometryCostsNothing) {
  NativeMapAcoustics none(nullptr);
  EXPECT_EQ(none.acoustic_geometry(), nullptr);
  auto engine = std::make_shared<testing::FakeEngine>();
  SoundManager manager{engine};
  manager.set_active_map(std::make_shared<NativeMapAcoustics>(nullptr));
  manager.update();
  EXPECT_THAT(engine->calls_named("update_map_acoustics"), IsEmpty());
  EXPECT_THROW(NativeMapGeometry(nullptr), std::invalid_argument);
}

}  // namespace
}  // namespace tessal::audio
