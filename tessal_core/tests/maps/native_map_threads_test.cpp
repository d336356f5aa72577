// Four threads query the maps while a fifth rebuilds walls, toggles doors and
// moves entities. Every answer must match one of the states the writer passes
// through; ThreadSanitizer (tsan preset) checks the locking itself.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tessal_core/src/maps/native_map_2d.hpp"
#include "tessal_core/src/maps/native_map_3d.hpp"

namespace tessal_core {
namespace {

constexpr int kReaders = 4;
constexpr int kReaderRounds = 250;
constexpr int kMinWriterRounds = 100;

using AudioTransmission = NativeMap2D::AudioTransmission;

TEST(NativeMapThreads, QueriesWhileWallsAndDoorsChange) {
  NativeMap2D map(50, 50, 1.0);
  NativeMap3D space;
  // These two counters make the loops overlap. The writer goes on until all readers are done, and
  // readers go on until the writer has made its minimum of rounds. Neither side can wait forever,
  // since the writer keeps counting while any reader is left.
  std::atomic<int> readers_done{0};
  std::atomic<int> writer_rounds{0};

  std::thread writer([&] {
    for (int round = 0; readers_done.load() < kReaders || round < kMinWriterRounds; ++round) {
      // The engine's rebuild: clear, then the current walls and doors again.
      map.clear();
      map.add_wall(25, 0, 25, 45);  // leaves a gap at the top
      map.add_door_obstacle(10, 10.3, round % 2 == 0);
      // Parity and divisibility by three combine differently: round 2 adds the door with true and
      // then sets false, round 3 does the reverse.
      map.set_door_state(10, 10.3, round % 3 == 0);
      map.add_zone("hall", 0, 0, 25, 50, "wood");
      const auto object = map.add_map_object(40, 40, "crate", "box", true);
      map.remove_map_object(object);
      const auto id = space.add_entity_3d(round % 7, 0, 0, "zombie");
      space.update_entity_position_3d(id, round % 5, 1, 0);
      // Entities of even rounds stay, and space is not cleared, so the queried set grows while
      // readers sort through it.
      if (round % 2 == 1) space.remove_entity_3d(id);
      writer_rounds.fetch_add(1);
    }
  });

  std::vector<std::thread> readers;
  // Readers count mismatches here, and the total is checked once after the joins.
  std::atomic<int> failures{0};
  for (int r = 0; r < kReaders; ++r) {
    readers.emplace_back([&] {
      for (int i = 0; i < kReaderRounds || writer_rounds.load() < kMinWriterRounds; ++i) {
        // Both values must come from the same state: 1.0 paired with 0.15 would be a failure.
        const AudioTransmission door = map.evaluate_audio_ray(5, 10, 15, 10);
        if (!(door == AudioTransmission{1.0f, 1.0f} || door == AudioTransmission{0.4f, 0.15f})) ++failures;
        const AudioTransmission wall = trace_audio_ray(map, 20, 5, 30, 5);
        if (!(wall == AudioTransmission{1.0f, 1.0f} || wall == AudioTransmission{0.25f, 0.08f})) ++failures;
        // A route exists with or without the wall, so an empty path is a failure. Points are cell
        // corners, hence 20.5 comes back as 20.
        const auto path = map.find_path(20.5, 5.5, 30.5, 5.5);
        if (path.empty() || !(path.front() == NativeMap2D::PathPoint{20, 5}) ||
            !(path.back() == NativeMap2D::PathPoint{30, 5})) {
          ++failures;
        }
        // The answers of these five calls are dropped; they only add reads that run against the
        // writer.
        map.check_line_of_sight(20, 5, 30, 5);
        map.is_valid_position(10, 10);
        map.get_zone_at(5, 5);
        map.query_radius(25, 25, 5);
        map.get_objects_in_radius(40, 40, 2);
        const auto hits = space.get_entities_in_radius_3d(0, 0, 0, 100);
        // Starting at 1 lets empty and single results pass; equal distances are allowed.
        for (std::size_t k = 1; k < hits.size(); ++k) {
          if (hits[k - 1].distance > hits[k].distance) ++failures;
        }
      }
      readers_done.fetch_add(1);
    });
  }
  // All threads must be joined before the maps and counters they capture by reference go out of
  // scope.
  for (auto& t : readers) t.join();
  writer.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_GE(writer_rounds.load(), kMinWriterRounds);
  RecordProperty("writer_rounds", writer_rounds.load());
}

}  // namespace
}  // namespace tessal_core
