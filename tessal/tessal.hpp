// The engine as a whole: a framework for accessible audio games with
// screen-reader support and rich audio feedback.
//
// Brings in the engine's packages and offers the speech and translation
// modules directly under the engine's name (tessal::output::speak,
// tessal::i18n::_). The platform package comes in with the game module; the
// other packages (audio, ui, networking, maps) join as they are built.
#pragma once

#include "tessal/core/game.hpp"    // IWYU pragma: export
#include "tessal/core/i18n.hpp"    // IWYU pragma: export
#include "tessal/core/output.hpp"  // IWYU pragma: export
#include "tessal/utils.hpp"        // IWYU pragma: export
#include "tessal/version.hpp"      // IWYU pragma: export

namespace tessal {
namespace output = core::output;
namespace i18n = core::i18n;
}  // namespace tessal
