// The engine as a whole: a framework for accessible audio games with
// screen-reader support and rich audio feedback.
//
// Brings in the engine's packages (core, audio, ui, networking, maps, utils)
// and offers these modules directly under the engine's name:
//   tessal::sound           the sound module        (tessal::audio)
//   tessal::window          the window module       (tessal::core)
//   tessal::output          speech output           (tessal::core::output)
//   tessal::i18n            translations            (tessal::core::i18n)
//   tessal::gameController  the game module         (tessal::core), which holds
//                           the GameController class
//   tessal::menus           audio menus             (tessal::ui)
//   tessal::inputbox        text and number inputs  (tessal::ui::inputbox)
//   tessal::menuitems       menu items and sliders  (tessal::ui::menuitems)
// and the engine's version text, tessal::kVersion.
//
// The platform package comes in with the game module, which needs it; the
// input package (gamepads) and the AI framework are included by the code that
// uses them (tessal/input.hpp, tessal/ai/ai.hpp).
#pragma once

#include "tessal/audio/sound.hpp"              // IWYU pragma: export
#include "tessal/audio/sound_manager.hpp"      // IWYU pragma: export
#include "tessal/core/game.hpp"                // IWYU pragma: export
#include "tessal/core/game_controller.hpp"     // IWYU pragma: export
#include "tessal/core/i18n.hpp"                // IWYU pragma: export
#include "tessal/core/output.hpp"              // IWYU pragma: export
#include "tessal/core/window.hpp"              // IWYU pragma: export
#include "tessal/maps/base.hpp"                // IWYU pragma: export
#include "tessal/maps/entities.hpp"            // IWYU pragma: export
#include "tessal/maps/map2d.hpp"               // IWYU pragma: export
#include "tessal/maps/utils.hpp"               // IWYU pragma: export
#include "tessal/networking/networking.hpp"    // IWYU pragma: export
#include "tessal/ui/inputbox.hpp"              // IWYU pragma: export
#include "tessal/ui/menuitems.hpp"             // IWYU pragma: export
#include "tessal/ui/menus.hpp"                 // IWYU pragma: export
#include "tessal/utils.hpp"                    // IWYU pragma: export
#include "tessal/version.hpp"                  // IWYU pragma: export

namespace tessal {
namespace sound = audio;
namespace window = core;
namespace output = core::output;
namespace i18n = core::i18n;
namespace gameController = core;
namespace menus = ui;
namespace inputbox = ui::inputbox;
namespace menuitems = ui::menuitems;
}  // namespace tessal
