#include "game_server/names.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace game_server::names {

bool same_name(std::string_view a, std::string_view b) {
  if (a == b) return true;
  const auto ua = icu::UnicodeString::fromUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())));
  const auto ub = icu::UnicodeString::fromUTF8(icu::StringPiece(b.data(), static_cast<int32_t>(b.size())));
  return ua.caseCompare(ub, U_FOLD_CASE_DEFAULT) == 0;
}

}  // namespace game_server::names
