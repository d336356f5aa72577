// Loading on the loader thread while the main thread plays and updates.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tessal/audio/dummy_engine.hpp"
#include "tessal/audio/sound_manager.hpp"
#include "tessal/audio/tests/support/fake_engine.hpp"

namespace tessal::audio {
namespace sound_cache_threads_test {
namespace {

using testing::FakeEngine;

// Runs SoundManager from two threads at once, over the fake engine and over the silent one. In the
// first two tests a loader fills the cache while the main thread plays, and plays are checked
// against what was loaded at that moment. In the last one a worker plays while the main thread
// updates and ends voices. Final state is read after the join, when one thread is left.
constexpr int kSounds = 200;

std::string key_of(int i) { return "sound_" + std::to_string(i); }

// The loader thread loads every sound (every third one fails) while the main
// thread keeps playing them in a budgeted group and pumping the manager. A
// play must start a voice exactly when its sound was recorded as loaded.
void load_while_playing(SoundManager& manager, FakeEngine* fake) {
  manager.add_channel_group("zombie_voices", 12);
  if (fake != nullptr) {
    // Set before the loader starts, so no key can load ahead of its refusal.
    for (int i = 0; i < kSounds; i += 3) fake->refuse_loads_of(key_of(i));
  }
  std::atomic<bool> loading_done{false};
  std::thread loader([&] {
    const std::vector<std::uint8_t> bytes(64, 7);
    for (int i = 0; i < kSounds; ++i) {
      // Even keys load by file name and odd ones from memory, so both routes run against the
      // playing thread.
      if (i % 2 == 0) {
        manager.load_sound(key_of(i) + ".ogg", key_of(i));
      } else {
        manager.load_sound_from_memory(key_of(i), bytes);
      }
    }
    loading_done = true;
  });

  int misplayed = 0;
  for (int round = 0; !loading_done || round < 3; ++round) {
    for (int i = 0; i < kSounds; i += 7) {
      // Taken before the play. Taken after it, a load that finished in between would count as a
      // misplay.
      const bool loaded_before = manager.cache().contains(key_of(i));
      auto voice = manager.play3d(key_of(i), {1.0 * i, 0.0, 2.0},
                                  {.local_function = i % 2 == 0, .channel_group = "zombie_voices"});
      if (loaded_before && voice->channel_id() == 0) ++misplayed;
      // Here the read comes after the play: a name still not loaded by then was not loaded earlier
      // either, so a voice for it is wrong.
      if (fake != nullptr && fake->loaded().count(key_of(i)) == 0 && voice->channel_id() != 0) ++misplayed;
    }
    manager.update();
  }
  loader.join();
  EXPECT_EQ(misplayed, 0);

  const auto cache = manager.cache();
  for (int i = 0; i < kSounds; ++i) {
    // Keys 0, 3, 6 and so on must be absent with the fake; the silent engine has no refusals, so
    // all keys must be present.
    const bool refused = fake != nullptr && i % 3 == 0;
    EXPECT_EQ(cache.contains(key_of(i)), !refused) << key_of(i);
  }
  const auto groups = manager.channel_groups();
  // An update that found no live voices may have dropped the group, so its absence is fine.
  if (const auto it = groups.find("zombie_voices"); it != groups.end()) {
    EXPECT_LE(it->second.size(), 12u);
  }
  manager.close();
}

TEST(SoundCacheThreadsTest, LoaderThreadLoadsWhileMainThreadPlaysOnTheFake) {
  auto engine = std::make_shared<FakeEngine>();
  SoundManager manager{engine};
  load_while_playing(manager, engine.get());
}

TEST(SoundCacheThreadsTest, LoaderThreadLoadsWhileMainThreadPlaysOnTheSilentEngine) {
  SoundManager manager{std::make_shared<DummyEngine>()};
  load_while_playing(manager, nullptr);
}

TEST(SoundCacheThreadsTest, WorkerPlaysWhileMainThreadUpdatesAndDropsHandles) {
  auto engine = std::make_shared<FakeEngine>();
  SoundManager manager{engine};
  ASSERT_TRUE(manager.load_sound("shot.ogg", std::string("shot")));
  manager.add_channel_group("weapons", 4);
  std::atomic<bool> stop{false};
  std::thread burst([&] {
    for (int i = 0; i < 300; ++i) {
      // The handle dies at the end of each pass; the group's own reference keeps the voice going
      // until the limit of 4 pushes it out.
      auto voice = manager.play("shot", {.local_function = true, .channel_group = "weapons"});
      voice->set_volume(0.5);
      if (i % 5 == 0) voice->stop();
    }
    stop = true;
  });
  while (!stop) {
    manager.update();
    for (const auto& voice : manager.playing_sounds()) {
      // Ends voices in the engine without telling the manager, so handles the worker may be using
      // lose their voices midway.
      if (voice->channel_id() % 3 == 0) engine->finish(voice->channel_id());
      voice->is_playing();
    }
  }
  burst.join();
  manager.update();
  const auto groups = manager.channel_groups();
  if (const auto it = groups.find("weapons"); it != groups.end()) {
    EXPECT_LE(it->second.size(), 4u);
  }
  manager.close();
  EXPECT_TRUE(engine->playing().empty());
}

}  // namespace
}  // namespace sound_cache_threads_test
}  // namespace tessal::audio
