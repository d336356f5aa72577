// Map2D sound geometry: acoustic segments, audio zones, openings cut into
// segments, and the native copy that sound rays are traced against.
//
// The map's own lists are authoritative. The native map can add walls one at
// a time but not remove one, so a change of topology (a door opens or closes,
// an opening is cut) rebuilds it from the lists. The rebuild hands the whole
// geometry over in one call that holds the native map's lock throughout: the
// sound thread tracing rays meanwhile sees the old geometry or the new one,
// never a map with the walls half re-added.
#include <algorithm>
#include <cmath>
#include <set>
#include <spdlog/spdlog.h>
#include <stdexcept>

#include "tessal/maps/map2d.hpp"
#include "tessal/maps/map2d_checks.hpp"
#include "tessal_core/src/support/log.hpp"

namespace tessal::maps {

namespace {

// Material of a door or acoustic span that names none.
const char* const kDoorMaterial = "wood";
constexpr const char* kMap2DLoggerName = "tessal.maps.map2d";

}  // namespace

void Map2D::rebuild_acoustic_geometry() {
  // The native grid search routes against exactly this geometry, so a route
  // cached before it may run through a span that is closed now.
  path_cache_.clear();
  if (!native_map_) return;
  using Native = tessal_core::NativeMap2D;
  std::vector<Native::WallSpec> walls;
  walls.reserve(acoustic_segments_.size());
  for (const AcousticSegment& s : acoustic_segments_) {
    walls.push_back(Native::WallSpec{s.start.x, s.start.z, s.end.x, s.end.z, s.material});
  }
  for (const EntityPtr& e : entities()) {
    if (auto* door = dynamic_cast<Door2D*>(e.get())) {
      if (door->is_open) continue;
      const auto [start, end] = door_span(*door);
      walls.push_back(
          Native::WallSpec{start.x, start.z, end.x, end.z, door->material.value_or(kDoorMaterial)});
    } else if (auto* span = dynamic_cast<AcousticSpan*>(e.get())) {
      if (span->acoustic_is_open().value_or(false)) continue;
      const Position start = span->acoustic_start();
      const Position end = span->acoustic_end();
      // A span the native map would refuse (not finite, out of range, too
      // long for the cell size) is left out and logged: one bad entity must
      // not make this and every later rebuild fail.
      if (!native_map_->accepts_wall(start.x, start.z, end.x, end.z)) {
        tessal_core::log::get(kMap2DLoggerName)
            ->warn("acoustic span of {} left out: the native map refuses it", e->name);
        continue;
      }
      walls.push_back(Native::WallSpec{start.x, start.z, end.x, end.z,
                                       span->acoustic_material().value_or(kDoorMaterial)});
    }
  }
  std::vector<Native::ZoneSpec> zones;
  zones.reserve(audio_zones_.size());
  for (const AudioZone& z : audio_zones_) {
    zones.push_back(Native::ZoneSpec{z.name, z.min_x, z.min_y, z.max_x, z.max_y, z.footsteps,
                                     z.environment_value, z.ambient});
  }
  native_map_->replace_geometry(std::move(walls), std::move(zones));
}

void Map2D::add_audio_zone(const std::string& zone_name, double min_x, double min_y, double max_x,
                           double max_y, const std::string& footsteps, const std::string& environment_value,
                           std::optional<std::string> ambient) {
  for (double v : {min_x, min_y, max_x, max_y}) require_coordinate(v, "zone bounds");
  AudioZone zone{zone_name, min_x, min_y, max_x, max_y, footsteps, environment_value, std::move(ambient)};
  std::erase_if(audio_zones_, [&](const AudioZone& z) { return z.name == zone_name; });
  audio_zones_.push_back(zone);
  if (native_map_) {
    native_map_->add_zone(zone.name, zone.min_x, zone.min_y, zone.max_x, zone.max_y, zone.footsteps,
                          zone.environment_value, zone.ambient);
  }
}

std::vector<std::pair<int, double>> Map2D::find_acoustic_segments(const Position& position,
                                                                  double max_distance) const {
  if (max_distance < 0.0) throw std::invalid_argument("Maximum distance cannot be negative");
  std::vector<std::pair<int, double>> found;
  const double px = position.x;
  const double pz = position.z;
  for (std::size_t i = 0; i < acoustic_segments_.size(); ++i) {
    const AcousticSegment& s = acoustic_segments_[i];
    const double dx = s.end.x - s.start.x;
    const double dz = s.end.z - s.start.z;
    const double length_squared = dx * dx + dz * dz;
    // A segment whose ends meet on the ground plane has no span to report.
    if (length_squared == 0.0) continue;
    const double t =
        std::max(0.0, std::min(1.0, ((px - s.start.x) * dx + (pz - s.start.z) * dz) / length_squared));
    const double distance = std::hypot(px - (s.start.x + t * dx), pz - (s.start.z + t * dz));
    if (distance <= max_distance) found.emplace_back(static_cast<int>(i), distance);
  }
  return found;
}

bool Map2D::create_acoustic_opening(const std::vector<int>& segment_indices, const Position& position,
                                    double opening_width) {
  if (!(opening_width > 0.0) || !std::isfinite(opening_width)) {
    throw std::invalid_argument("Opening width must be positive");
  }
  require_finite_position(position, "opening position");
  const int count = static_cast<int>(acoustic_segments_.size());
  std::set<int, std::greater<>> chosen;
  for (int index : segment_indices) {
    if (index >= 0 && index < count) chosen.insert(index);
  }
  if (chosen.empty()) return false;

  const double px = position.x;
  const double pz = position.z;
  auto lerp = [](const Position& a, const Position& b, double t) {
    return Position{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
  };
  // Highest index first: a cut replaces one entry by up to two, and every
  // index still to be cut is lower, so it keeps its place.
  for (int index : chosen) {
    const AcousticSegment s = acoustic_segments_[static_cast<std::size_t>(index)];
    const double dx = s.end.x - s.start.x;
    const double dz = s.end.z - s.start.z;
    const double length = std::hypot(dx, dz);
    if (length == 0.0) continue;
    const double center_t =
        std::max(0.0, std::min(1.0, ((px - s.start.x) * dx + (pz - s.start.z) * dz) / (length * length)));
    // Half the opening as a share of the segment, never more than half of it.
    const double half_opening_t = std::min(0.5, opening_width / (2.0 * length));
    const double before_t = std::max(0.0, center_t - half_opening_t);
    const double after_t = std::min(1.0, center_t + half_opening_t);
    std::vector<AcousticSegment> pieces;
    if (before_t > 0.0) pieces.push_back({s.start, lerp(s.start, s.end, before_t), s.material});
    if (after_t < 1.0) pieces.push_back({lerp(s.start, s.end, after_t), s.end, s.material});
    auto at = acoustic_segments_.begin() + index;
    at = acoustic_segments_.erase(at);
    acoustic_segments_.insert(at, pieces.begin(), pieces.end());
  }
  // The native path search routes through the gap now: cached paths are stale.
  path_cache_.clear();
  rebuild_acoustic_geometry();
  return true;
}

std::pair<double, double> Map2D::evaluate_audio_ray(double start_x, double start_y, double end_x,
                                                    double end_y) const {
  if (!native_map_) return {1.0, 1.0};
  const auto t = native_map_->evaluate_audio_ray(start_x, start_y, end_x, end_y);
  return {static_cast<double>(t.volume), static_cast<double>(t.low_pass_alpha)};
}

}  // namespace tessal::maps
