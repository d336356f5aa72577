// The tuning of one zombie: how far it reaches, perceives and runs, how
// tough it is and how hard and how often it strikes. The wave spawner fills
// it in, the factory varies it for a populated horde's members, and the
// zombie's agent takes it whole: one record, so a value added here reaches
// the agent without being copied along the way.
#pragma once

#include <cstdint>

namespace game_server::game_components {

struct ZombieTuning {
  double attack_distance = 3.0;
  double perception_radius = 20.0;
  double speed = 1.0;
  double sprint_speed = 2.0;
  double sprint_threshold = 10.0;
  std::int64_t health = 100;
  std::int64_t attack_damage = 10;
  double attack_cooldown = 1.5;
};

}  // namespace game_server::game_components
