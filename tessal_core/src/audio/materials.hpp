// Names that the sound engine matches after lower-casing: wall materials and
// spatial backend names.
#pragma once

#include <string>
#include <string_view>

namespace tessal_core::audio {

// Lower-cases `text` (UTF-8) as full Unicode lower-casing does for every name
// these tables can match: ASCII letters, and KELVIN SIGN (U+212A) to "k". Other
// characters stay as they are; they can never match a table entry either way.
std::string lower_name(std::string_view text);

struct Transmission {
  float volume = 1.0f;
  float alpha = 1.0f;  // one-pole low-pass coefficient: 1 passes everything
};

// Transmission of a voice set by material name: concrete, brick, glass,
// metal/steel and wood muffle; any other name ("open", "none", "") is clear.
Transmission material_transmission(std::string_view material);

}  // namespace tessal_core::audio
