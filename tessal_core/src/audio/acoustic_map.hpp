// What the sound engine needs of the map to occlude its binaural voices.
//
// NativeMapAcoustics adapts the native 2D map (NativeMap2D) to it; tests use
// fakes. The contract:
//  - trace_audio_ray(start_x, start_y, end_x, end_y) follows the straight
//    segment from start to end on the map plane (the plane's x and y are the
//    world's X and Z) and returns how much of a sound gets through: `volume`, a
//    gain factor (1 = unobstructed), multiplied by every wall crossed (by its
//    material), every closed door near the segment and every obstacle object
//    it passes; and `low_pass_alpha`, the coefficient of a one-pole low-pass
//    (1 = no filtering, smaller = more muffled), the smallest of theirs. An
//    empty path gives (1, 1). Both are 32-bit floats, geometry is 64-bit.
//  - It only reads the map and is called on the caller's thread, once per
//    binaural voice per update, while the caller holds shared (reading) access
//    to the map; it must not block and must not call back into the engine.
//  - Any input is accepted: points outside the map are traced like others and
//    a NaN coordinate crosses nothing.
#pragma once

namespace tessal_core::audio {

struct AudioRay {
  float volume = 1.0f;
  float low_pass_alpha = 1.0f;
};

class AcousticMap {
 public:
  virtual ~AcousticMap() = default;
  virtual AudioRay trace_audio_ray(double start_x, double start_y, double end_x, double end_y) const = 0;
};

}  // namespace tessal_core::audio

namespace tessal_core {
class NativeMap2D;
}

namespace tessal_core::audio {

// The native 2D map as the sound engine sees it (its audio ray, one shared
// use of the map per ray). Holds a reference: the map must outlive it.
class NativeMapAcoustics final : public AcousticMap {
 public:
  explicit NativeMapAcoustics(const NativeMap2D& map) : map_(map) {}
  AudioRay trace_audio_ray(double start_x, double start_y, double end_x, double end_y) const override;

 private:
  const NativeMap2D& map_;
};

}  // namespace tessal_core::audio
