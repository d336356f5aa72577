// The map fuzzer links the abstract map (a game object) without the game
// controller and its platform. With no controller running, a game object has
// no loop to hand left-over input back to, exactly as the controller's own
// answer is when none is living.
#include "tessal/core/game.hpp"

namespace tessal::core {

bool hand_back_input(const EventBatch&) { return false; }

}  // namespace tessal::core
