#include "game_server/text_checks.hpp"

namespace game_server::text_checks {

bool is_clean(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) return false;
    // C1 controls U+0080..U+009F are encoded as C2 80..C2 9F.
    if (c == 0xc2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9f) return false;
    }
  }
  return true;
}

bool is_clean_text(const tessal::utils::Json& value, bool non_empty) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  return (!non_empty || !text.empty()) && is_clean(text);
}

std::size_t code_points(std::string_view text) {
  std::size_t count = 0;
  for (const char ch : text)
    if ((static_cast<unsigned char>(ch) & 0xc0) != 0x80) ++count;
  return count;
}

}  // namespace game_server::text_checks
