/*
 * Checks how a reply too large for one message is cut into several, each within `kPayloadLimit` as
 * measured by `wire_size`. Text parts are joined again and list parts are collected in order, then
 * compared with the input, so a lost, repeated or reordered piece fails. Other fields of the
 * message must survive in the parts.
 */
#include "game_server/replies.hpp"

#include <gtest/gtest.h>

#include "tessal/utils/wire.hpp"

namespace game_server::replies {
namespace {

Json announce() { return Json{{"action", "announce"}, {"announce", ""}, {"show", 0}}; }

// Puts the separator only between parts, so the result can equal the original text exactly.
std::string joined(const std::vector<Json>& parts, const char* sep) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) text += sep;
    text += parts[i]["announce"].get<std::string>();
  }
  return text;
}

TEST(SplitText, ShortTextIsOneMessageInPlace) {
  const auto parts = split_text(announce(), "announce", "hello");
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(tessal::utils::wire::dump(parts[0]), R"({"action": "announce", "announce": "hello", "show": 0})");
}

TEST(SplitText, CyrillicAtTheLimitSplitsByCodePoints) {
  // Each Cyrillic letter is six bytes of wire text (\u04xx).
  std::string text;
  // 400 letters make 2400 bytes on the wire, though only 800 in UTF-8, so the limit has to be
  // applied to the escaped form.
  for (int i = 0; i < 400; ++i) text += "Ж";
  const auto parts = split_text(announce(), "announce", text);
  ASSERT_GT(parts.size(), 1u);
  for (const auto& p : parts) {
    EXPECT_LE(wire_size(p), kPayloadLimit);
    EXPECT_EQ(p["show"], 0);
    EXPECT_EQ(p.begin().key(), "action");
  }
  EXPECT_EQ(joined(parts, ""), text);  // no letter cut, none lost
}

TEST(SplitText, LinesStayWholeWhenTheyFit) {
  std::string text;
  for (int i = 0; i < 60; ++i) text += "line number " + std::to_string(i) + " of the long announcement\n";
  // Drops the final newline, as joining the parts puts newlines only between them.
  text.pop_back();
  const auto parts = split_text(announce(), "announce", text);
  ASSERT_GT(parts.size(), 1u);
  for (const auto& p : parts) {
    EXPECT_LE(wire_size(p), kPayloadLimit);
    const auto s = p["announce"].get<std::string>();
    EXPECT_EQ(s.rfind("line number ", 0), 0u);  // every part starts at a line
  }
  EXPECT_EQ(joined(parts, "\n"), text);
}

TEST(SplitText, ExactLimitIsOneMessage) {
  Json m = announce();
  const std::size_t base = wire_size(m);
  // `base` is the size with an empty text and each "a" adds one byte, so this fills the message to
  // exactly the limit.
  const std::string text(kPayloadLimit - base, 'a');
  EXPECT_EQ(split_text(m, "announce", text).size(), 1u);
  EXPECT_EQ(split_text(m, "announce", text + "a").size(), 2u);
}

TEST(SplitList, PartsCarryNumbers) {
  Json names = Json::array();
  for (int i = 0; i < 200; ++i) names.push_back("player_" + std::to_string(i));
  const auto parts = split_list(Json{{"action", "player_list"}}, "players", names);
  ASSERT_GT(parts.size(), 1u);
  Json all = Json::array();
  for (std::size_t i = 0; i < parts.size(); ++i) {
    EXPECT_LE(wire_size(parts[i]), kPayloadLimit);
    // Parts count from 1, while the loop index starts at 0.
    EXPECT_EQ(parts[i]["part"], i + 1);
    EXPECT_EQ(parts[i]["parts"], parts.size());
    for (const auto& n : parts[i]["players"]) all.push_back(n);
  }
  EXPECT_EQ(all, names);
  const auto small = split_list(Json{{"action", "player_list"}}, "players", Json::array({"a"}));
  ASSERT_EQ(small.size(), 1u);
  // A list that fits in one message carries no numbering.
  EXPECT_FALSE(small[0].contains("part"));
}

}  // namespace
}  // namespace game_server::replies
