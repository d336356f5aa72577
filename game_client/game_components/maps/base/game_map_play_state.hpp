// The play state of a match map: what the play handlers (chat history
// cursors, power-up timers, the debug menu, the introduction) keep beside the
// fields the map's constructor creates. The play files own this structure and
// extend it; the map creates one at construction and destroys it with itself.
#pragma once

namespace game_client::game_components::maps {

struct PlayState {};

}  // namespace game_client::game_components::maps
