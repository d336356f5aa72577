#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tessal/utils/wire.hpp"

namespace tessal::utils {
namespace {

TEST(WireDump, ExactTextForm) {
  struct Case { Json value; const char* want; };
  const Case cases[] = {
      {Json{{"action", "server_shutdown"}, {"message", "Server is shutting down"}},
       R"({"action": "server_shutdown", "message": "Server is shutting down"})"},
      {Json{{"message", "m"}, {"action", "a"}}, R"({"message": "m", "action": "a"})"},  // insertion order
      {Json{{"f", 10.0}, {"i", 10}, {"e", 1e-5}, {"big", 1e16}, {"n", nullptr}, {"b", false}},
       R"({"f": 10.0, "i": 10, "e": 1e-05, "big": 1e+16, "n": null, "b": false})"},
      {Json{{"list", {1, 2.5, "x"}}, {"nested", {{"k", Json::array()}, {"o", Json::object()}}}},
       R"({"list": [1, 2.5, "x"], "nested": {"k": [], "o": {}}})"},
      {Json("caf\u00e9 \U0001F600 / \"q\" \\ \b\f\n\r\t \x01\x7f"),
       R"("caf\u00e9 \ud83d\ude00 / \"q\" \\ \b\f\n\r\t \u0001\u007f")"},
      {Json{{"\u00e9", 1}}, R"({"\u00e9": 1})"},
      {Json(std::numeric_limits<double>::quiet_NaN()), "NaN"},
      {Json(std::numeric_limits<double>::infinity()), "Infinity"},
      {Json(-std::numeric_limits<double>::infinity()), "-Infinity"},
      {Json(std::uint64_t{18446744073709551615ull}), "18446744073709551615"},
  };
  for (const auto& c : cases) EXPECT_EQ(wire::dump(c.value), c.want);
}

TEST(WireDump, RefusesValuesWithoutWireFormAndLeavesOutputUntouched) {
  std::string out = "keep";
  EXPECT_THROW(wire::dump_to(out, Json{{"a", std::string("\xff\xfe")}}), wire::TypeError);
  EXPECT_THROW(wire::dump_to(out, Json::binary({1, 2})), wire::TypeError);
  EXPECT_EQ(out, "keep");
}

TEST(WireParse, RoundTripsAndAcceptsNonFiniteLiterals) {
  const std::string text =
      R"({"action": "x", "v": [1, -2, 2.5, 1e+16, true, null], "s": "caf\u00e9 \ud83d\ude00", "n": NaN, "i": -Infinity})";
  Json v = wire::parse(text);
  EXPECT_EQ(v["s"].get<std::string>(), "caf\u00e9 \U0001F600");
  EXPECT_TRUE(std::isnan(v["n"].get<double>()));
  EXPECT_TRUE(v["v"][0].is_number_integer());
  EXPECT_TRUE(v["v"][2].is_number_float());
  EXPECT_EQ(wire::dump(v), text);
}

TEST(WireParse, RepeatedKeyKeepsFirstPositionAndLastValue) {
  EXPECT_EQ(wire::dump(wire::parse(R"({"a": 1, "b": 2, "a": 3})")), R"({"a": 3, "b": 2})");
}

TEST(WireParse, LoneSurrogateBecomesReplacementCharacter) {
  EXPECT_EQ(wire::parse(R"("\ud800x")").get<std::string>(), "\uFFFDx");
}

TEST(WireParse, NumbersOutsideInt64) {
  EXPECT_TRUE(wire::parse("18446744073709551615").is_number_unsigned());
  EXPECT_TRUE(wire::parse("-99999999999999999999").is_number_float());
  EXPECT_EQ(wire::parse("1e999").get<double>(), std::numeric_limits<double>::infinity());
}

TEST(WireParse, RejectsMalformedText) {
  for (const char* bad : {"", "{", "{\"a\" 1}", "[1,]", "[1 2]", "01", "1.", ".5", "+1", "nul", "\"\x01\"",
                          "\"\xff\"", "\"\\x\"", "\"\\u12\"", "{} x", "{'a': 1}", "-", "NaNx", "[1e]"}) {
    EXPECT_THROW(wire::parse(bad), wire::ParseError) << bad;
  }
}

TEST(WireParse, BoundsNestingDepth) {
  std::string deep(wire::kMaxDepth, '[');
  deep += std::string(wire::kMaxDepth, ']');
  EXPECT_NO_THROW(wire::parse(deep));
  std::string too_deep(100000, '[');
  EXPECT_THROW(wire::parse(too_deep), wire::ParseError);
}

TEST(WireDumpCompact, NoBlanksRawUtf8SameNumbers) {
  struct Case { Json value; const char* want; };
  const Case cases[] = {
      {Json{{"f", 10.0}, {"i", 10}, {"e", 1e-5}, {"big", 1e16}, {"n", nullptr}, {"b", false}},
       R"({"f":10.0,"i":10,"e":1e-05,"big":1e+16,"n":null,"b":false})"},
      {Json{{"list", {1, 2.5, "x"}}, {"nested", {{"k", Json::array()}, {"o", Json::object()}}}},
       R"({"list":[1,2.5,"x"],"nested":{"k":[],"o":{}}})"},
      // Only what JSON requires is escaped; letters beyond ASCII and DEL stay as they are.
      {Json("caf\u00e9 \U0001F600 / \"q\" \\ \b\f\n\r\t \x01\x7f"),
       "\"caf\u00e9 \U0001F600 / \\\"q\\\" \\\\ \\b\\f\\n\\r\\t \\u0001\x7f\""},
      {Json{{"\u00e9", "\u00e9"}}, "{\"\u00e9\":\"\u00e9\"}"},
  };
  for (const auto& c : cases) EXPECT_EQ(wire::dump_compact(c.value), c.want);
  // Every compact text reads back as the same value.
  for (const auto& c : cases) EXPECT_EQ(wire::parse(wire::dump_compact(c.value)), c.value);
  EXPECT_THROW(wire::dump_compact(Json("\xff")), wire::TypeError);
}

}  // namespace
}  // namespace tessal::utils
