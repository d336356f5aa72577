// SoundManager: loading, playing, the listener, the per-frame update, closing.
#include "tessal/audio/sound_manager.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "tessal/audio/dummy_engine.hpp"
#include "tessal/audio/tests/support/fake_engine.hpp"

namespace tessal::audio {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using testing::FakeEngine;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

// Each test gets a fresh engine and manager, so channel ids start at 1 again. The engine must be
// declared before the manager, because members are built in declaration order and the manager
// takes the pointer. Holding the same engine lets a test steer it and read what the manager sent.
class SoundManagerTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
  SoundManager manager{engine};

  // The assertion returns only from this helper, so a failed load marks the test failed but the
  // test body runs on. The load also leaves a line in the engine's call list, which is why tests
  // that compare the whole list clear it afterwards.
  void load(const std::string& key) { ASSERT_TRUE(manager.load_sound(key + ".ogg", key)); }
};

TEST_F(SoundManagerTest, DirectlyConstructedManagersAreIndependentOfTheSharedOne) {
  SoundManager& shared = SoundManager::get_instance();
  EXPECT_EQ(&shared, &SoundManager::get_instance());
  // Once the shared instance exists, passing a backend and a count still gives back the same
  // object.
  EXPECT_EQ(&shared, &SoundManager::setup_instance("fmod_native", 3));
  SoundManager other;
  EXPECT_NE(&other, &shared);
  EXPECT_NE(other.engine(), shared.engine());
}

TEST_F(SoundManagerTest, SetupSwitchesBackendOnlyForANonEmptyName) {
  EXPECT_EQ(&manager.setup(), &manager);
  EXPECT_EQ(&manager.setup(""), &manager);
  // A backend change would show up here as a "set_spatial_backend" line, so an empty list proves
  // the two calls above did not touch the backend.
  EXPECT_THAT(engine->calls(), IsEmpty());
  manager.setup("fmod_native");
  EXPECT_EQ(manager.get_spatial_backend(), "fmod_native");
}

TEST_F(SoundManagerTest, LoadingRecordsOnlySuccessfulLoads) {
  const std::vector<std::uint8_t> bytes{1, 2, 3};
  EXPECT_TRUE(manager.load_sound("sounds/door.ogg"));
  EXPECT_TRUE(manager.load_sound("sounds/step.ogg", std::string()));
  EXPECT_TRUE(manager.load_sound(bytes));
  EXPECT_TRUE(manager.load_sound_from_memory("logo", bytes));
  engine->refuse_loads_of("broken");
  EXPECT_FALSE(manager.load_sound("broken.ogg", std::string("broken")));
  EXPECT_FALSE(manager.load_sound(bytes, std::string("broken")));
  // Without a key, a file is stored under its filename and bytes under "sound_bytes"; bytes have
  // no path, so they show "<memory_bytes>" instead. ElementsAre also checks the order, which is by
  // key, and that neither refused load of "broken" left an entry.
  EXPECT_THAT(manager.cache(),
              ElementsAre(Pair("", "sounds/step.ogg"), Pair("logo", "<memory_bytes>"),
                          Pair("sound_bytes", "<memory_bytes>"), Pair("sounds/door.ogg", "sounds/door.ogg")));
  // The trailing 3 is the byte count, which shows that the whole buffer was handed over.
  EXPECT_THAT(engine->calls(), Contains("load_sound_from_memory logo 3"));
}

TEST_F(SoundManagerTest, Play2dStartsVoiceAndSendsVolumeAndReverbSend) {
  load("click");
  engine->clear_calls();
  // The volume is expected twice, once with the start and once as a channel setting. The settings
  // have to come after the start because they need the id it returns.
  auto channel = manager.play("click", {.volume = 0.5, .looping = true, .reverb_wet = 0.2});
  EXPECT_EQ(channel->channel_id(), 1u);
  EXPECT_FALSE(channel->is_3d());
  EXPECT_EQ(channel->position(), (Position3D{0, 0, 0}));
  EXPECT_TRUE(channel->looping());
  EXPECT_THAT(engine->calls(), ElementsAre("play_sound click 0.5 true", "set_channel_volume 1 0.5",
                                           "set_channel_reverb_wet 1 0.2"));
  EXPECT_EQ(manager.play_sound("click")->channel_id(), 2u);
}

