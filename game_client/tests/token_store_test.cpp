// The token store: 0600 file in a 0700 folder, atomic replacement, wider
// permissions tightened, unreadable files treated as no tokens without
// logging their content, and tokens moved out of an old settings file.
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "game_client/client/token_store.hpp"
#include "game_client/configuration/configuration.hpp"
#include "tessal/core/tests/support/temp_dir.hpp"
#include "tessal_core/src/support/log.hpp"

#include <spdlog/spdlog.h>

namespace game_client::client {
namespace {

// The mask drops the file type bits, so the result compares directly with 0600 or 0700. The struct
// starts zeroed: if stat fails the result is 0, which matches neither.
mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(TokenStore, KeepsBothTokensPrivateAndReplacesThemWhole) {
  tessal::testing::TempDir dir;
  // Neither cfg nor Duskward exists yet, so the store has to create both levels, and a load before
  // the first save has to give empty tokens instead of failing.
  TokenStore store(dir.path() / "cfg" / "Duskward");
  EXPECT_TRUE(store.load().empty());
  ASSERT_TRUE(store.save({"access-1", "refresh-1"}));
  EXPECT_EQ(mode_of(store.directory()), 0700u);
  EXPECT_EQ(mode_of(store.file()), 0600u);
  EXPECT_EQ(store.load(), (Tokens{"access-1", "refresh-1"}));
  // The second save goes over an existing file, the case in which a replacement could leave a
  // temporary file behind.
  ASSERT_TRUE(store.save({"access-2", "refresh-2"}));
  EXPECT_EQ(store.load(), (Tokens{"access-2", "refresh-2"}));
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(store.directory()), {}), 1);
  store.clear();
  EXPECT_TRUE(store.load().empty());
}

TEST(TokenStore, WiderPermissionsAreTightenedAndBadFilesReadAsEmptyWithoutQuotingThem) {
  tessal::testing::TempDir dir;
  TokenStore store(dir.path() / "Duskward");
  ASSERT_TRUE(store.save({"a", "r"}));
  ::chmod(store.file().c_str(), 0644);
  ::chmod(store.directory().c_str(), 0755);
  // No save happens between the chmod calls and the mode checks, so it is load that must narrow
  // both modes while still returning the tokens.
  EXPECT_EQ(store.load(), (Tokens{"a", "r"}));
  EXPECT_EQ(mode_of(store.file()), 0600u);
  EXPECT_EQ(mode_of(store.directory()), 0700u);

  std::ostringstream out;
  // The sink writes into the local stream, which lets the test search what the client logger says
  // while the bad files are read.
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
  auto logger = tessal_core::log::get("client");
  logger->sinks().push_back(sink);
  // Three ways to be unusable: JSON cut off in the middle of a string, valid JSON that is not an
  // object, and an object whose token is a number.
  for (const std::string bad : {"{\"token\": \"secret-in-broken-file", "[1]", "{\"token\": 5}"}) {
    std::ofstream(store.file(), std::ios::trunc) << bad;
    EXPECT_TRUE(store.load().access.empty()) << bad;
  }
  // The logger outlives this test and the sink refers to the local stream, so leaving it attached
  // would let later messages write to a destroyed object.
  logger->sinks().pop_back();
  EXPECT_EQ(out.str().find("secret-in-broken-file"), std::string::npos);
}

TEST(TokenStore, TokensLeftInTheSettingsAreMovedAndTheKeysEmptied) {
  tessal::testing::TempDir dir;
  const auto conf = dir.write("game.conf", "[settings]\ntoken = old-access\nrefresh_token = old-refresh\n");
  const auto schema = dir.write("schema", "[settings]\n");
  auto loaded = configuration::load_config(conf, schema);
  TokenStore store(dir.path() / "Duskward");
  EXPECT_TRUE(store.migrate_from_settings(*loaded.settings));
  EXPECT_EQ(store.load(), (Tokens{"old-access", "old-refresh"}));
  // Read back from disk, because clearing the keys in the loaded settings alone would not remove
  // the tokens from the file.
  std::ifstream in(conf);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str().find("old-access"), std::string::npos) << text.str();
  EXPECT_EQ(text.str().find("old-refresh"), std::string::npos);
  EXPECT_FALSE(store.migrate_from_settings(*loaded.settings));  // nothing left to move
}

// The settings' tokens are older than the store's: a stored session is kept,
// and the stale copies leave the settings file all the same.
TEST(TokenStore, TokensLeftInTheSettingsNeverReplaceStoredOnes) {
  // The second pair has no access token. A refresh token alone must still count as a stored
  // session, or the old pair would overwrite it.
  for (const Tokens& stored : {Tokens{"new-access", "new-refresh"}, Tokens{"", "new-refresh"}}) {
    SCOPED_TRACE(stored.access + "/" + stored.refresh);
    tessal::testing::TempDir dir;
    const auto conf = dir.write("game.conf", "[settings]\ntoken = old-access\nrefresh_token = old-refresh\n");
    const auto schema = dir.write("schema", "[settings]\n");
    auto loaded = configuration::load_config(conf, schema);
    TokenStore store(dir.path() / "Duskward");
    ASSERT_TRUE(store.save(stored));
    // False means that no tokens were moved into the store. The settings file is changed all the
    // same, as the checks on its text show.
    EXPECT_FALSE(store.migrate_from_settings(*loaded.settings));
    EXPECT_EQ(store.load(), stored);
    std::ifstream in(conf);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str().find("old-access"), std::string::npos) << text.str();
    EXPECT_EQ(text.str().find("old-refresh"), std::string::npos) << text.str();
  }
}

}  // namespace
}  // namespace game_client::client
