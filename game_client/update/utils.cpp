#include "game_client/update/utils.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "tessal/core/i18n.hpp"
#include "tessal/utils/pycompat.hpp"

namespace game_client::update::utils {

namespace {

using tessal::core::i18n::_;
using tessal::core::i18n::_n;
using tessal::core::i18n::N_;
using tessal::utils::floor_mod;

// Fills the one "%d" or "%s" of a pattern.
std::string filled(std::string text, const std::string& value) {
  for (const char* mark : {"%d", "%s"}) {
    const auto at = text.find(mark);
    if (at != std::string::npos) return text.replace(at, 2, value);
  }
  return text;
}

// Fills the one "%d" or "%s" of a translated pattern.
std::string fill(std::string_view pattern, const std::string& value) { return filled(_(pattern), value); }

}  // namespace

std::string convert_bytes(std::int64_t n) {
  struct Unit {
    std::int64_t size;
    const char* name;
  };
  static constexpr Unit kUnits[] = {{1125899906842624LL, "PB"}, {1099511627776LL, "TB"}, {1073741824LL, "GB"},
                                    {1048576LL, "MB"},          {1024LL, "KB"}};
  for (const auto& unit : kUnits) {
    if (n >= unit.size) return fmt::format("{:.2f}{}", static_cast<double>(n) / static_cast<double>(unit.size), unit.name);
  }
  return std::to_string(n);
}

std::string seconds_to_string(double seconds, int precision) {
  if (!std::isfinite(seconds)) throw std::invalid_argument("seconds must be a finite number");
  if (precision < 0 || precision > 9) throw std::invalid_argument("precision must be between 0 and 9");
  const double days = std::floor(seconds / 86400.0);
  const double hours = std::floor(floor_mod(seconds, 86400.0) / 3600.0);
  const double minutes = std::floor(floor_mod(seconds, 3600.0) / 60.0);
  const double secs = floor_mod(seconds, 60.0);
  std::vector<std::string> parts;
  // Whole units take the form their count takes in the player's language
  // ("21 день", "22 дня", "25 дней").
  // Past 1e18 every language's rule gives the same form; the cast stays
  // within an unsigned long.
  static constexpr double kLargestCount = 1e18;
  const auto count = [](double n) { return static_cast<unsigned long>(std::min(n, kLargestCount)); };
  const auto whole = [&parts](double n, const std::string& pattern) {
    if (n >= 1.0) parts.push_back(filled(pattern, fmt::format("{:.0f}", n)));
  };
  whole(days, _n("%d day", "%d days", count(days)));
  whole(hours, _n("%d hour", "%d hours", count(hours)));
  whole(minutes, _n("%d minute", "%d minutes", count(minutes)));
  const std::string secs_text = fmt::format("{:.{}f}", secs, precision);
  parts.push_back(fill(secs < 2.0 ? N_("%s second") : N_("%s seconds"), secs_text));
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? ", " : "") + parts[i];
  return out;
}

}  // namespace game_client::update::utils
