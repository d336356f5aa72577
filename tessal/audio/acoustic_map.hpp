// What the sound layer needs of a map to keep its acoustics in step.
//
// The sound manager can bind one map as its active map and hands that map's
// native geometry to the engine every frame, so voices behind walls and closed
// doors are occluded as the listener and the sources move. A map may have no
// native geometry (a map built without the native library); it then costs
// nothing. Engine maps implement this interface; native geometry wrappers
// implement it too, answering themselves, so either can be bound.
#pragma once

#include "tessal/audio/sound_engine.hpp"

namespace tessal::audio {

class AcousticMap {
 public:
  virtual ~AcousticMap() = default;
  // The geometry to trace audio rays through, or nullptr when the map has
  // none. Valid while the map lives.
  virtual const AcousticGeometry* acoustic_geometry() const = 0;
};

}  // namespace tessal::audio