TEST_F(SoundManagerTest, Play3dPositionsAndOptions) {
  load("growl");
  engine->clear_calls();
  // In the expected line the words after the position are volume, looping, binaural and maximum
  // distance. Volume and looping are not given here, yet reach the engine as 1 and false. No
  // reverb send is given either, and 0.12 is expected.
  auto channel = manager.play3d("growl", {3, 0, 4}, {.max_distance = 20.0, .use_binaural = true});
  EXPECT_TRUE(channel->is_3d());
  EXPECT_EQ(channel->position(), (Position3D{3, 0, 4}));
  EXPECT_THAT(engine->calls(), ElementsAre("play_3d growl 3 0 4 1 false true 20", "set_channel_volume 1 1",
                                           "set_channel_reverb_wet 1 0.12"));

  // Coordinate lists of the wrong length are accepted: missing values become 0 and extra ones are
  // ignored, so {1.0} plays at 1 0 0 and {1, 2, 3, 4} at 1 2 3. A dash stands for an option that
  // was not set.
  struct Case {
    std::vector<double> in;
    const char* call;
  };
  for (const auto& c :
       {Case{{1.0}, "play_3d growl 1 0 0 1 false - -"}, Case{{1, 2, 3, 4}, "play_3d growl 1 2 3 1 false - -"},
        Case{{}, "play_3d growl 0 0 0 1 false - -"}}) {
    engine->clear_calls();
    manager.play3d("growl", std::span<const double>(c.in));
    // Only the first call is compared, since the channel settings that follow carry an id that
    // grows with each case.
    EXPECT_EQ(engine->calls().front(), c.call);
  }
}

TEST_F(SoundManagerTest, HeadRelativePlayIsOffsetByTheListenerAtCallTime) {
  load("whisper");
  manager.set_listener_position(10, 0, 5);
  // The offset is added to the listener's position when the sound starts: 10 + 1, 0 + 0 and 5 + 0
  // give 11, 0, 5.
  auto channel = manager.play3d("whisper", {1, 0, 0}, {.head_relative = true});
  EXPECT_EQ(channel->position(), (Position3D{11, 0, 5}));
  // Moving the listener afterwards must not drag the voice along, so the engine still holds the
  // position worked out at the start.
  manager.set_listener_position(0, 0, 0);
  EXPECT_EQ(engine->voice(channel->channel_id()).position, (std::array<double, 3>{11, 0, 5}));
}

TEST_F(SoundManagerTest, UnknownNamesAndPathsNeverReachTheEngine) {
  // None of these was loaded, so each play form must answer with a handle whose id is 0, whatever
  // the name looks like.
  for (const char* name : {"never_loaded", "/etc/passwd", "../../secret.ogg", "https://example.com/a.ogg"}) {
    auto channel = manager.play(name);
    EXPECT_EQ(channel->channel_id(), 0u) << name;
    EXPECT_EQ(manager.play3d(name)->channel_id(), 0u) << name;
    EXPECT_EQ(manager.play_url(name)->channel_id(), 0u) << name;
  }
  // The fake engine records a play before deciding whether to start a voice, so an empty list
  // means the manager itself turned the names down.
  EXPECT_THAT(engine->calls(), IsEmpty());
  EXPECT_THAT(manager.cache(), IsEmpty());
}

TEST_F(SoundManagerTest, PlayThatStartsNoVoiceStillReturnsAHandle) {
  load("x");
  engine->start_no_voices(true);
  manager.add_channel_group("g", 2);
  // With no voice started, the handle takes no place in its group, but local_function still puts
  // it on the kept list. The next update finds it silent and drops it.
  auto channel = manager.play("x", {.local_function = true, .channel_group = "g"});
  EXPECT_EQ(channel->channel_id(), 0u);
  EXPECT_THAT(manager.channel_groups(), IsEmpty());
  EXPECT_EQ(manager.playing_sounds().size(), 1u);
  manager.update();
  EXPECT_THAT(manager.playing_sounds(), IsEmpty());
}

TEST_F(SoundManagerTest, LocalFunctionPlaysSoundToTheEndWithoutAHolder) {
  load("shot");
  // The returned handle is discarded at once, so from here only the manager's kept list holds the
  // sound.
  manager.play("shot", {.local_function = true});
  EXPECT_EQ(engine->playing().size(), 1u);
  manager.update();
  EXPECT_EQ(manager.playing_sounds().size(), 1u);  // still playing: kept
  manager.playing_sounds().front()->stop();
  manager.update();
  EXPECT_THAT(manager.playing_sounds(), IsEmpty());
}

