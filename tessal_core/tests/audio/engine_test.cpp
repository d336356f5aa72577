// NativeSoundEngine: backends, the sound cache and names, channel ids, pruning,
// close and garbage input.
#include <gtest/gtest.h>

#include <cmath>

#include "tessal_core/tests/audio/support/engine_fixture.hpp"

using namespace audio_test;
using tessal_core::NativeSoundEngine;
using tessal_core::parse_spatial_backend;
using tessal_core::SpatialBackend;

// Parsing never fails: a text that matches no known name selects steamaudio, so a misspelt setting
// ends there and not in an error.
TEST(SoundEngine, BackendNamesAreParsedAfterLowerCasing) {
  struct Case {
    const char* text;
    SpatialBackend code;
  };
  // Case is folded but spaces are not trimmed: "FMOD" gives fmod_native, while " fmod" matches
  // nothing and lands on steamaudio.
  for (const Case c :
       {Case{"2D", SpatialBackend::disabled}, Case{"none", SpatialBackend::disabled},
        Case{"Disabled", SpatialBackend::disabled}, Case{"FMOD", SpatialBackend::fmod_native},
        Case{"Native", SpatialBackend::fmod_native}, Case{"fmod_native", SpatialBackend::fmod_native},
        Case{"Steam", SpatialBackend::steamaudio}, Case{"", SpatialBackend::steamaudio},
        Case{" fmod", SpatialBackend::steamaudio}}) {
    EXPECT_EQ(parse_spatial_backend(c.text), c.code) << c.text;
  }
  OfflineEngine e{std::string("FMOD")};
  EXPECT_EQ(e->get_spatial_backend(), "fmod_native");
  EXPECT_FALSE(e->is_steamaudio_loaded());
  testing::internal::CaptureStderr();
  // An engine built for another backend has no HRTF set loaded, so the switch is refused with a
  // warning and the backend in use stays as it was.
  e->set_spatial_backend("steamaudio");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[tessal_core Warning] "), std::string::npos);
  EXPECT_EQ(e->get_spatial_backend(), "fmod_native");
  // Turning spatial sound off needs no set, so this switch takes effect on the running engine.
  e->set_spatial_backend("2d");
  EXPECT_EQ(e->get_spatial_backend(), "disabled");
}

TEST(SoundEngine, EngineInfoReportsTheState) {
  OfflineEngine e;
  const auto info = e->get_engine_info();
  // The size is pinned as well as the entries: adding a key to the map means changing this test.
  EXPECT_EQ(info.size(), 3u);
  EXPECT_EQ(info.at("fmod_loaded"), "true");
  EXPECT_EQ(info.at("steamaudio_loaded"), "true");
  EXPECT_EQ(info.at("spatial_backend"), "steamaudio");
}

// Id 0 means failure, so the first voice gets 1; callers may hold an id long after its voice has
// ended, and reuse would let them steer a stranger's voice.
TEST(SoundEngine, ChannelIdsCountUpAreNeverReusedAndFailedPlaysTakeNone) {
  OfflineEngine e;
  e.load("beep", sine(500, 0.05f));
  EXPECT_EQ(e->play_sound("beep"), 1u);
  EXPECT_EQ(e->play_3d("beep", 1, 0, 0), 2u);
  testing::internal::CaptureStderr();
  EXPECT_EQ(e->play_sound("missing"), 0u);
  EXPECT_EQ(e->play_3d("missing", 1, 0, 0), 0u);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[tessal_core Error] create_sound failed for 'missing': res="), std::string::npos)
      << err;
  EXPECT_NE(err.find("[tessal_core Error] 3D create_sound failed for 'missing': res="), std::string::npos)
      << err;
  // The two failed plays above used up no number: the id after 2 is 3, not 5.
  EXPECT_EQ(e->play_3d("beep", 1, 0, 0, std::nullopt, false, false, 10.0f), 3u);
  // All three end, are pruned, and the next voice still gets a new id.
  e.render(8192);
  // The offline output advances only when rendered: 8192 frames are about 170 ms at 48 kHz, well
  // past the 50 ms sounds, so this update() finds all three finished.
  e->update();
  for (NativeSoundEngine::ChannelId id : {1u, 2u, 3u}) EXPECT_FALSE(e->is_channel_playing(id)) << id;
  EXPECT_EQ(e->play_sound("beep"), 4u);
}

