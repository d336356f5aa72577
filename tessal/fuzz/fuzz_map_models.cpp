// Drives the 1D and 3D maps with operation sequences read from the input,
// every number an arbitrary double (NaN, infinities, 1e308 included). Bad
// numbers may be refused with std::invalid_argument and nothing else; the
// maps must not crash, hang or grow without bound, a repaired position must
// be valid, and every wall and closed door must name its own record.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

#include "tessal/maps/map1d.hpp"
#include "tessal/maps/map3d/map3d.hpp"

using namespace tessal::maps;

namespace {

// Enough operations to reach every state, few enough that one input runs in
// milliseconds (a 3D path search is quadratic in the area corners).
constexpr int kMaxOperations = 48;
constexpr std::size_t kMaxAreas = 12;

double number(FuzzedDataProvider& in) {
  // Half the time a plain value in the maps' range, so that geometry meets;
  // otherwise any double.
  if (in.ConsumeBool()) return in.ConsumeFloatingPointInRange<double>(-5.0, 25.0);
  return in.ConsumeFloatingPoint<double>();
}

Position position(FuzzedDataProvider& in) { return {number(in), number(in), number(in)}; }

void check(bool ok) {
  if (!ok) std::abort();
}

void run_1d(FuzzedDataProvider& in) {
  std::unique_ptr<Map1D> map;
  try {
    map = std::make_unique<Map1D>("fuzz", number(in), number(in));
  } catch (const std::invalid_argument&) {
    map = std::make_unique<Map1D>("fuzz", 20.0, 10.0);
  }
  std::vector<std::shared_ptr<Door>> doors;
  std::vector<std::shared_ptr<Wall>> walls;
  int added = 0;
  for (int i = 0; i < kMaxOperations && in.remaining_bytes() > 0; ++i) {
    try {
      switch (in.ConsumeIntegralInRange<int>(0, 8)) {
        case 0:
          walls.push_back(map->add_wall(position(in), position(in), number(in)));
          ++added;
          break;
        case 1:
          doors.push_back(map->add_door(position(in), number(in), number(in)));
          ++added;
          break;
        case 2:
          if (!doors.empty()) doors[in.ConsumeIntegralInRange<std::size_t>(0, doors.size() - 1)]->open();
          break;
        case 3:
          if (!doors.empty()) {
            auto& d = doors[in.ConsumeIntegralInRange<std::size_t>(0, doors.size() - 1)];
            if (in.ConsumeBool()) d->position = position(in);  // moved behind the map's back
            if (in.ConsumeBool()) d->width = number(in);
            d->close();
          }
          break;
        case 4:
          if (!doors.empty()) map->remove_entity(*doors[in.ConsumeIntegralInRange<std::size_t>(0, doors.size() - 1)]);
          break;
        case 5: {
          const auto nearest = map->get_nearest_valid_position(position(in));
          if (nearest) check(map->is_valid_position(*nearest));
          break;
        }
        case 6:
          map->find_path(position(in), position(in));
          break;
        case 7:
          map->clear_obstacle_cache();
          break;
        default:
          map->is_valid_position(position(in));
          break;
      }
    } catch (const std::invalid_argument&) {
    }
    check(map->path_cache().size() <= PathCache::kDefaultCapacity);
    check(map->obstacles().size() <= static_cast<std::size_t>(added));
    for (const auto& d : doors) {
      const int index = map->obstacle_index(*d);
      check(index < static_cast<int>(map->obstacles().size()));
      check(index < 0 || !d->is_open);
    }
  }
}

void run_3d(FuzzedDataProvider& in) {
  std::unique_ptr<Map3D> map;
  try {
    map = std::make_unique<Map3D>("fuzz", number(in), number(in), number(in), in.ConsumeIntegralInRange<int>(-1, 17));
  } catch (const std::invalid_argument&) {
    map = std::make_unique<Map3D>("fuzz", 20.0, 6.0, 20.0);
  }
  std::vector<std::shared_ptr<Door3D>> doors;
  std::vector<std::shared_ptr<Wall>> walls;
  std::vector<std::shared_ptr<Entity>> things;
  int added = 0;
  for (int i = 0; i < kMaxOperations && in.remaining_bytes() > 0; ++i) {
    try {
      switch (in.ConsumeIntegralInRange<int>(0, 12)) {
        case 0:
          walls.push_back(map->add_wall(position(in), position(in), number(in)));
          ++added;
          break;
        case 1:
          doors.push_back(map->add_door(position(in), number(in), number(in), number(in)));
          ++added;
          break;
        case 2:
          if (!doors.empty()) doors[in.ConsumeIntegralInRange<std::size_t>(0, doors.size() - 1)]->open();
          break;
        case 3:
          if (!doors.empty()) {
            auto& d = doors[in.ConsumeIntegralInRange<std::size_t>(0, doors.size() - 1)];
            if (in.ConsumeBool()) d->position = position(in);
            if (in.ConsumeBool()) d->rotation = number(in);
            d->close();
            ++added;
          }
          break;
        case 4: {
          const auto pick = in.ConsumeIntegralInRange<int>(0, 2);
          if (pick == 0 && !doors.empty()) {
            map->remove_entity(*doors[in.ConsumeIntegralInRange<std::size_t>(0, doors.size() - 1)]);
          } else if (pick == 1 && !walls.empty()) {
            map->remove_entity(*walls[in.ConsumeIntegralInRange<std::size_t>(0, walls.size() - 1)]);
          } else if (!things.empty()) {
            map->remove_entity(*things[in.ConsumeIntegralInRange<std::size_t>(0, things.size() - 1)]);
          }
          break;
        }
        case 5: {
          auto e = std::make_shared<Entity>("thing", position(in));
          if (in.ConsumeBool()) e->size = number(in);
          things.push_back(e);
          map->add_entity(e);
          break;
        }
        case 6:
          if (!things.empty()) {
            map->update_entity_position(things[in.ConsumeIntegralInRange<std::size_t>(0, things.size() - 1)],
                                        position(in));
          }
          break;
        case 7:
          if (map->areas().size() < kMaxAreas) {
            map->define_area("a", number(in), number(in), number(in), number(in), number(in), number(in));
          }
          break;
        case 8:
          map->clear();
          break;
        case 9: {
          const auto nearest = map->get_nearest_valid_position(position(in));
          if (nearest) check(map->is_valid_position(*nearest));
          break;
        }
        case 10: {
          const Position a = position(in);
          const Position b = position(in);
          const auto path = map->find_path(a, b);
          check(path.empty() || (path.front() == a && path.back() == b && path.size() <= 4));
          break;
        }
        case 11:
          map->get_area_at_position(position(in));
          break;
        default:
          map->is_valid_position(position(in));
          break;
      }
    } catch (const std::invalid_argument&) {
    }
    check(map->path_cache().size() <= PathCache::kDefaultCapacity);
    check(map->wall_count() <= static_cast<std::size_t>(added));
    // Every node in use lies on the path of a stored item.
    for (const auto* tree : {&map->spatial_octree(), &map->entity_octree()}) {
      check(tree->node_count() <= 1 + 8 * 17 * tree->size());
    }
    // The position grid lists exactly the records, each in a bounded number of cells.
    check(map->wall_grid().size() == map->wall_count());
    check(map->wall_grid().listed() <= map->wall_count() * 8 * WallGrid::kMaxCellsPerAxis);
    const auto records = map->walls();
    for (const auto& w : walls) {
      if (w->map != map.get() || w->wall_index < 0 || static_cast<std::size_t>(w->wall_index) >= records.size()) continue;
      const auto owner = records[static_cast<std::size_t>(w->wall_index)].entity.lock();
      // A wall's index names its own record or, after clear, nothing at all.
      check(owner == w || std::none_of(records.begin(), records.end(),
                                       [&](const WallDef& r) { return r.entity.lock() == w; }));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  if (in.ConsumeBool()) {
    run_1d(in);
  } else {
    run_3d(in);
  }
  return 0;
}
