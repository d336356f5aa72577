// Reverb presets, map acoustics and per-voice overrides.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tessal/audio/reverb_presets.hpp"
#include "tessal/audio/sound_manager.hpp"
#include "tessal/audio/tests/support/fake_engine.hpp"

namespace tessal::audio {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::FakeEngine;
using testing::FakeGeometry;
using testing::FakeMap;
using ::testing::IsEmpty;
using testing::Wall;

// Each test gets a fresh recording engine with a manager over it, drives the manager, then reads
// what reached the engine. The preset table is outside the fixture: fmod_reverb_presets() is
// shared by the whole process, so a preset registered by one test is still there for the tests
// that run after it.
class AcousticsTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
  // Must stay below engine: members initialise in declaration order, and the manager's constructor
  // throws on a null engine.
  SoundManager manager{engine};
};

// Turns the expected exception into its text so a test can compare the exact message. Only
// std::invalid_argument is caught; any other type escapes and fails the calling test.
template <typename Call>
std::string error_of(Call call) {
  try {
    call();
  } catch (const std::invalid_argument& error) {
    return error.what();
  }
  return "no error";
}

TEST_F(AcousticsTest, PresetNamesIgnoreCaseAndSendTheTwelveValues) {
  const std::vector<double> room{400.0, 2.0, 3.0, 5000.0, 83.0, 100.0, 100.0, 250.0, 0.0, 6050.0, 88.0, -9.4};
  for (const char* name : {"ROOM", "room", "RoOm"}) EXPECT_TRUE(manager.set_reverb_preset(name));
  ASSERT_EQ(engine->reverb_calls().size(), 3u);
  for (const auto& sent : engine->reverb_calls()) EXPECT_THAT(sent, ElementsAreArray(room));
  // An unknown name is refused before the engine is reached, so the count stays at the three calls
  // from the loop.
  EXPECT_FALSE(manager.set_reverb_preset("cathedral"));
  EXPECT_EQ(engine->reverb_calls().size(), 3u);
}

TEST_F(AcousticsTest, BuiltInTableHoldsTheSixPresets) {
  // Tests for presence rather than table size, because presets registered by other tests may also
  // be in the snapshot.
  const auto table = fmod_reverb_presets().snapshot();
  for (const char* name : {"OFF", "GENERIC", "ROOM", "HANGAR", "STONECORRIDOR", "ALLEY"}) {
    EXPECT_TRUE(table.contains(name)) << name;
  }
  EXPECT_EQ(table.at("OFF")[11], -80.0);
  EXPECT_EQ(table.at("ALLEY")[9], 8300.0);
}

