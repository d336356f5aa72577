/*
 * Does rounding, modulo, saturation, strict parsing, float text and JSON truthiness in functions
 * that keep no state between calls. Arithmetic and conversions clamp at the ends of the integer
 * type, while parse_int refuses text that does not fit; a zero divisor throws. Both parsers take
 * the same path: strip white space, take the sign, drop underscores, check the characters, then
 * pass the rest to from_chars and require that it used all of it.
 */
#include "tessal/utils/pycompat.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <system_error>

#include <nlohmann/json.hpp>

namespace tessal::utils {

double floor_mod(double a, double b) {
  if (b == 0.0) throw std::domain_error("float modulo");
  // fmod takes the sign of a: -10 mod 360 gives -10, and adding b makes it 350.
  double m = std::fmod(a, b);
  if (m != 0.0) {
    if ((m < 0.0) != (b < 0.0)) m += b;
  } else {
    // An exact multiple gives a zero with the sign of b, so -720 mod 360 is 0.0 and not the -0.0
    // that fmod returns.
    m = std::copysign(0.0, b);
  }
  return m;
}

std::int64_t floor_mod(std::int64_t a, std::int64_t b) {
  if (b == 0) throw std::domain_error("integer modulo by zero");
  if (b == -1) return 0;  // avoids INT64_MIN % -1
  std::int64_t m = a % b;
  // m and b have opposite signs when b is added, so the sum cannot overflow.
  if (m != 0 && ((m < 0) != (b < 0))) m += b;
  return m;
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  if (b == 0) throw std::domain_error("integer division by zero");
  if (b == -1) return a == INT64_MIN ? INT64_MAX : -a;  // saturate the one overflow
  std::int64_t q = a / b;
  // Division truncates toward zero, so an inexact negative quotient is one too high: -7 / 2 gives
  // -3 with remainder -1, and becomes -4.
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

double round_half_even(double x) {
  if (!std::isfinite(x)) return x;
  double r = std::round(x);  // half away from zero
  // Halving a tie before rounding leads to the even neighbour: 2.5 gives 2 * round(1.25) = 2, and
  // 1.5 gives 2 * round(0.75) = 2.
  if (std::fabs(x - std::trunc(x)) == 0.5) r = 2.0 * std::round(x / 2.0);
  return r;
}

double round_to(double x, int ndigits) {
  if (!std::isfinite(x)) return x;
  // Below 10^-308 digits every finite double rounds to zero (Python gives
  // 0.0 * x, keeping the sign); 10^308 itself is still a finite power.
  if (ndigits < -308) return 0.0 * x;
  if (ndigits <= 0) {
    // ndigits is at least -308 here, so negating it cannot overflow and the power stays finite.
    // 1234.5678 at -2 goes to 12.345678, then 12, then 1200.
    double p = std::pow(10.0, -ndigits);
    double r = round_half_even(x / p) * p;
    // Scaling back can overflow: 1.7e308 at -308 becomes 2 * 1e308, which is infinite, so x is
    // returned instead.
    return std::isfinite(r) ? r : x;
  }
  // Neighbouring doubles are at least about 4.9e-324 apart, so a value rounded at 324 or more
  // places reads back as x.
  if (ndigits > 323) return x;
  // Fixed-precision formatting rounds the exact binary value correctly, with
  // ties (only possible when the value is exactly representable) to even.
  char buf[512];
  auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, ndigits);
  // The buffer runs out only for values with well over a hundred digits before the point. Doubles
  // that large are whole numbers, so x is already the rounded result.
  if (res.ec != std::errc()) return x;
  double out = x;
  std::from_chars(buf, res.ptr, out);
  return out;
}

std::int64_t to_int_saturating(double x) {
  if (std::isnan(x)) return 0;
  // The bound is 2^63 because INT64_MAX has no exact double; casting a value from 2^63 up would be
  // undefined.
  if (x >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (x <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(x);
}

std::int64_t add_saturating(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  // A sum overflows only when both operands have the same sign, so the sign of b tells which end
  // was passed.
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

int to_int32_saturating(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0) return std::numeric_limits<int>::max();
  if (x <= -2147483648.0) return std::numeric_limits<int>::min();
  return static_cast<int>(x);
}

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view strip(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// Removes single underscores between digits; nullopt when an underscore is
// doubled, leading, trailing or next to a non-digit.
std::optional<std::string> drop_underscores(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '_') {
      // isdigit is undefined for a negative char, hence the casts to unsigned char.
      bool ok = i > 0 && i + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[i - 1])) &&
                std::isdigit(static_cast<unsigned char>(s[i + 1]));
      if (!ok) return std::nullopt;
      continue;
    }
    out.push_back(s[i]);
  }
  return out;
}

// Only a is lowered, so b must be given in lower case.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  return true;
}

}  // namespace

