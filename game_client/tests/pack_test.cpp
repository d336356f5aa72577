// Sound packs: what verifies and what does not, which members are sounds,
// and loading a pack into the sound manager.
#include <gtest/gtest.h>

#include <fstream>

#include "game_client/pack_format.hpp"
#include "game_client/paths.hpp"
#include "game_client/resources.hpp"
#include "game_client/sound.hpp"
#include "tessal/audio/dummy_engine.hpp"
#include "tessal/core/tests/support/temp_dir.hpp"

namespace game_client::packs {
namespace {

using tessal::testing::TempDir;

Bytes bytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Renders each visited member as "key=content" in visiting order and keeps duplicates, so one
// comparison checks the derived key, the bytes handed over and the order.
std::vector<std::string> sound_keys(const Bytes& archive) {
  std::vector<std::string> keys;
  for_each_sound(archive, [&](const std::string& key, auto data) {
    keys.push_back(key + "=" + std::string(data.begin(), data.end()));
  });
  return keys;
}

// The round trip comes first: it proves the pack and key are good, so each refusal after it is due
// to the one thing changed.
TEST(PackFormat, AnyChangedByteOrWrongKeyIsRefusedWhole) {
  const Bytes archive = make_zip({{"a.ogg", bytes("A")}});
  const Bytes pack = encrypt(archive, get_key());
  ASSERT_EQ(pack.size(), kHeaderBytes + archive.size());
  EXPECT_EQ(decrypt_bytes(pack, get_key()), archive);

  // The offsets are the first and last byte of each region: the nonce, the rest of the header and
  // the encrypted archive. A check that left out a region, or stopped a byte short, would let one
  // of these flips through.
  for (const std::size_t at : {std::size_t{0}, kNonceBytes - 1, kNonceBytes, kHeaderBytes - 1, kHeaderBytes,
                               pack.size() - 1}) {
    SCOPED_TRACE(at);
    Bytes damaged = pack;
    damaged[at] ^= 0x01;
    EXPECT_THROW(decrypt_bytes(damaged, get_key()), PackError);
  }
  // A single flipped bit makes the wrong key, so a near match must fail as surely as an unrelated
  // one.
  Key other = get_key();
  other[3] ^= 0x80;
  EXPECT_THROW(decrypt_bytes(pack, other), PackError);
  // 27 bytes is one short of the header, so the length has to be checked before the header is
  // split.
  EXPECT_THROW(decrypt_bytes(Bytes(pack.begin(), pack.begin() + 27), get_key()), PackError);
}

TEST(PackFormat, AVerifiedPackMustHoldAZipArchive) {
  // 28 bytes: an empty ciphertext whose tag verifies.
  const Bytes empty = encrypt({}, get_key());
  ASSERT_EQ(empty.size(), kHeaderBytes);
  // Both calls stand inside one expectation, so it holds whichever of them refuses the empty
  // archive.
  EXPECT_THROW(for_each_sound(decrypt_bytes(empty, get_key()), [](auto&, auto) {}), PackError);
  // Plain bytes go straight in without decryption, so here the refusal comes from the archive
  // reader itself.
  EXPECT_THROW(for_each_sound(bytes("this is no zip archive at all"), [](auto&, auto) {}), PackError);
}

TEST(PackFormat, OnlyLowerCaseOggMembersAreSoundsKeyedByFileName) {
  // The first three miss the rule by another extension, by upper case and by having no dot before
  // "ogg". The last shows that a backslash separates folders too: "win\path.ogg" gives the key
  // "path".
  const Bytes archive = make_zip({
      {"readme.txt", bytes("-")},
      {"x.OGG", bytes("-")},
      {"noogg", bytes("-")},
      {"music/theme.ogg", bytes("1")},
      {"other/theme.ogg", bytes("2")},
      {"../escape.ogg", bytes("3")},
      {"win\\path.ogg", bytes("4")},
  });
  // Duplicates by file name reach the manager in archive order (the later
  // wins); a climbing name is only a key, nothing is written anywhere.
  EXPECT_EQ(sound_keys(archive),
            (std::vector<std::string>{"theme=1", "theme=2", "escape=3", "path=4"}));
  // An archive without sounds is valid: nothing is visited and nothing is thrown.
  EXPECT_TRUE(sound_keys(make_zip({{"notes.txt", bytes("-")}})).empty());
}

TEST(PackNames, OnlyPlainPackFileNames) {
  EXPECT_TRUE(resources::is_valid_pack_name("bootstrap.zip.enc"));
  // In order: empty, the suffix alone, a climbing path, a subfolder, a missing ".enc" and a
  // leading dot.
  for (const char* bad : {"", ".zip.enc", "../common.zip.enc", "res/common.zip.enc", "common.zip", ".hidden.zip.enc"}) {
    EXPECT_FALSE(resources::is_valid_pack_name(bad)) << bad;
  }
}

TEST(LoadResources, LoadsEachSoundOnceAndRecordsOnlyWholePacks) {
  TempDir app;
  paths::configure(app.path());
  sound::setup({std::make_shared<tessal::audio::DummyEngine>()});
  // The silent engine takes any bytes; what is checked is which keys arrive.
  const Bytes wav = bytes("RIFF");
  std::filesystem::create_directories(app.path() / "res");
  // The stream is a temporary, so the file is flushed and closed when the statement ends, before a
  // load can read it.
  const auto write_pack = [&](const std::string& name, const Bytes& pack) {
    std::ofstream(app.path() / "res" / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(pack.data()), static_cast<std::streamsize>(pack.size()));
  };
  write_pack("good.zip.enc", encrypt(make_zip({{"sub/beep.ogg", wav}, {"skip.wav", wav}}), get_key()));
  // The byte is flipped after encryption, so the pack has its full length but no longer verifies.
  Bytes damaged = encrypt(make_zip({{"boop.ogg", wav}}), get_key());
  damaged.back() ^= 1;
  write_pack("damaged.zip.enc", damaged);

  resources::load_resources("good.zip.enc");
  EXPECT_TRUE(sound::get_sound_manager().is_loaded("beep"));
  EXPECT_FALSE(sound::get_sound_manager().is_loaded("skip"));
  // A second request costs nothing, even with the file gone.
  std::filesystem::remove(app.path() / "res" / "good.zip.enc");
  EXPECT_NO_THROW(resources::load_resources("good.zip.enc"));

  EXPECT_THROW(resources::load_resources("damaged.zip.enc"), PackError);
  EXPECT_FALSE(sound::get_sound_manager().is_loaded("boop"));
  // A missing file and a refused name raise the same PackError as a damaged pack, so a caller has
  // one type to catch.
  EXPECT_THROW(resources::load_resources("missing.zip.enc"), PackError);
  EXPECT_THROW(resources::load_resources("../good.zip.enc"), PackError);
  // The good pack was requested twice but is listed once, and none of the three failed requests
  // left an entry.
  EXPECT_EQ(resources::resources_loaded(), std::vector<std::string>{"good.zip.enc"});
  sound::close();
}

}  // namespace
}  // namespace game_client::packs