TEST_F(AcousticsTest, RegisteringPresetsChecksTheCountAndReplacesByUpperCasedName) {
  const std::vector<double> eleven(11, 1.0);
  EXPECT_EQ(error_of([&] { manager.register_reverb_preset("short", eleven); }),
            "FMOD reverb presets require exactly 12 values");
  // A rejected registration must leave no entry behind.
  EXPECT_FALSE(fmod_reverb_presets().find("short"));

  const std::vector<double> custom{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  manager.register_reverb_preset("TestCave", custom);
  EXPECT_TRUE(fmod_reverb_presets().snapshot().contains("TESTCAVE"));
  EXPECT_TRUE(manager.set_reverb_preset("testcave"));
  EXPECT_THAT(engine->reverb_calls().back(), ElementsAreArray(custom));

  // Replacing a built-in row changes it for every later look-up (restored afterwards).
  const auto hangar = *fmod_reverb_presets().find("HANGAR");
  manager.register_reverb_preset("hangar", custom);
  EXPECT_TRUE(manager.set_reverb_preset("HANGAR"));
  EXPECT_THAT(engine->reverb_calls().back(), ElementsAreArray(custom));
  // The checks since the replacement are EXPECTs, which carry on after a failure; a failing ASSERT
  // would return early and leave the custom row to later tests.
  fmod_reverb_presets().set("HANGAR", hangar);
}

TEST_F(AcousticsTest, RawReverbPropertiesNeedExactlyTwelve) {
  const std::vector<double> thirteen(13, 1.0);
  EXPECT_EQ(error_of([&] { manager.set_reverb_properties(thirteen); }),
            "FMOD reverb properties require exactly 12 values");
  EXPECT_THAT(engine->reverb_calls(), IsEmpty());
  engine->lack(EngineOperation::kSetReverbProperties);
  // Twelve values pass the count check, so false here can only come from the operation the engine
  // lacks.
  EXPECT_FALSE(manager.set_reverb_properties(std::vector<double>(12, 1.0)));
}

class MapAcousticsTest : public AcousticsTest {
 protected:
  // The sound has to be loaded first, since a name that is neither loaded nor in a sound folder
  // yields a handle with channel id 0 and no voice to inspect.
  void SetUp() override {
    ASSERT_TRUE(manager.load_sound("zombie.ogg", std::string("zombie")));
    manager.set_listener_position(0, 0, 0);
  }
  // Maps receive a pointer to this object, so changes to its walls show up at the next update()
  // without binding the map again.
  FakeGeometry geometry;
};

TEST_F(MapAcousticsTest, ActiveMapAttenuatesAVoiceBehindAWallEveryFrameAndRecoversWhenTheDoorOpens) {
  // A door between listener (origin) and the zombie at (0, 0, 10).
  const int door = geometry.add_wall(Wall{-2, 5, 2, 5});
  manager.set_active_map(std::make_shared<FakeMap>(&geometry));
  // The straight line from (8, 0, 10) to the origin crosses z = 5 at x = 4, outside the door's
  // span of -2 to 2. From (0, 0, 10) it crosses at x = 0 and is blocked.
  auto zombie = manager.play3d("zombie", {8, 0, 10});

  manager.update();
  EXPECT_EQ(engine->voice(zombie->channel_id()).occlusion_volume, 1.0);  // still clear of the door
  zombie->set_position(Position3D{0, 0, 10});
  manager.update();
  EXPECT_EQ(engine->voice(zombie->channel_id()).occlusion_volume, FakeEngine::kWallVolume);
  EXPECT_EQ(engine->voice(zombie->channel_id()).occlusion_alpha, FakeEngine::kWallAlpha);
  geometry.remove_wall(door);
  manager.update();
  EXPECT_EQ(engine->voice(zombie->channel_id()).occlusion_volume, 1.0);

  // Each frame traces once, before the engine is pumped.
  engine->clear_calls();
  manager.update();
  // The match is exact: with no limited group and no kept handle, update() has no other voice to
  // ask about.
  EXPECT_THAT(engine->calls(), ElementsAre("update_map_acoustics", "update"));
}

TEST_F(MapAcousticsTest, UnboundOrGeometryLessMapsCostNothing) {
  manager.set_active_map(std::make_shared<FakeMap>(nullptr));
  manager.update();
  manager.set_active_map(std::make_shared<FakeMap>(&geometry));
  // Unbinding comes before any update(), so the second map's geometry is never traced.
  manager.set_active_map(nullptr);
  manager.update();
  EXPECT_THAT(engine->calls_named("update_map_acoustics"), IsEmpty());
}

TEST_F(MapAcousticsTest, FailuresOfTheEngineOrAForeignGeometryAreSwallowed) {
  struct ForeignGeometry : AcousticGeometry {};
  ForeignGeometry foreign;
  EXPECT_NO_THROW(manager.update_map_acoustics(foreign));
  engine->throw_on("update_map_acoustics");
  manager.set_active_map(std::make_shared<FakeMap>(&geometry));
  EXPECT_NO_THROW(manager.update());
  // update() traces the map before it pumps the engine, so an escaping failure would have skipped
  // this call.
  EXPECT_THAT(engine->calls_named("update"), ElementsAre("update"));
  engine->lack(EngineOperation::kUpdateMapAcoustics);
  // The failure set above is still armed; an empty list shows that the manager asked offers() and
  // made no call at all.
  engine->clear_calls();
  manager.update_map_acoustics(geometry);
  EXPECT_THAT(engine->calls(), IsEmpty());
}

TEST_F(AcousticsTest, MaterialAndTransmissionOverrides) {
  ASSERT_TRUE(manager.load_sound("x.ogg", std::string("x")));
  auto voice = manager.play3d("x");
  SoundChannel unbound(engine, 0);
  engine->clear_calls();
  manager.set_channel_material(unbound, "wood");
  // Id 7 belongs to no voice started here but is still forwarded, because the manager filters out
  // only id 0. The played voice has id 1, the first one handed out.
  manager.set_channel_material(7, "wood");
  manager.set_channel_transmission(*voice, 0.3, 0.6);
  engine->throw_on("set_channel_material");
  EXPECT_NO_THROW(manager.set_channel_material(*voice, "brick"));
  EXPECT_THAT(engine->calls(),
              ElementsAre("set_channel_material 7 wood", "set_channel_transmission 1 0.3 0.6",
                          "set_channel_material 1 brick"));
}

}  // namespace
}  // namespace tessal::audio
