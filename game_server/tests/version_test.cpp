/*
 * Checks how the server's and the client's version texts are chosen: an environment value wins,
 * then a packaged record, then files in a directory, and a development default comes last. The
 * table hands decide() its sources directly, so neither the real environment nor the build can
 * sway a row; only the last test reads the values this build carries, through VERSION() and
 * CLIENT_VERSION().
 */
#include "game_server/version.hpp"

#include <gtest/gtest.h>

#include "tessal/core/tests/support/temp_dir.hpp"

namespace game_server::version {
namespace {

using tessal::testing::TempDir;

TEST(Versions, DecisionTable) {
  TempDir both;
  both.write("VERSION", "  1.2.3\n");
  both.write("CLIENT_VERSION", "1.2.0\n");
  TempDir only_version;
  only_version.write("VERSION", "\t4.5\n");
  TempDir empty_file;
  // A file with nothing but a newline still counts as found: its trimmed text is "", not the
  // 0.0.0-dev default that a missing file leads to.
  empty_file.write("VERSION", "\n");
  TempDir none;

  struct Case {
    const char* what;
    Sources sources;
    std::string version;
    std::string client;
  };
  const std::vector<Case> cases{
      {"packaged record",
       {std::nullopt, std::nullopt, "2026.9.25", "2026.9.25", none.path()},
       "2026.9.25",
       "2026.9.25"},
      {"record beats files",
       {std::nullopt, std::nullopt, "2026.9.25", "2026.9.25", both.path()},
       "2026.9.25",
       "2026.9.25"},
      {"env beats record, kept unchanged",
       {" 9.9 ", std::nullopt, "2026.9.25", "2026.9.25", none.path()},
       " 9.9 ",
       "2026.9.25"},
      {"empty env is ignored", {"", "", "", "", both.path()}, "1.2.3", "1.2.0"},
      {"only the client variable", {std::nullopt, "7.0", "", "", both.path()}, "1.2.3", "7.0"},
      {"files are trimmed", {std::nullopt, std::nullopt, "", "", both.path()}, "1.2.3", "1.2.0"},
      {"client falls back to version",
       {std::nullopt, std::nullopt, "", "", only_version.path()},
       "4.5",
       "4.5"},
      {"empty file gives empty text", {std::nullopt, std::nullopt, "", "", empty_file.path()}, "", ""},
      {"nothing at all", {std::nullopt, std::nullopt, "", "", none.path()}, "0.0.0-dev", "0.0.0-dev"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto v = decide(c.sources);
    EXPECT_EQ(v.version, c.version);
    EXPECT_EQ(v.client_version, c.client);
  }
}

TEST(Versions, UnreadableVersionFileFailsTheStart) {
  TempDir dir;
  // These bytes are not valid UTF-8; decide() must throw here and not fall through to the default.
  dir.write("VERSION", std::string("\xff\xfe", 2));
  EXPECT_THROW(decide({std::nullopt, std::nullopt, "", "", dir.path()}), std::runtime_error);
}

TEST(Versions, ThisBuildCarriesTheReleaseRecord) {
  // The build setting defaults to the release text shared with the client.
  if (std::getenv("DUSKWARD_VERSION") || std::getenv("DUSKWARD_CLIENT_VERSION")) GTEST_SKIP();
  // Both literals have to change together with the release record.
  EXPECT_EQ(VERSION(), "2026.9.25");
  EXPECT_EQ(CLIENT_VERSION(), "2026.9.25");
}

}  // namespace
}  // namespace game_server::version