TEST(SoundEngine, OneShotIsPrunedAfterItEndsAndLoopsAreNot) {
  OfflineEngine e;
  e.load("beep", sine(500, 0.05f));
  const auto shot = e->play_3d("beep", 0, 0, 2);
  const auto loop = e->play_sound("beep", 0.5f, true);
  EXPECT_TRUE(e->is_channel_playing(shot));
  // Nothing has been rendered yet, so a voice that has not started must not be mistaken for one
  // that has ended.
  e->update();
  EXPECT_TRUE(e->is_channel_playing(shot)) << "not pruned before it has played";
  e.render(8192);
  e->update();
  EXPECT_FALSE(e->is_channel_playing(shot));
  EXPECT_FALSE(e->channel_transmission(shot)) << "its binaural state is forgotten";
  EXPECT_TRUE(e->is_channel_playing(loop));
  e->stop_channel(loop);
  EXPECT_FALSE(e->is_channel_playing(loop));
  // The first 1024 frames are left out of the measurement, so what the loop still sounds right
  // after the stop does not count; from there on the output must be silent.
  EXPECT_LT(rms(e.render(4096), 0, 1024), 1e-6);
}

TEST(SoundEngine, SoundNamesAreCacheKeysOrFilesUnderTheSoundFolders) {
  OfflineEngine e;
  write_file(e.dir.path() / "step.ogg", ogg_bytes(sine(400, 0.2f)));
  std::filesystem::create_directories(e.dir.path() / "sub");
  write_file(e.dir.path() / "sub" / "door.wav", wav_bytes(sine(400, 0.2f)));
  TempDir outside;
  write_file(outside.path() / "secret.wav", wav_bytes(sine(400, 0.2f)));

  // Three ways to reach a file in the sound folder: its bare name, a relative path through a
  // subfolder, and an absolute path that lies inside the folder.
  EXPECT_NE(e->play_sound("step.ogg"), 0u);
  EXPECT_NE(e->play_sound("sub/door.wav"), 0u);
  EXPECT_NE(e->play_sound((e.dir.path() / "sub" / "door.wav").string()), 0u);
  testing::internal::CaptureStderr();
  // The absolute path names a file that exists and decodes, so its refusal comes from where it
  // lies. The explicit length 9 keeps the zero byte and the ".ogg" behind it in the string; read
  // as a C string it would end after "step".
  for (const std::string& bad : {std::string("sub/../../x.wav"), (outside.path() / "secret.wav").string(),
                                 std::string("../") + outside.path().filename().string() + "/secret.wav",
                                 std::string("step\0.ogg", 9), std::string("")}) {
    EXPECT_EQ(e->play_sound(bad), 0u) << bad;
    EXPECT_FALSE(e->load_sound("k", bad)) << bad;
  }
  testing::internal::GetCapturedStderr();

  // No file is called "footstep", so the play below can only find the sound through its cache key.
  EXPECT_TRUE(e->load_sound("footstep", "step.ogg"));
  EXPECT_NE(e->play_sound("footstep"), 0u);
  // A cached key wins over a file of the same name.
  e.load("step.ogg", sine(1000, 0.2f));
  EXPECT_NE(e->play_sound("step.ogg"), 0u);
}

TEST(SoundEngine, CorruptOrTruncatedSoundsFailToLoad) {
  OfflineEngine e;
  const auto ogg = ogg_bytes(sine(400, 0.2f));
  // Fifty bytes cut the file off near its beginning, leaving a stream that starts like a real one.
  std::vector<std::uint8_t> truncated(ogg.begin(), ogg.begin() + 50);
  EXPECT_FALSE(e->load_sound_from_memory("a", truncated));
  EXPECT_FALSE(e->load_sound_from_memory("a", {}));
  std::vector<std::uint8_t> junk(1000, 0xAB);
  EXPECT_FALSE(e->load_sound_from_memory("a", junk));
  write_file(e.dir.path() / "bad.ogg", truncated);
  EXPECT_FALSE(e->load_sound("a", "bad.ogg"));
  // Failed loads leave the key usable: the same "a" accepts the whole file afterwards.
  EXPECT_TRUE(e->load_sound_from_memory("a", ogg));
}

TEST(SoundEngine, UnknownChannelIdsAreIgnored) {
  OfflineEngine e;
  const NativeSoundEngine::ChannelId unknown = 12345;
  e->set_channel_volume(unknown, 1);
  e->set_channel_pitch(unknown, 1);
  e->set_channel_position(unknown, 1, 2, 3);
  e->set_channel_material(unknown, "brick");
  e->set_channel_transmission(unknown, 1, 1);
  e->stop_channel(unknown);
  EXPECT_FALSE(e->set_channel_reverb_wet(unknown, 1));
  EXPECT_FALSE(e->is_channel_playing(unknown));
  // Zero is what a failed play returns, so a caller that never checked it may well ask about it.
  EXPECT_FALSE(e->is_channel_playing(0));
}

