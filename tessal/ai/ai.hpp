// The engine's AI framework: everything a user needs, in one include.
//
// An entity gets an AIComponent (a state machine with a timed memory, named
// sensors and one behaviour per state); attach_ai_to_entity builds the
// standard one. The AI works on the engine's entities and maps (world.hpp).
#pragma once

#include "tessal/ai/assembly.hpp"
#include "tessal/ai/behaviors.hpp"
#include "tessal/ai/combat.hpp"
#include "tessal/ai/component.hpp"
#include "tessal/ai/interfaces.hpp"
#include "tessal/ai/memory.hpp"
#include "tessal/ai/path_following.hpp"
#include "tessal/ai/sensors.hpp"
#include "tessal/ai/sound.hpp"
#include "tessal/ai/state.hpp"
#include "tessal/ai/values.hpp"
#include "tessal/ai/world.hpp"
