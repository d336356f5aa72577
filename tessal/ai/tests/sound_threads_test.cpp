// The attack sound hook is set by the program's start-up thread while match
// threads attack: swapping managers must never hand an attack a destroyed one.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tessal/ai/combat.hpp"
#include "tessal/ai/sound.hpp"
#include "tessal/ai/tests/support/grid_world.hpp"

namespace tessal::ai {
namespace {

class CountingSounds final : public AttackSoundPlayer {
 public:
  explicit CountingSounds(std::atomic<int>& plays) : plays_(plays) {}
  void play3d(std::string_view, const Position&, std::string_view) override { ++plays_; }

 private:
  std::atomic<int>& plays_;
};

TEST(SoundThreadsTest, ManagersCanBeSwappedWhileAttacksPlay) {
  std::atomic<int> plays{0};
  std::atomic<bool> stop{false};
  testing::OpenMap map;
  testing::Agent zombie("z", {}, {"zombie"});
  maps::Entity player("p", {1, 0, 0}, {"player"});
  zombie.map = &map;
  player.map = &map;

  std::thread attacker([&] {
    AttackBehavior attack({.attack_sound = "bite"});
    while (!stop.load()) attack.perform_attack(zombie, player);
  });
  for (int i = 0; i < 2000; ++i) {
    set_attack_sound_player(i % 3 == 0 ? nullptr : std::make_shared<CountingSounds>(plays));
  }
  set_attack_sound_player(std::make_shared<CountingSounds>(plays));
  while (plays.load() == 0) std::this_thread::yield();
  stop = true;
  attacker.join();
  set_attack_sound_player(nullptr);
  EXPECT_GT(plays.load(), 0);
}

}  // namespace
}  // namespace tessal::ai