std::optional<std::int64_t> parse_int(std::string_view text) {
  std::string_view s = strip(text);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // A lone sign ends here; a second sign, or a space after the sign, fails the digit check further
  // down.
  if (s.empty()) return std::nullopt;
  auto digits = drop_underscores(s);
  if (!digits || digits->empty()) return std::nullopt;
  for (char c : *digits)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t magnitude = 0;
  auto [ptr, ec] = std::from_chars(digits->data(), digits->data() + digits->size(), magnitude);
  if (ec != std::errc() || ptr != digits->data() + digits->size()) return std::nullopt;
  if (negative) {
    // The negative side reaches one further, so 9223372036854775808 is accepted with a minus sign
    // and refused without one.
    if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) return std::nullopt;
    // Negating while still unsigned avoids signed overflow: for 2^63 the subtraction wraps to 2^63
    // again, which converts to INT64_MIN.
    return static_cast<std::int64_t>(0 - magnitude);
  }
  if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

std::optional<double> parse_float(std::string_view text) {
  std::string_view s = strip(text);
  bool negative = false;
  std::string_view body = s;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (body.empty()) return std::nullopt;
  if (iequals(body, "inf") || iequals(body, "infinity"))
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  if (iequals(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
  auto cleaned = drop_underscores(body);
  if (!cleaned || cleaned->empty()) return std::nullopt;
  // A second sign has to be refused here, since the character check below lets signs through for
  // the exponent's sake.
  if (!(std::isdigit(static_cast<unsigned char>(cleaned->front())) || cleaned->front() == '.')) return std::nullopt;
  // from_chars accepts "inf"/"nan" and hex only in forms excluded above or by
  // the character check here.
  for (char c : *cleaned)
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'))
      return std::nullopt;
  double value = 0.0;
  auto [ptr, ec] = std::from_chars(cleaned->data(), cleaned->data() + cleaned->size(), value);
  // from_chars stops at the first character it cannot use: for "1e" it reads the 1 and leaves the
  // e, so the text is refused.
  if (ptr != cleaned->data() + cleaned->size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Python gives inf for overflow and 0.0 for underflow.
    bool tiny = false;
    auto epos = cleaned->find_first_of("eE");
    if (epos != std::string::npos) tiny = cleaned->find('-', epos) != std::string::npos;
    value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (ec != std::errc()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

std::string float_repr(double x) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  if (x == 0.0) return std::signbit(x) ? "-0.0" : "0.0";
  // Shortest round-trip digits in scientific form, then laid out as Python's
  // repr does: positional for decimal exponents -4 <= e < 16, otherwise
  // d.ddde+XX with at least two exponent digits.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  bool negative = sci.front() == '-';
  if (negative) sci.remove_prefix(1);
  auto epos = sci.find('e');
  std::string mantissa(sci.substr(0, epos));
  // stoi takes the sign and leading zero of exponents such as +16 and -05.
  int exponent = std::stoi(std::string(sci.substr(epos + 1)));
  std::string digits;
  for (char c : mantissa)
    if (c != '.') digits.push_back(c);
  std::string out = negative ? "-" : "";
  if (exponent >= -4 && exponent < 16) {
    // 1234.5 has digits 12345 and exponent 3, so point is 4 and the dot goes after the 4. 0.0001
    // has the digit 1 and point -3, so three zeros go between "0." and the 1.
    int point = exponent + 1;  // digits before the decimal point
    if (point <= 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-point), '0');
      out += digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
      out += digits;
      // 100.0 has the single digit 1 and point 3, so two zeros are added before the ".0".
      out.append(static_cast<std::size_t>(point) - digits.size(), '0');
      out += ".0";
    } else {
      out += digits.substr(0, static_cast<std::size_t>(point));
      out += '.';
      out += digits.substr(static_cast<std::size_t>(point));
    }
    return out;
  }
  out += digits.substr(0, 1);
  if (digits.size() > 1) {
    out += '.';
    out += digits.substr(1);
  }
  out += 'e';
  out += exponent < 0 ? '-' : '+';
  int e = exponent < 0 ? -exponent : exponent;
  if (e < 10) out += '0';
  out += std::to_string(e);
  return out;
}

// Containers count by size and not by content, so [0] is true. NaN is true as well, since it
// compares unequal to 0.0.
bool truthy(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return false;
    case Json::value_t::boolean: return value.get<bool>();
    case Json::value_t::number_integer: return value.get<std::int64_t>() != 0;
    case Json::value_t::number_unsigned: return value.get<std::uint64_t>() != 0;
    case Json::value_t::number_float: return value.get<double>() != 0.0;
    case Json::value_t::string: return !value.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object: return !value.empty();
    case Json::value_t::binary: return !value.get_binary().empty();
    case Json::value_t::discarded: return false;
  }
  return false;
}

}  // namespace tessal::utils
