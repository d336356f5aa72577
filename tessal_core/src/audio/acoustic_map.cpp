/*
 * Answers each ray through the free trace_audio_ray, qualified because the member of that name
 * hides it, and repacks the result as an AudioRay.
 */
#include "tessal_core/src/audio/acoustic_map.hpp"

#include "tessal_core/src/maps/native_map_2d.hpp"

namespace tessal_core::audio {

AudioRay NativeMapAcoustics::trace_audio_ray(double start_x, double start_y, double end_x,
                                             double end_y) const {
  const auto t = tessal_core::trace_audio_ray(map_, start_x, start_y, end_x, end_y);
  return AudioRay{t.volume, t.low_pass_alpha};
}

}  // namespace tessal_core::audio
