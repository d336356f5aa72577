// The client's own check of a public profile name, run before a name is sent
// to the server so the player hears a refusal at once. The server checks
// again with its own rules.
//
// A name is trimmed of Unicode white space (and the information separators
// U+001C..U+001F), must then hold 3 to 100 code points, each a letter
// (Lu, Ll, Lt, Lm, Lo), a number (numeric type decimal, digit or numeric),
// a space, "_" or "."; a letter that is default-ignorable (the Hangul
// fillers, which no one hears) does not count as one. At least one letter or
// number, so that the name is one the server takes (it refuses a name a
// listener hears nothing of, such as "..."). Its full case folding may not
// contain a restricted word. The first failing check decides the error text
// (an untranslated source text: callers translate it).
//
// Pure: no state, never throws, any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace game_client::game_components::dialogs {

inline constexpr std::size_t kMinProfileNameLength = 3;
inline constexpr std::size_t kMaxProfileNameLength = 100;

struct ProfileNameCheck {
  std::optional<std::string> name;   // the trimmed name, as typed, when accepted
  std::optional<std::string> error;  // the refusal's source text otherwise
};

// `value` absent: the player gave no text at all.
ProfileNameCheck validate_profile_name(const std::optional<std::string_view>& value);

}  // namespace game_client::game_components::dialogs
