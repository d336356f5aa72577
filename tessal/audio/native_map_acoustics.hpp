// The native 2D map as the sound layer's acoustic map.
//
// NativeMapGeometry is the native map handed to the engine's map acoustics:
// every frame the native engine traces each binaural voice's path from the
// listener through the map's walls, closed doors and obstacles.
// NativeMapAcoustics binds a NativeMap2D, or no native map at all (a map built
// without one), as something the sound manager can make its active map. The
// map is shared, not copied, so doors opened and walls added later are heard
// at the next frame; the native map takes its own reader lock for every ray.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>

#include "tessal/audio/acoustic_map.hpp"
#include "tessal_core/src/maps/native_map_2d.hpp"

namespace tessal::audio {

class NativeMapGeometry final : public AcousticGeometry {
 public:
  // `map` must not be null (std::invalid_argument).
  explicit NativeMapGeometry(std::shared_ptr<const tessal_core::NativeMap2D> map) : map_(std::move(map)) {
    if (!map_) throw std::invalid_argument("native map geometry needs a map");
  }
  const tessal_core::NativeMap2D& map() const { return *map_; }

 private:
  std::shared_ptr<const tessal_core::NativeMap2D> map_;
};

class NativeMapAcoustics final : public AcousticMap {
 public:
  // `map` may be null: the map then has no acoustic geometry.
  explicit NativeMapAcoustics(std::shared_ptr<const tessal_core::NativeMap2D> map) {
    if (map) geometry_.emplace(std::move(map));
  }
  const AcousticGeometry* acoustic_geometry() const override { return geometry_ ? &*geometry_ : nullptr; }

 private:
  std::optional<NativeMapGeometry> geometry_;
};

}  // namespace tessal::audio