// A long match: every zombie attack is a kept play that nobody else holds.
TEST_F(SoundManagerTest, KeptPlaysAreDroppedOnceTheirVoiceEndsAndUpdatesStayFlat) {
  load("bite");
  constexpr std::size_t kPlays = 20000;
  for (std::size_t i = 0; i < kPlays; ++i) manager.play("bite", {.local_function = true});
  // playing() returns a copy, so finish() can erase from the engine's own set while this loop
  // runs.
  for (std::uint64_t id : engine->playing()) engine->finish(id);
  // Started after the others were ended, this is the one voice that must survive the clean-up.
  const auto still_playing = manager.play("bite", {.looping = true, .local_function = true});
  // Each update checks a limited number of kept plays. The quotient is the number of updates
  // needed to look at them all once, and the 2 leaves room for the rounded-down remainder and the
  // voice that is still playing.
  constexpr std::size_t kEnough = kPlays / SoundManager::kKeptChecksPerUpdate + 2;
  std::size_t updates = 0;
  // The loop ends when one kept play is left or the allowance is used up, so a slow clean-up fails
  // the checks below instead of hanging.
  for (; updates < kEnough && manager.playing_sounds().size() > 1; ++updates) {
    engine->clear_calls();
    manager.update();
    // The calls are cleared before each update, so this bounds the cost of a single frame however
    // long the backlog is.
    EXPECT_LE(engine->calls_named("is_channel_playing").size(), SoundManager::kKeptChecksPerUpdate);
  }
  EXPECT_THAT(manager.playing_sounds(), ElementsAre(still_playing));
  EXPECT_EQ(engine->playing(), (std::set<std::uint64_t>{still_playing->channel_id()}));
  // With nothing left to drop an update asks about the one voice still playing.
  engine->clear_calls();
  manager.update();
  EXPECT_EQ(engine->calls_named("is_channel_playing").size(), 1u);
}

TEST_F(SoundManagerTest, ListenerForms) {
  // Each case checks two results: the position the manager remembers and the line the engine
  // receives, which lists position, forward and up. Without options, forward is 0 0 1 and up is 0
  // 1 0.
  struct Case {
    std::function<void()> call;
    Position3D stored;
    const char* sent;
  };
  const std::vector<double> pair{1, 2};
  const std::vector<Case> cases = {
      {[&] { manager.set_listener_position(); }, {0, 0, 0}, "set_listener_position 0 0 0 0 0 1 0 1 0"},
      {[&] { manager.set_listener_position(1, 2); }, {1, 2, 0}, "set_listener_position 1 2 0 0 0 1 0 1 0"},
      {[&] { manager.set_listener_position(pair); }, {1, 2, 0}, "set_listener_position 1 2 0 0 0 1 0 1 0"},
      {[&] {
         // A short forward list replaces only the components it has: {0, 1} sets x and y, and z
         // keeps its default 1, giving 0 1 1.
         manager.set_listener_position(1, 2, 3, {.forward = std::vector<double>{0, 1}});
       },
       {1, 2, 3},
       "set_listener_position 1 2 3 0 1 1 0 1 0"},
      {[&] { manager.set_listener_position(0, 0, 0, {.forward_x = 0.5}); },
       {0, 0, 0},
       "set_listener_position 0 0 0 0.5 0 1 0 1 0"},
      {[&] {
         // When both are given, the forward list wins over forward_x, so 0.3 is not sent. The
         // one-element up list changes only x, turning 0 1 0 into 1 1 0.
         manager.set_listener_position(
             0, 0, 0,
             {.forward_x = 0.3, .forward = std::vector<double>{1, 0, 0}, .up = std::vector<double>{1}});
       },
       {0, 0, 0},
       "set_listener_position 0 0 0 1 0 0 1 1 0"},
  };
  for (const auto& c : cases) {
    engine->clear_calls();
    c.call();
    EXPECT_EQ(manager.listener_position(), c.stored);
    EXPECT_THAT(engine->calls(), ElementsAre(c.sent));
  }
  manager.set_listener_position(4, 4, 4);
  const std::vector<double> one{7};
  // A position list needs at least x and y; only z may be left out. The throw must come before
  // anything is stored, so the position set just above is still there.
  EXPECT_THROW(manager.set_listener_position(one), std::out_of_range);
  EXPECT_EQ(manager.listener_position(), (Position3D{4, 4, 4}));
}

TEST_F(SoundManagerTest, UpdateWithNothingToDoOnlyPumpsTheEngine) {
  manager.update();
  EXPECT_THAT(engine->calls(), ElementsAre("update"));
}

