// The YAML reader: core-schema typing and the bounds on outside input.
#include "game_server/maps/yaml_document.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace game_server::maps {
namespace {

using Kind = YamlValue::Kind;

// Reads `written` as the value of a one-key block mapping, so the text may span lines, as the
// block scalar cases do. Returns a copy, because `doc` dies with the call.
YamlValue scalar(const std::string& written) {
  const YamlValue doc = parse_yaml_document("v: " + written + "\n");
  const YamlValue* v = doc.find("v");
  // Throwing fails the calling test here, before the null pointer would be dereferenced.
  if (v == nullptr) throw std::logic_error("no value");
  return *v;
}

TEST(YamlCoreSchema, TypesScalarsAsTheCoreSchemaSays) {
  // `kind` decides which fields count: a Bool keeps its expected value in `integer` as 0 or 1, a
  // BigInt uses both `number` and `text`, and a Null uses none. Fields left out keep their
  // defaults, so the `""` case expects an empty text.
  struct Case {
    const char* written;
    Kind kind;
    std::int64_t integer = 0;
    double number = 0.0;
    const char* text = "";
  };
  // The integer rows sit on both sides of the 64-bit edge: 9223372036854775807 is still an Int,
  // and one more becomes a BigInt that keeps its digits. -9223372036854775808 fits because the
  // negative range reaches one further.
  const Case cases[] = {
      // null
      {"", Kind::Null},
      {"~", Kind::Null},
      {"null", Kind::Null},
      {"Null", Kind::Null},
      {"NULL", Kind::Null},
      // booleans in the three spellings, and only those
      {"true", Kind::Bool, 1},
      {"True", Kind::Bool, 1},
      {"TRUE", Kind::Bool, 1},
      {"false", Kind::Bool, 0},
      {"FALSE", Kind::Bool, 0},
      {"yes", Kind::String, 0, 0, "yes"},
      {"on", Kind::String, 0, 0, "on"},
      {"tRUE", Kind::String, 0, 0, "tRUE"},
      // integers: decimal with a sign, 0o octal, 0x hexadecimal
      {"12", Kind::Int, 12},
      {"-7", Kind::Int, -7},
      {"+3", Kind::Int, 3},
      {"007", Kind::Int, 7},
      {"0o17", Kind::Int, 15},
      {"0x1F", Kind::Int, 31},
      {"0xff", Kind::Int, 255},
      {"9223372036854775807", Kind::Int, INT64_MAX},
      {"-9223372036854775808", Kind::Int, INT64_MIN},
      {"9223372036854775808", Kind::BigInt, 0, 9223372036854775808.0, "9223372036854775808"},
      // floats
      {"1.5", Kind::Float, 0, 1.5},
      {"1.", Kind::Float, 0, 1.0},
      {".5", Kind::Float, 0, 0.5},
      {"-2.5e3", Kind::Float, 0, -2500.0},
      {"1e3", Kind::Float, 0, 1000.0},
      {"+1.0E-2", Kind::Float, 0, 0.01},
      {"1e999", Kind::Float, 0, INFINITY},
      {".inf", Kind::Float, 0, INFINITY},
      {"-.Inf", Kind::Float, 0, -INFINITY},
      {"+.INF", Kind::Float, 0, INFINITY},
      // everything else is text
      {"1:30", Kind::String, 0, 0, "1:30"},
      {"2001-12-14", Kind::String, 0, 0, "2001-12-14"},
      {"0b101", Kind::String, 0, 0, "0b101"},
      {"1_000", Kind::String, 0, 0, "1_000"},
      {"0o", Kind::String, 0, 0, "0o"},
      {"-0x1", Kind::String, 0, 0, "-0x1"},
      {"inf", Kind::String, 0, 0, "inf"},
      {"e3", Kind::String, 0, 0, "e3"},
      {".", Kind::String, 0, 0, "."},
      {"1e", Kind::String, 0, 0, "1e"},
      // quoted and block scalars are always text
      {"\"12\"", Kind::String, 0, 0, "12"},
      {"'true'", Kind::String, 0, 0, "true"},
      {"\"\"", Kind::String},
      {"\"~\"", Kind::String, 0, 0, "~"},
      {"|\n  12\n", Kind::String, 0, 0, "12\n"},
      {">-\n  a\n  b\n", Kind::String, 0, 0, "a b"},
      // the core schema's tags
      {"!!str 12", Kind::String, 0, 0, "12"},
      {"!!str", Kind::String},
      {"! 12", Kind::String, 0, 0, "12"},
      {"!!int \"12\"", Kind::Int, 12},
      {"!!float 1", Kind::Float, 0, 1.0},
      {"!!float \"2.5\"", Kind::Float, 0, 2.5},
      {"!!bool \"True\"", Kind::Bool, 1},
      {"!!null \"\"", Kind::Null},
      {"!<tag:yaml.org,2002:int> 0x10", Kind::Int, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    const YamlValue v = scalar(c.written);
    // A wrong kind ends the whole test, since the field compared below would then mean nothing;
    // the later cases do not run.
    ASSERT_EQ(v.kind, c.kind);
    switch (c.kind) {
      case Kind::Bool:
        EXPECT_EQ(v.boolean, c.integer != 0);
        break;
      case Kind::Int:
        EXPECT_EQ(v.integer, c.integer);
        break;
      case Kind::Float:
        // Exact comparison works because the parsed text and the literal round to the same double,
        // and an infinity equals itself.
        EXPECT_EQ(v.number, c.number);
        break;
      case Kind::BigInt:
        EXPECT_EQ(v.number, c.number);
        EXPECT_EQ(v.text, c.text);
        break;
      case Kind::String:
        EXPECT_EQ(v.text, c.text);
        break;
      default:
        break;
    }
  }
  // NaN stays out of the table because it compares unequal to itself, so the Float branch could
  // never pass.
  const YamlValue nan = scalar(".NaN");
  EXPECT_EQ(nan.kind, Kind::Float);
  EXPECT_TRUE(std::isnan(nan.number));
}

TEST(YamlCoreSchema, KeepsStructureAndOrder) {
  const YamlValue doc = parse_yaml_document("b: [1, {c: x}]\na: !!map {}\nz: !!seq []\n");
  ASSERT_TRUE(doc.is_mapping());
  // Fatal on a mismatch, since the next lines index into `keys`.
  ASSERT_EQ(doc.keys.size(), 3u);
  EXPECT_EQ(doc.keys[0].text, "b");
  EXPECT_EQ(doc.keys[1].text, "a");
  // Compares the whole subtree at once; operator== also checks the order of items and keys.
  EXPECT_EQ(*doc.find("b"), YamlValue::sequence({YamlValue::of_int(1),
                                                 YamlValue::mapping({{"c", YamlValue::of_string("x")}})}));
  EXPECT_TRUE(doc.find("a")->is_mapping());
  EXPECT_TRUE(doc.find("z")->is_sequence());
  // Aliases are resolved to their anchor's value.
  const YamlValue aliased = parse_yaml_document("a: &p [1, 2]\nb: *p\n");
  EXPECT_EQ(*aliased.find("a"), *aliased.find("b"));
}

TEST(YamlCoreSchema, EmptyTextIsNull) {
  // With no document to count, the parser returns null without building a tree; a lone `---` does
  // open a document, whose root is null.
  EXPECT_TRUE(parse_yaml_document("").is_null());
  EXPECT_TRUE(parse_yaml_document("# only a comment\n").is_null());
  EXPECT_TRUE(parse_yaml_document("---\n").is_null());
}

// Each refused text, with a piece of the reason it gives.
TEST(YamlCoreSchema, RefusesWhatIsNotOneDocumentOfTheSchema) {
  struct Case {
    std::string text;
    const char* reason;
  };
  std::string deep;
  // These 2100 brackets pass the walk's limit of 2000, yet the expected reason is yaml-cpp's,
  // because its parser fails before the walk starts.
  for (int i = 0; i < 2100; ++i) deep += "[";
  std::string bomb = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
  // Each line holds ten aliases of the line before, so the visited nodes grow about tenfold: 11
  // for `a`, 111 for `b`, 1111 for `c`. The walk passes 1000000 inside `f`, from a text of a few
  // hundred characters.
  for (char c = 'b'; c <= 'h'; ++c) {
    const char prev = static_cast<char>(c - 1);
    bomb += std::string(1, c) + ": &" + c + " [*" + prev + ", *" + prev + ", *" + prev + ", *" + prev +
            ", *" + prev + ", *" + prev + ", *" + prev + ", *" + prev + ", *" + prev + ", *" + prev + "]\n";
  }
  // Keys are compared after typing, so `1` and `0x1` collide. The self-containing anchor adds one
  // node per level, so it meets the depth limit long before the node limit.
  const Case cases[] = {
      {"a: 1\n---\nb: 2\n", "2 documents"},
      // A stray ',' at block level is never consumed: each document after it
      // starts on it again. yaml-cpp's own LoadAll built such empty documents
      // until memory ran out; each of these is a syntax error instead.
      {",yy.", "unexpected ',' at line 1, column 1"},
      {",", "unexpected ',' at line 1, column 1"},
      {"a: 1\n---\n,\n", "unexpected ',' at line 3, column 1"},
      {"a: 1\n...\n, b\n", "unexpected ',' at line 3, column 1"},
      {"a: !foo bar\n", "unsupported tag !foo at line 1, column 4"},
      {"a: !!binary aGk=\n", "unsupported tag tag:yaml.org,2002:binary"},
      {"a: !!timestamp 2001-12-14\n", "unsupported tag"},
      {"a: !!set {x}\n", "unsupported tag"},
      {"a: !!seq {x: 1}\n", "unsupported tag"},
      {"a: !!int 1.5\n", "is not an integer"},
      {"a: !!bool yes\n", "is not a boolean"},
      {"a: !!float x\n", "is not a float"},
      {"a: !!null 0\n", "is not null"},
      {"a: 1\nb: 2\na: 3\n", "repeated mapping key 'a' at line 3, column 1"},
      {"1: x\n0x1: y\n", "repeated mapping key '1'"},
      {"{[1, 2]: a, [1, 2]: b}\n", "repeated mapping key (a collection)"},
      {"a: \"caf\xc3\"\n", "not valid UTF-8"},
      {"a: \xed\xa0\x80\n", "not valid UTF-8"},
      {"a: [1, 2\n", "yaml-cpp"},
      {bomb, "more than 1000000 nodes"},
      {"a: &x [*x]\n", "nests deeper than 2000 levels"},
      {deep, "yaml-cpp"},
  };
  for (const Case& c : cases) {
    // Cut to 60 characters so that the long generated texts do not flood a failure report.
    SCOPED_TRACE(c.text.substr(0, 60));
    try {
      parse_yaml_document(c.text);
      // Reached only when parsing returns normally; the failure is not fatal, so the remaining
      // cases still run.
      ADD_FAILURE() << "accepted";
    } catch (const YamlError& e) {
      // Looks for a fragment only, and prints the full message when it is absent.
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace game_server::maps
