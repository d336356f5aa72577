/*
 * Plays an attack sound through the real sound manager and checks that the voice keeps playing
 * after the attack returns. The test builds a WAV in memory, registers it under a name, installs
 * the engine's sound player as the attack hook and lets a zombie hit a player. The hook and the
 * manager are shared by the whole process, so the test removes the hook and stops the voices when
 * done.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "tessal/ai/combat.hpp"
#include "tessal/ai/sound.hpp"
#include "tessal/audio/sound.hpp"
#include "tessal/maps/base.hpp"
#include "tessal/maps/entities.hpp"

namespace tessal::ai {
namespace {

// One second of a quiet 440 Hz-ish square wave, mono 16-bit 48 kHz WAV.
std::vector<std::uint8_t> square_wav() {
  constexpr std::uint32_t kRate = 48000;
  constexpr std::uint32_t kFrames = kRate;
  // A 44-byte header, then two bytes per frame: 96044 bytes in all.
  std::vector<std::uint8_t> out(44 + kFrames * 2);
  // Copies native byte order, which matches the little-endian WAV format on little-endian hosts.
  auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(&out[at], &v, 4); };
  auto put16 = [&](std::size_t at, std::uint16_t v) { std::memcpy(&out[at], &v, 2); };
  std::memcpy(&out[0], "RIFF", 4);
  put32(4, static_cast<std::uint32_t>(out.size() - 8));
  std::memcpy(&out[8], "WAVEfmt ", 8);
  put32(16, 16);
  put16(20, 1);
  put16(22, 1);
  put32(24, kRate);
  put32(28, kRate * 2);
  put16(32, 2);
  put16(34, 16);
  std::memcpy(&out[36], "data", 4);
  put32(40, kFrames * 2);
  // The sign flips every 55 frames, so a period is 110 frames: 48000 / 110 is about 436 Hz.
  for (std::uint32_t i = 0; i < kFrames; ++i) put16(44 + i * 2, (i / 55) % 2 ? 3000 : static_cast<std::uint16_t>(-3000));
  return out;
}

// The client's hook plays the attack through the engine's sound layer, and the
// voice outlives the call: nobody holds its handle, the manager keeps it.
TEST(EngineAttackSoundPlayer, AttackSoundPlaysOutThroughTheSoundLayer) {
  audio::SoundManager& manager = audio::get_sound_manager();
  const std::vector<std::uint8_t> wav = square_wav();
  ASSERT_TRUE(manager.load_sound_from_memory("zombie_bite", wav));
  set_attack_sound_player(std::make_shared<EngineAttackSoundPlayer>());

  maps::Map map("arena");
  auto zombie = std::make_shared<maps::Entity>("zombie", maps::Position{1, 0, 1}, std::set<std::string>{"zombie"});
  auto player = std::make_shared<maps::LivingEntity>("p", maps::Position{2, 0, 1}, std::set<std::string>{"player"});
  map.add_entity(zombie);
  map.add_entity(player);
  // Counted first because the shared manager may already be playing something.
  const std::size_t before = manager.playing_sounds().size();
  AttackBehavior attack({.damage = 10, .attack_sound = "zombie_bite"});
  attack.perform_attack(*zombie, *player);
  // Unhooks the player so that later attacks in this process do not go through it.
  set_attack_sound_player(nullptr);

  const auto kept = manager.playing_sounds();
  ASSERT_EQ(kept.size(), before + 1);
  EXPECT_EQ(kept.back()->sound_name(), "zombie_bite");
  EXPECT_NE(kept.back()->channel_id(), 0u);
  EXPECT_EQ(player->health, 90);
  for (const auto& channel : kept) channel->stop();
}

}  // namespace
}  // namespace tessal::ai
