/*
 * Runs JSON texts through the wire parser and hands each result to `require_native_position`,
 * checking either the exact position returned or which of two exception types is thrown. Wrong
 * counts, non-finite values and unreadable text are value errors; null, nested or non-array input
 * is a type error.
 */
#include "game_server/spatial.hpp"

#include <gtest/gtest.h>

#include "tessal/utils/wire.hpp"

namespace game_server::spatial {
namespace {

enum class Outcome { kOk, kValue, kType };

TEST(RequireNativePosition, Table) {
  struct Case {
    const char* wire;
    Outcome outcome;
    Position3D expected{};
    // Compared only in `kValue` rows; `kType` rows leave it null because just the exception type
    // is checked.
    const char* message = nullptr;
  };
  const char* kCount = "Network positions require exactly x, y, and z values";
  const char* kFinite = "Network positions must contain only finite values";
  // Booleans and numeric text convert, so `[true, false, " 4 "]` gives 1, 0, 4. With `["abc",
  // Infinity, 0]` the conversion error is the one reported, not the finite check.
  const std::vector<Case> cases{
      {"[1, 2, 3]", Outcome::kOk, {1.0, 2.0, 3.0}},
      {"[1.5, 0, \"2.5\"]", Outcome::kOk, {1.5, 0.0, 2.5}},
      {"[true, false, \" 4 \"]", Outcome::kOk, {1.0, 0.0, 4.0}},
      {"[1, 2]", Outcome::kValue, {}, kCount},
      {"[1, 2, 3, 4]", Outcome::kValue, {}, kCount},
      {"[]", Outcome::kValue, {}, kCount},
      {"[1, null, 3]", Outcome::kType},
      {"[1, [2], 3]", Outcome::kType},
      {"[1, {}, 3]", Outcome::kType},
      {"[Infinity, 0, 0]", Outcome::kValue, {}, kFinite},
      {"[0, NaN, 0]", Outcome::kValue, {}, kFinite},
      {"[0, 0, \"inf\"]", Outcome::kValue, {}, kFinite},
      {"[0, 0, \"-nan\"]", Outcome::kValue, {}, kFinite},
      {"[\"abc\", Infinity, 0]", Outcome::kValue, {}, "could not convert string to float: 'abc'"},
      {"5", Outcome::kType},
      {"null", Outcome::kType},
      {"\"abc\"", Outcome::kType},
      {"{\"x\": 1, \"y\": 2, \"z\": 3}", Outcome::kType},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wire);
    const auto value = tessal::utils::wire::parse(c.wire);
    switch (c.outcome) {
      case Outcome::kOk:
        EXPECT_EQ(require_native_position(value), c.expected);
        break;
      case Outcome::kValue:
        // Caught by hand because the message is compared too; a call that returns normally reaches
        // `ADD_FAILURE`.
        try {
          require_native_position(value);
          ADD_FAILURE();
        } catch (const PositionValueError& e) {
          if (c.message) {
            EXPECT_STREQ(e.what(), c.message);
          }
        }
        break;
      case Outcome::kType:
        EXPECT_THROW(require_native_position(value), PositionTypeError);
        break;
    }
  }
}

}  // namespace
}  // namespace game_server::spatial
