// The harness's request log: a failed run's logs are handed round, so no
// credential the session sends or receives may stand in them in the clear.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "game_client/testing/harness_logs.hpp"
#include "tessal/core/tests/support/temp_dir.hpp"

namespace {

using game_client::client::MessageType;
using game_client::testing::kMaskedSecret;
using game_client::testing::RequestLog;

std::string text_of(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(HarnessLogs, RequestLogMasksEveryTokenAndKeepsTheRestOfTheMessage) {
  RequestLog log;
  log.add(3, 50.0,
          MessageType{{"action", "account.login"}, {"nickname", "Ann"}, {"token", "access-ann-51d0"}, {"version", "1"}});
  log.add(4, 66.0, MessageType{{"action", "account.refresh"},
                               {"session", {{"refresh_token", "refresh-ann-77e1"}, {"tokens", 2}}},
                               {"list", MessageType::array({MessageType{{"access_token", "acc-9"}}})}});
  // The offline login sends an empty token: nothing to hide, and the log
  // keeps showing that none was sent.
  log.add(5, 83.0, MessageType{{"action", "account.login"}, {"token", ""}});
  tessal::testing::TempDir dir;
  log.write(dir.path() / "requests.log");
  const std::string text = text_of(dir.path() / "requests.log");
  for (const char* secret : {"access-ann-51d0", "refresh-ann-77e1", "acc-9"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in\n" << text;
  }
  const std::string masked = std::string("\"") + kMaskedSecret + "\"";
  EXPECT_NE(text.find("3\t50\taccount.login\t{\"action\":\"account.login\",\"nickname\":\"Ann\",\"token\":" + masked +
                      ",\"version\":\"1\"}\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\"refresh_token\":" + masked + ",\"tokens\":2"), std::string::npos) << text;
  EXPECT_NE(text.find("\"access_token\":" + masked), std::string::npos) << text;
  EXPECT_NE(text.find("\"token\":\"\""), std::string::npos) << text;
  EXPECT_EQ(log.find("account.login", 0), 1u);
  EXPECT_EQ(log.find("account.login", 1), 3u);
}

}  // namespace
