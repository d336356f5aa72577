// The engine's version text.
#pragma once

#include <string_view>

namespace tessal {

inline constexpr std::string_view kVersion = "0.5.11";

}  // namespace tessal
