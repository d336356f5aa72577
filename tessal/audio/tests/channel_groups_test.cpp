// Voice budgets: a limited group keeps at most its limit of live voices.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "tessal/audio/sound_manager.hpp"
#include "tessal/audio/tests/support/fake_engine.hpp"

namespace tessal::audio {
namespace {

using ::testing::ElementsAre;
using testing::FakeEngine;
using ::testing::IsEmpty;
using ::testing::Pair;

// Plays voices through a SoundManager over a FakeEngine and checks two views of the result: the
// manager's group lists and the engine's call log and playing set. Each test gets its own fixture,
// so ids count up from 1 in the order voices start, and the expectations name them as plain
// numbers. A handle whose voice was stopped reads id 0. A group with a limit holds its voices
// itself; in a group without one, the test must keep the handles.
class ChannelGroupTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(manager.load_sound("groan.ogg", std::string("groan"))); }

  SoundChannelPtr play_in(const std::string& group) {
    return manager.play("groan", {.channel_group = group});
  }

  // Lists ids in the group's own order, oldest first. An absent group and an empty one both give
  // an empty list, so tests that tell them apart read channel_groups() directly.
  std::vector<std::uint64_t> group_ids(const std::string& group) {
    std::vector<std::uint64_t> ids;
    const auto groups = manager.channel_groups();
    if (const auto it = groups.find(group); it != groups.end()) {
      for (const auto& channel : it->second) ids.push_back(channel->channel_id());
    }
    return ids;
  }

  // Must stay declared before manager, whose initialiser uses it.
  std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
  SoundManager manager{engine};
};

TEST_F(ChannelGroupTest, LimitBelowOneIsRefused) {
  for (int bad : {0, -3}) {
    try {
      manager.add_channel_group("zombies", bad);
      // The call is caught by hand because the message is compared too; FAIL() above covers a call
      // that throws nothing.
      FAIL() << bad;
    } catch (const std::invalid_argument& error) {
      EXPECT_STREQ(error.what(), "max_channels must be at least 1");
    }
  }
  EXPECT_THAT(manager.channel_group_limits(), IsEmpty());
  manager.add_channel_group("zombies", 1);
  EXPECT_THAT(manager.channel_group_limits(), ElementsAre(Pair("zombies", 1)));
}

TEST_F(ChannelGroupTest, ThirdVoiceInABudgetOfTwoStopsTheOldestFirst) {
  manager.add_channel_group("zombie_voices", 2);
  auto first = play_in("zombie_voices");
  auto second = play_in("zombie_voices");
  // From here the log holds only what the third play causes.
  engine->clear_calls();
  auto third = play_in("zombie_voices");
  const auto calls = engine->calls();
  const auto stop = std::find(calls.begin(), calls.end(), "stop_channel 1");
  const auto start = std::find(calls.begin(), calls.end(), "play_sound groan 1 false");
  ASSERT_NE(stop, calls.end());
  // The stop comes first, so the engine does not carry three voices even briefly. Voice 1 goes
  // although the test still holds its handle.
  EXPECT_LT(stop, start);
  EXPECT_EQ(first->channel_id(), 0u);
  EXPECT_THAT(group_ids("zombie_voices"), ElementsAre(2u, 3u));
  EXPECT_EQ(engine->playing(), (std::set<std::uint64_t>{2, 3}));
}

TEST_F(ChannelGroupTest, EndedVoiceIsPrunedBeforeCounting) {
  manager.add_channel_group("g", 2);
  auto a = play_in("g");
  auto b = play_in("g");
  engine->finish(a->channel_id());
  play_in("g");
  // Counting the ended voice would make two and force a stop; with it pruned, one live voice plus
  // the new one fits the limit.
  EXPECT_TRUE(engine->calls_named("stop_channel").empty());
  EXPECT_THAT(group_ids("g"), ElementsAre(2u, 3u));
}

TEST_F(ChannelGroupTest, LoweringALimitStopsTheSurplusAtOnce) {
  manager.add_channel_group("g", 5);
  std::vector<SoundChannelPtr> held;
  for (int i = 0; i < 5; ++i) held.push_back(play_in("g"));
  // Five voices against a limit of 2 leave a surplus of three: 1, 2 and 3 stop without waiting for
  // a play or an update.
  manager.add_channel_group("g", 2);
  EXPECT_THAT(group_ids("g"), ElementsAre(4u, 5u));
  EXPECT_EQ(engine->playing(), (std::set<std::uint64_t>{4, 5}));
}

TEST_F(ChannelGroupTest, UnlimitedGroupsAreNeverCounted) {
  // No group holds these voices, so dropping a handle here would stop its voice.
  std::vector<SoundChannelPtr> held;
  for (int i = 0; i < 4; ++i) held.push_back(play_in("footsteps"));
  held.push_back(manager.play("groan"));
  EXPECT_THAT(manager.channel_groups(), IsEmpty());
  EXPECT_EQ(engine->playing().size(), 5u);
  EXPECT_EQ(held.front()->channel_group(), std::optional<std::string>("footsteps"));
}

TEST_F(ChannelGroupTest, FailedStartInAFullGroupStillMakesRoomAndIsNotTracked) {
  manager.add_channel_group("g", 1);
  auto a = play_in("g");
  engine->start_no_voices(true);
  auto b = play_in("g");
  // Room is made before the start is tried, and a failed start does not bring the old voice back.
  EXPECT_EQ(a->channel_id(), 0u);
  EXPECT_EQ(b->channel_id(), 0u);
  EXPECT_THAT(manager.channel_groups(), ElementsAre(Pair("g", IsEmpty())));
  manager.update();
  EXPECT_THAT(manager.channel_groups(), IsEmpty());
}

TEST_F(ChannelGroupTest, UpdateForgetsAGroupWhoseVoicesEndedButKeepsItsLimit) {
  manager.add_channel_group("g", 3);
  auto a = play_in("g");
  auto b = play_in("g");
  manager.update();
  EXPECT_EQ(group_ids("g").size(), 2u);
  engine->finish(1);
  engine->finish(2);
  manager.update();
  EXPECT_THAT(manager.channel_groups(), IsEmpty());
  // Limits outlive the voice lists, so the next play in this group is still bounded.
  EXPECT_THAT(manager.channel_group_limits(), ElementsAre(Pair("g", 3)));
  EXPECT_EQ(a->channel_id(), 0u);
}

TEST_F(ChannelGroupTest, GroupKeepsItsVoicesAliveWithoutOtherHolders) {
  manager.add_channel_group("g", 2);
  play_in("g");  // handle dropped at once: the group still holds it
  EXPECT_EQ(engine->playing().size(), 1u);
  manager.close();
  EXPECT_TRUE(engine->playing().empty());
  EXPECT_THAT(manager.channel_groups(), IsEmpty());
}

}  // namespace
}  // namespace tessal::audio
