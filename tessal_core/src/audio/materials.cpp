/*
 * Folds a name to lower case byte by byte, then compares it whole with fixed names, so "Steel"
 * gives {0.20, 0.12} but "steel " stays clear.
 */
#include "tessal_core/src/audio/materials.hpp"

namespace tessal_core::audio {

std::string lower_name(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (ch >= 'A' && ch <= 'Z') {
      out.push_back(static_cast<char>(ch - 'A' + 'a'));
    } else if (text.compare(i, 3, "\xE2\x84\xAA") == 0) {  // KELVIN SIGN
      out.push_back('k');
      // With the loop's ++i this passes all three bytes; compare() shortens its range at the
      // text's end, so a cut-off sequence is copied unchanged.
      i += 2;
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

Transmission material_transmission(std::string_view material) {
  const std::string m = lower_name(material);
  if (m == "concrete") return {0.10f, 0.025f};
  if (m == "brick") return {0.25f, 0.08f};
  if (m == "glass") return {0.65f, 0.55f};
  if (m == "metal" || m == "steel") return {0.20f, 0.12f};
  if (m == "wood") return {0.45f, 0.20f};
  return {1.0f, 1.0f};
}

}  // namespace tessal_core::audio
