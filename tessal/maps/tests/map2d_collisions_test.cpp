// Map2D's collision pass against a plain reference: on random scenes of plain
// and sized entities, walls and doors, some inactive, some moving and changing
// tags between passes, the pass reports exactly the pairs, in exactly the
// order, that the straightforward walk (footprints found by a cross cast for
// every pair) finds.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tessal/maps/tests/map2d_test_support.hpp"

namespace tessal::maps {
namespace {

using Log = std::vector<std::pair<std::string, std::string>>;

class LoggingEntity : public Entity {
 public:
  LoggingEntity(std::string name, Position p, Log* log) : Entity(std::move(name), p), log_(log) {}
  void on_collision(Entity& other) override { log_->emplace_back(name, other.name); }

 private:
  Log* log_;
};

class SizedLoggingEntity : public LoggingEntity, public FootprintSized {
 public:
  SizedLoggingEntity(std::string name, Position p, Log* log, double size)
      : LoggingEntity(std::move(name), p, log), size_(size) {}
  double footprint_size() const override { return size_; }

 private:
  double size_;
};

double reference_footprint(const Entity& e) {
  const auto* sized = dynamic_cast<const FootprintSized*>(&e);
  return sized ? sized->footprint_size() : 1.0;
}

// The pass written out plainly: every active non-obstacle (in list order)
// against every active obstacle (in tag-list order), circles of the
// footprints' diameters; each collision is heard by both parties.
Log reference_pass(Map2D& map) {
  Log expected;
  const SharedEntityList obstacles = map.get_entities_by_tag("obstacle");
  for (const EntityPtr& mover : map.entities()) {
    if (!mover->active || mover->has_tag("obstacle")) continue;
    for (const EntityPtr& obstacle : *obstacles) {
      if (!obstacle->active) continue;
      const double dx = obstacle->position.x - mover->position.x,
                   dz = obstacle->position.z - mover->position.z;
      const double reach = (reference_footprint(*mover) + reference_footprint(*obstacle)) / 2;
      if (!(dx * dx + dz * dz < reach * reach)) continue;
      if (dynamic_cast<LoggingEntity*>(mover.get())) expected.emplace_back(mover->name, obstacle->name);
      if (dynamic_cast<LoggingEntity*>(obstacle.get())) expected.emplace_back(obstacle->name, mover->name);
    }
  }
  return expected;
}

TEST(Map2DCollisions, ThePassFindsWhatThePlainWalkFindsOnRandomScenes) {
  std::mt19937 rng(23);
  std::uniform_real_distribution<double> coord(0.0, 30.0), size(0.0, 4.0), u01(0.0, 1.0);
  std::size_t collisions = 0;
  for (int scene = 0; scene < 30; ++scene) {
    SCOPED_TRACE(::testing::Message() << "scene " << scene);
    Map2D map("collisions", 30, 30);
    Log log;
    std::vector<EntityPtr> placed;
    for (int i = 0; i < 60; ++i) {
      const Position p{coord(rng), 0, coord(rng)};
      const std::string name = "e" + std::to_string(i);
      EntityPtr e;
      const double kind = u01(rng);
      if (kind < 0.4) {
        e = std::make_shared<LoggingEntity>(name, p, &log);
      } else if (kind < 0.8) {
        e = std::make_shared<SizedLoggingEntity>(name, p, &log, size(rng));
      } else {
        e = std::make_shared<testing::SizedEntity>(p, size(rng));
        e->name = name;
      }
      if (u01(rng) < 0.4) e->add_tag("obstacle");
      e->active = u01(rng) > 0.15;
      map.add_entity(e);
      placed.push_back(e);
    }
    for (int i = 0; i < 15; ++i) {
      const Position a{coord(rng), 0, coord(rng)};
      map.add_wall(a, {a.x + 3 * (u01(rng) - 0.5), 0, a.z + 3 * (u01(rng) - 0.5)});
    }
    map.add_door({coord(rng), 0, coord(rng)}, 2.0);
    for (int pass = 0; pass < 4; ++pass) {
      SCOPED_TRACE(::testing::Message() << "pass " << pass);
      const Log expected = reference_pass(map);
      log.clear();
      map.check_collisions();
      ASSERT_EQ(log, expected);
      collisions += expected.size();
      // Between passes things move, stop or start blocking, and wake or sleep.
      for (const EntityPtr& e : placed) {
        if (u01(rng) < 0.5) e->position = {coord(rng), 0, coord(rng)};
        if (u01(rng) < 0.1) e->has_tag("obstacle") ? e->remove_tag("obstacle") : e->add_tag("obstacle");
        if (u01(rng) < 0.1) e->active = !e->active;
      }
    }
  }
  EXPECT_GT(collisions, 500u) << "the scenes are too sparse to show anything";
}

}  // namespace
}  // namespace tessal::maps
