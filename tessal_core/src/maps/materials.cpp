#include "tessal_core/src/maps/materials.hpp"

#include <array>
#include <cstddef>

namespace tessal_core::maps {
namespace {

// Lower-cases one UTF-8 text into `out` as far as it matters for the table
// names: ASCII letters fold, and U+212A KELVIN SIGN folds to 'k' (full Unicode
// lower-casing maps it there, so "BRIC\u212A" is brick). Every other non-ASCII
// sequence is kept as is; it cannot lower-case to a table name. Returns false
// when the text is longer than any table name, which then cannot match.
constexpr std::size_t kLongestName = 8;  // "concrete"

bool fold_for_lookup(std::string_view name, std::array<char, kLongestName>& out, std::size_t& length) {
  length = 0;
  for (std::size_t i = 0; i < name.size();) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    char folded;
    if (c == 0xE2 && i + 2 < name.size() && static_cast<unsigned char>(name[i + 1]) == 0x84 &&
        static_cast<unsigned char>(name[i + 2]) == 0xAA) {
      folded = 'k';
      i += 3;
    } else if (c >= 'A' && c <= 'Z') {
      folded = static_cast<char>(c - 'A' + 'a');
      ++i;
    } else {
      folded = static_cast<char>(c);
      ++i;
    }
    if (length == kLongestName) return false;
    out[length++] = folded;
  }
  return true;
}

}  // namespace

MaterialClass classify_material(std::string_view name) {
  std::array<char, kLongestName> buffer{};
  std::size_t length = 0;
  if (!fold_for_lookup(name, buffer, length)) return MaterialClass::other;
  std::string_view folded(buffer.data(), length);
  if (folded == "concrete") return MaterialClass::concrete;
  if (folded == "brick") return MaterialClass::brick;
  if (folded == "glass") return MaterialClass::glass;
  if (folded == "metal" || folded == "steel") return MaterialClass::metal;
  if (folded == "wood") return MaterialClass::wood;
  return MaterialClass::other;
}

Attenuation wall_attenuation(MaterialClass material) {
  switch (material) {
    case MaterialClass::concrete:
      return {0.1f, 0.025f};
    case MaterialClass::brick:
      return {0.25f, 0.08f};
    case MaterialClass::glass:
      return {0.65f, 0.55f};
    case MaterialClass::metal:
      return {0.2f, 0.12f};
    case MaterialClass::wood:
      return {0.45f, 0.2f};
    case MaterialClass::other:
      break;
  }
  return {0.25f, 0.08f};  // unknown walls sound like brick
}

Attenuation obstacle_attenuation(MaterialClass material) {
  switch (material) {
    case MaterialClass::concrete:
      return {0.2f, 0.05f};
    case MaterialClass::brick:
      return {0.35f, 0.15f};
    case MaterialClass::glass:
      return {0.75f, 0.65f};
    case MaterialClass::metal:
      return {0.3f, 0.18f};
    case MaterialClass::wood:
      return {0.55f, 0.3f};
    case MaterialClass::other:
      break;
  }
  return {0.45f, 0.2f};
}

}  // namespace tessal_core::maps
