// Map2D's collision pass against a plain reference: on twin random scenes of
// plain and sized entities, walls and doors, some inactive, some moving and
// changing tags between passes, and hooks that move or deactivate entities in
// the middle of a pass, the pass reports exactly the pairs, in exactly the
// order, that the straightforward walk (footprints found by a cross cast and
// positions read afresh for every pair) finds, and leaves the same state.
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

// Logs each collision it hears; some push themselves on (as a zombie shoved
// off a wall would) or put the other party out of the pass, so later pairs of
// the same pass see what the hooks changed.
class LoggingEntity : public Entity {
 public:
  LoggingEntity(std::string name, Position p, Log* log, int habit)
      : Entity(std::move(name), p), log_(log), habit_(habit) {}
  void on_collision(Entity& other) override {
    log_->emplace_back(name, other.name);
    if (habit_ == 1) position.x += 0.7;
    if (habit_ == 2) other.active = false;
  }

 private:
  Log* log_;
  int habit_;
};

class SizedLoggingEntity : public LoggingEntity, public FootprintSized {
 public:
  SizedLoggingEntity(std::string name, Position p, Log* log, int habit, double size)
      : LoggingEntity(std::move(name), p, log, habit), size_(size) {}
  double footprint_size() const override { return size_; }

 private:
  double size_;
};

double reference_footprint(const Entity& e) {
  const auto* sized = dynamic_cast<const FootprintSized*>(&e);
  return sized ? sized->footprint_size() : 1.0;
}

// The pass written out plainly: every active non-obstacle (in list order,
// fixed at the start) against every active obstacle (in tag-list order), the
// circles of the footprints' diameters tested afresh for every pair, and each
// collision heard by both parties.
void reference_pass(Map2D& map) {
  const SharedEntityList obstacles = map.get_entities_by_tag("obstacle");
  EntityList movers;
  for (const EntityPtr& e : map.entities())
    if (e->active && !e->has_tag("obstacle")) movers.push_back(e);
  for (const EntityPtr& mover : movers) {
    for (const EntityPtr& obstacle : *obstacles) {
      if (!obstacle->active) continue;
      const double dx = obstacle->position.x - mover->position.x,
                   dz = obstacle->position.z - mover->position.z;
      const double reach = (reference_footprint(*mover) + reference_footprint(*obstacle)) / 2;
      if (!(dx * dx + dz * dz < reach * reach)) continue;
      mover->on_collision(*obstacle);
      obstacle->on_collision(*mover);
    }
  }
}

// A random scene of plain and sized entities, some obstacles, some inactive,
// with walls and a door; the same seed builds the same scene.
struct Scene {
  Log log;
  std::unique_ptr<Map2D> map = std::make_unique<Map2D>("collisions", 30, 30);
  std::vector<EntityPtr> placed;
  std::mt19937 rng;

  explicit Scene(unsigned seed) : rng(seed) {
    std::uniform_real_distribution<double> coord(0.0, 30.0), size(0.0, 4.0), u01(0.0, 1.0);
    for (int i = 0; i < 60; ++i) {
      const Position p{coord(rng), 0, coord(rng)};
      const std::string name = "e" + std::to_string(i);
      const int habit = static_cast<int>(u01(rng) * 4);  // 0 and 3: only listen
      EntityPtr e;
      const double kind = u01(rng);
      if (kind < 0.4) {
        e = std::make_shared<LoggingEntity>(name, p, &log, habit);
      } else if (kind < 0.8) {
        e = std::make_shared<SizedLoggingEntity>(name, p, &log, habit, size(rng));
      } else {
        e = std::make_shared<testing::SizedEntity>(p, size(rng));
        e->name = name;
      }
      if (u01(rng) < 0.4) e->add_tag("obstacle");
      e->active = u01(rng) > 0.15;
      map->add_entity(e);
      placed.push_back(e);
    }
    for (int i = 0; i < 15; ++i) {
      const Position a{coord(rng), 0, coord(rng)};
      map->add_wall(a, {a.x + 3 * (u01(rng) - 0.5), 0, a.z + 3 * (u01(rng) - 0.5)});
    }
    map->add_door({coord(rng), 0, coord(rng)}, 2.0);
  }

  // Between passes things move, stop or start blocking, and wake or sleep.
  void stir() {
    std::uniform_real_distribution<double> coord(0.0, 30.0), u01(0.0, 1.0);
    for (const EntityPtr& e : placed) {
      if (u01(rng) < 0.5) e->position = {coord(rng), 0, coord(rng)};
      if (u01(rng) < 0.1) e->has_tag("obstacle") ? e->remove_tag("obstacle") : e->add_tag("obstacle");
      if (u01(rng) < 0.1) e->active = !e->active;
    }
  }
};

TEST(Map2DCollisions, ThePassFindsWhatThePlainWalkFindsOnRandomScenes) {
  std::size_t collisions = 0;
  for (unsigned seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE(::testing::Message() << "scene " << seed);
    Scene expected(seed), got(seed);
    for (int pass = 0; pass < 4; ++pass) {
      SCOPED_TRACE(::testing::Message() << "pass " << pass);
      reference_pass(*expected.map);
      got.map->check_collisions();
      ASSERT_EQ(got.log, expected.log);
      for (std::size_t i = 0; i < got.placed.size(); ++i) {
        ASSERT_EQ(got.placed[i]->position, expected.placed[i]->position) << got.placed[i]->name;
        ASSERT_EQ(got.placed[i]->active, expected.placed[i]->active) << got.placed[i]->name;
      }
      collisions += got.log.size();
      expected.log.clear();
      got.log.clear();
      expected.stir();
      got.stir();
    }
  }
  EXPECT_GT(collisions, 500u) << "the scenes are too sparse to show anything";
}

}  // namespace
}  // namespace tessal::maps
