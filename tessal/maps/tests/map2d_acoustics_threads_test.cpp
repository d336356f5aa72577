// The sound engine traces rays through a map's native geometry from its own
// thread while the map's owner opens and closes doors, each of which rebuilds
// that geometry. A ray must never find the map half rebuilt: a static wall is
// in the geometry before, during and after every rebuild.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tessal/maps/map2d.hpp"

namespace tessal::maps {
namespace {

// Rebuilds per run: enough for readers to land inside many of them.
constexpr int kRebuilds = 400;
constexpr int kReaders = 3;

TEST(Map2DAcousticsThreads, RaysNeverSeeAHalfBuiltGeometry) {
  Map2D map("m", 100, 100, 1.0, false, 10.0, true);
  // The wall spans the whole map, so nothing gets past it but sound it damps.
  map.add_wall({-5, 0, 50}, {105, 0, 50});
  for (int i = 0; i < 20; ++i) map.add_wall({2.0 + i * 4, 0, 10}, {4.0 + i * 4, 0, 10}, 2.0, "glass");
  map.add_audio_zone("hall", 0, 60, 100, 100);
  auto door = map.add_door({50, 0, 20}, 2, 2, 0);
  tessal_core::NativeMap2D* native = map.native_map();

  std::atomic<bool> stop{false};
  std::atomic<int> clear_rays{0};
  std::atomic<int> paths_through{0};
  std::atomic<int> zones_missing{0};
  std::atomic<long> reads{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&, r] {
      while (!stop.load(std::memory_order_acquire)) {
        const double x = 10.0 + 20.0 * r;
        if (map.evaluate_audio_ray(x, 40, x, 60).first >= 1.0) clear_rays.fetch_add(1);
        if (!native->find_path(x + 0.5, 40.5, x + 0.5, 60.5).empty()) paths_through.fetch_add(1);
        if (!native->get_zone_at(50, 80).has_value()) zones_missing.fetch_add(1);
        reads.fetch_add(1);
      }
    });
  }
  for (int i = 0; i < kRebuilds; ++i) {
    if (i % 2 == 0) {
      door->open();
    } else {
      door->close();
    }
  }
  // Let every reader finish at least a few reads even on a slow machine.
  while (reads.load() < kReaders * 4) std::this_thread::yield();
  stop.store(true, std::memory_order_release);
  for (auto& t : readers) t.join();

  EXPECT_EQ(clear_rays.load(), 0);
  EXPECT_EQ(paths_through.load(), 0);
  EXPECT_EQ(zones_missing.load(), 0);
  EXPECT_EQ(map.walls().size(), 22u);  // the door ended closed
}

}  // namespace
}  // namespace tessal::maps
