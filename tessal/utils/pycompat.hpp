// Number and text rules shared by the whole tree.
//
// The game's arithmetic and its wire format follow one set of rules: floor
// modulo for angles, round half to even, float-to-integer conversion that
// truncates and saturates (never undefined behaviour), strict parsing of
// numbers typed by people or read from files, the shortest round-trip float
// text, and one truthiness rule for JSON values. Every caller uses these
// helpers; nobody writes their own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace tessal::utils {

using Json = nlohmann::ordered_json;

// a mod b with the sign of b (floor modulo): floor_mod(-10, 360) == 350.
// b == 0 is a programming error (std::domain_error "float modulo").
double floor_mod(double a, double b);
std::int64_t floor_mod(std::int64_t a, std::int64_t b);
// Floor division: floor_div(-7, 2) == -4. b == 0 throws std::domain_error.
std::int64_t floor_div(std::int64_t a, std::int64_t b);

// Round half to even to a whole number: 0.5 -> 0, 1.5 -> 2, -2.5 -> -2.
double round_half_even(double x);
// Round to `ndigits` decimal places with ties to even on the exact decimal
// value of x (round_to(2.675, 2) == 2.67 because 2.675 is really 2.67499...).
// Non-finite values are returned unchanged; ndigits below -308 gives a zero
// of x's sign, as Python does.
double round_to(double x, int ndigits);

// Truncates toward zero and saturates to the int64 range; NaN gives 0.
std::int64_t to_int_saturating(double x);
// Same, to int (the range of int).
int to_int32_saturating(double x);
// a + b, held at the int64 range's ends instead of overflowing.
std::int64_t add_saturating(std::int64_t a, std::int64_t b);

// Strict parsing of a whole number: optional surrounding white space, an
// optional sign, decimal digits with single underscores between digits.
// Anything else (empty text, "1.5", "12abc", overflow) gives nullopt.
std::optional<std::int64_t> parse_int(std::string_view text);
// Strict parsing of a float: optional surrounding white space, a decimal or
// exponent form, "inf", "infinity" or "nan" in any case, with a sign.
std::optional<double> parse_float(std::string_view text);

// The shortest text that reads back as the same double, as the wire shows it:
// "1.0", "0.1", "1e+16", "1.5e-05", "inf", "-inf", "nan".
std::string float_repr(double x);

// Truthiness of a JSON value: null, false, 0, 0.0, "", [] and {} are false.
bool truthy(const Json& value);

}  // namespace tessal::utils