TEST(SoundEngine, NonFinitePositionsNeverCrashOrReachTheOutput) {
  OfflineEngine e;
  e.load("tone", sine(300, 1.0f));
  const double nan = std::nan("");
  // Both voices loop, so they are still alive for the second render, where recovery is measured.
  const auto a = e->play_3d("tone", nan, 0, nan, std::nullopt, true);
  const auto b = e->play_3d("tone", 1, 0, 1, std::nullopt, true, false);
  EXPECT_NE(a, 0u);
  e->set_channel_position(b, nan, INFINITY, 0);
  // Besides the NaNs, the last vector has zero length, and normalising it would divide by zero.
  e->set_listener_position(nan, 0, 0, nan, nan, nan, 0.0, 0.0, 0.0);
  auto s = e.render(8192);
  EXPECT_TRUE(all_finite(s));
  e->set_listener_position(0, 0, 0);
  e->set_channel_position(a, 0, 0, 2);
  s = e.render(8192);
  EXPECT_TRUE(all_finite(s));
  // Only `a` got a finite position back; `b` keeps its NaN one and must not spoil the mix.
  // Skipping 4096 frames gives `a` time to settle.
  EXPECT_GT(rms(s, 0, 4096), 0.01) << "a voice recovers once its position is sane";
}

TEST(SoundEngine, AfterCloseEverythingAnswersAsWithoutMixer) {
  OfflineEngine e;
  e.load("tone", sine(300, 1.0f));
  // A looping voice never ends by itself, so close() alone accounts for it not playing below.
  const auto id = e->play_sound("tone", std::nullopt, true);
  e->close();
  EXPECT_FALSE(e->is_fmod_loaded());
  EXPECT_FALSE(e->is_steamaudio_loaded());
  EXPECT_EQ(e->get_engine_info().at("steamaudio_loaded"), "false");
  EXPECT_EQ(e->offline_output(), nullptr);
  testing::internal::CaptureStderr();
  EXPECT_EQ(e->play_3d("tone", 0, 0, 1), 0u);
  EXPECT_EQ(e->play_sound("tone"), 0u);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[tessal_core Error] mixer is not open in play_3d"), std::string::npos) << err;
  EXPECT_FALSE(e->is_channel_playing(id));
  // The bytes are a valid WAV, so the load fails because the engine is closed, not because of the
  // data.
  EXPECT_FALSE(e->load_sound_from_memory("x", wav_bytes(sine(300, 0.1f))));
  e->update();
  e->stop_channel(id);
  testing::internal::CaptureStderr();
  e->set_spatial_backend("steamaudio");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Warning"), std::string::npos);
  e->close();  // again: nothing left to stop
}

TEST(SoundEngine, AnUnusableHrtfSetFailsConstructionCleanly) {
  tessal_core::SoundEngineSettings s;
  s.output = tessal_core::SoundOutputKind::offline;
  s.hrtf_path = "/nonexistent/hrtf.sofa";
  // Caught by hand because EXPECT_THROW checks only the type, and the message has to name the
  // HRTF.
  try {
    NativeSoundEngine engine(std::nullopt, s);
    FAIL() << "construction should fail";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("HRTF"), std::string::npos) << e.what();
  }
  // The other backends do not need the set.
  NativeSoundEngine native(std::string("fmod_native"), s);
  // The settings still carry the bad path: fmod_native must open without touching it.
  EXPECT_TRUE(native.is_fmod_loaded());

  // A file that is not a SOFA set fails the same way.
  TempDir dir;
  // This file exists and can be read, so the failure comes from parsing it, unlike the missing
  // path above.
  write_file(dir.path() / "junk.sofa", std::vector<std::uint8_t>(4096, 0x42));
  s.hrtf_path = (dir.path() / "junk.sofa").string();
  EXPECT_THROW(NativeSoundEngine(std::nullopt, s), std::runtime_error);

  // The set is a setting: the KEMAR file named directly works too.
  s.hrtf_path = "/usr/share/libmysofa/MIT_KEMAR_normal_pinna.sofa";
  NativeSoundEngine kemar(std::nullopt, s);
  EXPECT_TRUE(kemar.is_steamaudio_loaded());
}
