// SoundChannel: binding, restarts, setters and the stopping destructor.
#include "tessal/audio/sound_channel.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "tessal/audio/sound_cache.hpp"
#include "tessal/audio/tests/support/fake_engine.hpp"

namespace tessal::audio {
namespace {

using ::testing::ElementsAre;
using testing::FakeEngine;

// Drives single SoundChannel handles against a FakeEngine and compares the exact calls they make.
// A handle stores its settings and is bound to a voice while its id is not 0. Setters on a bound
// handle store the value and pass it on; on an unbound one they only store it, and a later play()
// uses what is stored. Looping is the exception, since changing it restarts the sound. Most tests
// begin with started(), which clears the log so that only the handle's own calls remain.
class SoundChannelTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();

  // A voice started on the fake engine, wrapped in a handle as the manager does.
  std::shared_ptr<SoundChannel> started(const std::string& name, bool is_3d = false) {
    // The voice is started on the engine directly, so the handle receives a live id, 1 for the
    // first one in a test.
    const auto id = is_3d ? engine->play_3d(name, 1, 2, 3, 1.0, false, std::nullopt, std::nullopt)
                          : engine->play_sound(name, 1.0, false);
    auto channel = std::make_shared<SoundChannel>(engine, id, name, is_3d, Position3D{1, 2, 3});
    engine->clear_calls();
    return channel;
  }
};

TEST_F(SoundChannelTest, UnboundHandleOnlyStoresAndPlayStartsIt) {
  SoundChannel channel(engine, 0, "step", true, {4, 5, 6});
  channel.stop();
  channel.pause();
  channel.set_volume(0.5);
  channel.set_pitch(2.0);
  channel.set_material("wood");
  channel.set_transmission(0.5, 0.5);
  channel.set_position(Position3D{7, 8, 9});
  EXPECT_FALSE(channel.is_playing());
  EXPECT_TRUE(engine->calls().empty());
  EXPECT_EQ(channel.volume(), 0.5);

  channel.play();
  EXPECT_EQ(channel.channel_id(), 1u);
  // The start carries the stored position and volume. The reverb send follows as its own call
  // because it needs the new id, and the log shows no call for pitch, material or transmission.
  EXPECT_THAT(engine->calls(), ElementsAre("play_3d step 7 8 9 0.5 false - -", "set_channel_reverb_wet 1 0"));
}

TEST_F(SoundChannelTest, EndedVoiceReleasesOnReadAndPlayRestartsFromTheBeginning) {
  auto channel = started("shot");
  channel->set_reverb_wet(0.3);
  channel->set_volume(0.7);
  engine->finish(1);

  channel->play();  // still bound: an unobserved end is left alone
  EXPECT_TRUE(engine->calls_named("play_sound").empty());

  // Asking is what notices the end and releases the id. Until then play() takes the handle for a
  // running voice and does nothing.
  EXPECT_FALSE(channel->is_playing());
  EXPECT_EQ(channel->channel_id(), 0u);
  engine->clear_calls();
  channel->play();
  EXPECT_EQ(channel->channel_id(), 2u);
  EXPECT_THAT(engine->calls(), ElementsAre("play_sound shot 0.7 false", "set_channel_reverb_wet 2 0.3"));
}

TEST_F(SoundChannelTest, PauseReleasesTheVoice) {
  auto channel = started("music");
  // Pausing keeps no place in the sound: the voice is stopped and the id released, so a later
  // play() starts a new voice.
  channel->pause();
  EXPECT_EQ(channel->channel_id(), 0u);
  EXPECT_TRUE(engine->playing().empty());
}

TEST_F(SoundChannelTest, DroppingTheLastHolderStopsTheVoice) {
  auto channel = started("ambience");
  auto second_holder = channel;
  channel.reset();
  EXPECT_EQ(engine->playing().size(), 1u);
  second_holder.reset();
  EXPECT_TRUE(engine->playing().empty());
  // One stop for two holders: it comes from the handle's destructor, not from each dropped
  // pointer.
  EXPECT_THAT(engine->calls(), ElementsAre("stop_channel 1"));
}

TEST_F(SoundChannelTest, DestructionAfterEngineCloseIsHarmless) {
  auto channel = started("ambience");
  // Makes the stop fail on top of the closed engine. An exception leaving a destructor would end
  // the program, so it has to be swallowed inside.
  engine->throw_on("stop_channel");
  engine->close();
  EXPECT_NO_THROW(channel.reset());
}

TEST_F(SoundChannelTest, LoopingChangeRestartsEvenAStoppedHandle) {
  auto channel = started("engine_hum", true);
  channel->set_looping(false);  // same value: nothing
  EXPECT_TRUE(engine->calls().empty());

  // A changed value stops voice 1 and starts voice 2 with the same name, position and volume.
  channel->set_looping(true);
  EXPECT_THAT(engine->calls(), ElementsAre("stop_channel 1", "play_3d engine_hum 1 2 3 1 true - -",
                                           "set_channel_reverb_wet 2 0"));
  channel->stop();
  engine->clear_calls();
  // The handle is stopped, yet the change starts voice 3, so this setter can make a silent handle
  // sound.
  channel->set_looping(false);
  EXPECT_EQ(channel->channel_id(), 3u);
  EXPECT_THAT(engine->calls_named("play_3d"), ElementsAre("play_3d engine_hum 1 2 3 1 false - -"));
}

TEST_F(SoundChannelTest, FailedRestartInLoopingSetterReachesCallerAndKeepsOldId) {
  auto channel = started("hum");
  engine->throw_on("play_sound");
  // Unlike the other setters, this one lets the engine's exception through. The new flag is
  // already stored by then and the old id remains until is_playing() finds that voice gone.
  EXPECT_THROW(channel->set_looping(true), std::runtime_error);
  EXPECT_TRUE(channel->looping());
  EXPECT_EQ(channel->channel_id(), 1u);
  EXPECT_FALSE(channel->is_playing());
  EXPECT_EQ(channel->channel_id(), 0u);
}

TEST_F(SoundChannelTest, PositionSetterForms) {
  auto channel = started("zombie", true);
  const std::vector<double> two{1, 2};
  const std::vector<double> four{1, 2, 3, 4};
  const std::vector<double> one{9};
  // Two values set x and y and put z to 0, so the earlier z of 3 is lost.
  channel->set_position(two);
  EXPECT_EQ(channel->position(), (Position3D{1, 2, 0}));
  // Values past the third are ignored.
  channel->set_position(four);
  EXPECT_EQ(channel->position(), (Position3D{1, 2, 3}));
  // Fewer than two values change nothing and send nothing, which is why the log below has two
  // calls for four settings.
  channel->set_position(one);
  channel->set_position(std::span<const double>{});
  EXPECT_EQ(channel->position(), (Position3D{1, 2, 3}));
  EXPECT_THAT(engine->calls(), ElementsAre("set_channel_position 1 1 2 0", "set_channel_position 1 1 2 3"));

  auto flat = started("menu");
  // A 2D voice stores its position but does not send it.
  flat->set_position(two);
  EXPECT_EQ(flat->position(), (Position3D{1, 2, 0}));
  EXPECT_TRUE(engine->calls_named("set_channel_position").empty());
}

TEST_F(SoundChannelTest, VolumeIsUnclampedAndReverbSendClampedBelow) {
  auto channel = started("x");
  channel->set_volume(1.5);
  channel->set_volume(-1.0);
  EXPECT_EQ(channel->volume(), -1.0);
  struct Case {
    double in;
    double stored;
  };
  // NaN fails ordinary comparisons, so it gets its own case and must end as 0. There is no upper
  // bound: 2.5 is kept.
  for (const Case c :
       {Case{-0.3, 0.0}, Case{std::numeric_limits<double>::quiet_NaN(), 0.0}, Case{2.5, 2.5}}) {
    channel->set_reverb_wet(c.in);
    EXPECT_EQ(channel->reverb_wet(), c.stored) << c.in;
  }
  EXPECT_THAT(engine->calls(),
              ElementsAre("set_channel_volume 1 1.5", "set_channel_volume 1 -1", "set_channel_reverb_wet 1 0",
                          "set_channel_reverb_wet 1 0", "set_channel_reverb_wet 1 2.5"));
}

TEST_F(SoundChannelTest, GuardedCallsSwallowEngineFailuresAndKeepStoredValues) {
  auto channel = started("x", true);
  for (const char* op :
       {"set_channel_volume", "set_channel_pitch", "set_channel_material", "set_channel_transmission",
        "set_channel_position", "set_channel_reverb_wet", "is_channel_playing", "stop_channel"}) {
    engine->throw_on(op);
  }
  EXPECT_NO_THROW(channel->set_volume(0.2));
  EXPECT_NO_THROW(channel->set_pitch(1.2));
  EXPECT_NO_THROW(channel->set_material("brick"));
  EXPECT_NO_THROW(channel->set_transmission(0.1, 0.1));
  EXPECT_NO_THROW(channel->set_position(Position3D{5, 5, 5}));
  EXPECT_NO_THROW(channel->set_reverb_wet(0.4));
  // A failed query reads as not playing but is no proof that the voice ended, so the id is kept
  // for a later stop.
  EXPECT_FALSE(channel->is_playing());
  EXPECT_EQ(channel->channel_id(), 1u);  // the engine could not say: the id stays
  // Stopping releases the id even when the engine throws, so the handle does not stay bound.
  EXPECT_NO_THROW(channel->stop());
  EXPECT_EQ(channel->channel_id(), 0u);
  EXPECT_EQ(channel->volume(), 0.2);
  EXPECT_EQ(channel->reverb_wet(), 0.4);
  EXPECT_EQ(channel->position(), (Position3D{5, 5, 5}));
}

TEST_F(SoundChannelTest, MissingOptionalOperationsAreSkipped) {
  auto channel = started("x", true);
  for (auto op : {EngineOperation::kSetChannelPosition, EngineOperation::kSetChannelMaterial,
                  EngineOperation::kSetChannelTransmission, EngineOperation::kSetChannelReverbWet}) {
    // An operation the engine lacks differs from one that throws: the handle makes no call at all.
    engine->lack(op);
  }
  channel->set_position(Position3D{1, 1, 1});
  channel->set_material("glass");
  channel->set_transmission(0.5, 0.5);
  channel->set_reverb_wet(0.5);
  EXPECT_TRUE(engine->calls().empty());
}

TEST_F(SoundChannelTest, NewSoundNameIsUsedByTheNextRestart) {
  auto channel = started("a");
  // Renaming leaves the running voice alone; "b" is first used by the play() after the stop.
  channel->set_sound_name("b");
  EXPECT_TRUE(engine->calls().empty());
  channel->stop();
  channel->play();
  EXPECT_THAT(engine->calls_named("play_sound"), ElementsAre("play_sound b 1 false"));
}

TEST_F(SoundChannelTest, RestartWithALibraryPlaysOnlyAllowedNames) {
  auto library = std::make_shared<SoundCache>();
  library->record("known", "known.ogg");
  // With a library attached, a restart must pass the library's check first. This name is not
  // recorded and no folders are set, so it is refused before the engine sees a load or a play.
  SoundChannel channel(engine, 0, "/etc/passwd", false, {}, false, 0.0, std::nullopt, library);
  channel.play();
  EXPECT_EQ(channel.channel_id(), 0u);
  EXPECT_TRUE(engine->calls_named("play_sound").empty());
  EXPECT_TRUE(engine->calls_named("load_sound").empty());
  channel.set_sound_name("known");
  channel.play();
  // The refusal did not spoil the handle: with a recorded name the same object starts its first
  // voice.
  EXPECT_EQ(channel.channel_id(), 1u);
}

}  // namespace
}  // namespace tessal::audio