TEST_F(SoundManagerTest, EngineInfoAndStatusFallBacks) {
  EXPECT_EQ(manager.get_engine_info(), (EngineInfo{true, true, "steamaudio"}));
  // This replaces the whole map, so the other two entries are now absent and fall back to false
  // and "disabled".
  engine->set_engine_info({{"fmod_loaded", "false"}});
  EXPECT_EQ(manager.get_engine_info(), (EngineInfo{false, false, "disabled"}));
  // The fake's is_fmod_loaded() would still answer true while open, so the false expected below
  // shows that the manager first asks whether the operation is offered.
  engine->lack(EngineOperation::kGetEngineInfo);
  engine->lack(EngineOperation::kIsFmodLoaded);
  EXPECT_EQ(manager.get_engine_info(), EngineInfo{});
  EXPECT_FALSE(manager.is_fmod_loaded());
  EXPECT_TRUE(manager.is_steamaudio_loaded());
}

TEST_F(SoundManagerTest, CloseStopsKeptVoicesEmptiesListsAndKeepsLimits) {
  load("a");
  manager.add_channel_group("zombies", 3);
  auto held = manager.play("a", {.channel_group = "zombies"});
  manager.play("a", {.local_function = true});
  manager.set_listener_position(1, 2, 3);
  manager.close();
  EXPECT_THAT(manager.playing_sounds(), IsEmpty());
  EXPECT_THAT(manager.channel_groups(), IsEmpty());
  EXPECT_THAT(manager.cache(), IsEmpty());
  // Closing empties the sounds and groups but keeps the configured limits and the listener
  // position.
  EXPECT_THAT(manager.channel_group_limits(), ElementsAre(Pair("zombies", 3)));
  EXPECT_EQ(manager.listener_position(), (Position3D{1, 2, 3}));
  // Channel 2 is the kept play. Channel 1 is held by the test and is not stopped one by one; the
  // engine's own close ends it.
  EXPECT_THAT(engine->calls_named("stop_channel"), ElementsAre("stop_channel 2"));
  EXPECT_THAT(engine->calls_named("close"), ElementsAre("close"));

  // The engine closed: a later play starts no voice; a second close runs again.
  ASSERT_FALSE(manager.load_sound("a.ogg", std::string("a")));
  EXPECT_EQ(manager.play("a")->channel_id(), 0u);
  // An engine that fails while closing must not let the exception out of the manager's close().
  engine->throw_on("close");
  EXPECT_NO_THROW(manager.close());
}

TEST(SoundManagerDummyTest, SilentEngineAnswersEveryCall) {
  SoundManager manager{std::make_shared<DummyEngine>()};
  EXPECT_EQ(manager.get_spatial_backend(), "disabled");
  EXPECT_FALSE(manager.is_fmod_loaded());
  EXPECT_FALSE(manager.is_steamaudio_loaded());
  EXPECT_EQ(manager.get_engine_info(), EngineInfo{});
  EXPECT_TRUE(manager.load_sound("step.ogg", std::string("step")));
  const std::vector<std::uint8_t> bytes{0};
  EXPECT_TRUE(manager.load_sound(bytes, std::string("logo")));
  manager.add_channel_group("g", 1);
  auto flat = manager.play("step", {.local_function = true, .channel_group = "g"});
  EXPECT_EQ(flat->channel_id(), 1u);
  // Every voice reads ended, so the full group makes room without stopping anything.
  auto placed = manager.play3d("logo", {1, 2, 3}, {.channel_group = "g"});
  EXPECT_EQ(flat->channel_id(), 0u);
  // The second start got id 1 as well, so with this engine an id does not single out a voice as it
  // does with the fake one.
  EXPECT_EQ(placed->channel_id(), 1u);
  // From here on, calls without an expectation pass simply by not throwing.
  placed->set_position(Position3D{4, 5, 6});
  placed->set_material("wood");
  placed->set_transmission(0.5, 0.5);
  manager.set_channel_material(*placed, "brick");
  manager.set_channel_transmission(1, 0.5, 0.5);
  manager.set_listener_position(1, 2, 3);
  const std::vector<double> room(12, 1.0);
  EXPECT_FALSE(manager.set_reverb_properties(room));
  EXPECT_FALSE(manager.set_reverb_preset("room"));
  testing::FakeGeometry geometry;
  manager.update_map_acoustics(geometry);
  // The map stores just the pointer, so the geometry has to outlive its use in the update below.
  manager.set_active_map(std::make_shared<testing::FakeMap>(&geometry));
  manager.update();
  EXPECT_THAT(manager.channel_groups(), IsEmpty());
  EXPECT_FALSE(placed->is_playing());
  EXPECT_EQ(placed->channel_id(), 0u);
  manager.close();
  manager.close();
  EXPECT_THAT(manager.cache(), IsEmpty());
}

}  // namespace
}  // namespace tessal::audio
