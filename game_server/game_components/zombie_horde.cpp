#include "game_server/game_components/zombie_horde.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>

#include "game_server/game_components/zombie_ai.hpp"

namespace game_server::game_components {

using tessal::maps::EntityPtr;
using tessal::maps::Position;

namespace {

// The id is the first group of a version-4 UUID: eight random hex digits.
std::string random_horde_id(tessal_core::Rng& rng) {
  char text[9];
  std::snprintf(text, sizeof text, "%08llx",
                static_cast<unsigned long long>(rng.randint(0, std::int64_t{0xffffffff})));
  return text;
}

}  // namespace

std::optional<HordeFormation> horde_formation_from_name(const std::string& name) {
  if (name == "CLUSTER") return HordeFormation::CLUSTER;
  if (name == "LINE") return HordeFormation::LINE;
  if (name == "CIRCLE") return HordeFormation::CIRCLE;
  if (name == "SCATTERED") return HordeFormation::SCATTERED;
  if (name == "WEDGE") return HordeFormation::WEDGE;
  return std::nullopt;
}

std::optional<HordeMode> horde_mode_from_name(const std::string& name) {
  if (name == "HUNTING") return HordeMode::HUNTING;
  if (name == "WANDERING") return HordeMode::WANDERING;
  if (name == "AMBUSHING") return HordeMode::AMBUSHING;
  return std::nullopt;
}

ZombieHorde::ZombieHorde(const HordeSettings& settings, tessal_core::Rng* rng)
    : max_size(settings.max_size),
      max_attacking_zombies(settings.max_attacking_zombies),
      formation(settings.formation),
      mode(settings.mode),
      dispersion_radius(settings.dispersion_radius),
      pursuit_commit_distance(settings.pursuit_commit_distance),
      formation_tolerance(settings.formation_tolerance),
      attack_coordination(settings.attack_coordination),
      rng_(rng != nullptr ? rng : &tessal_core::default_rng()) {
  id = random_horde_id(*rng_);
}

std::shared_ptr<ZombieHorde> create_zombie_horde(const HordeSettings& settings, tessal_core::Rng* rng) {
  return std::make_shared<ZombieHorde>(settings, rng);
}

bool zombie_index_is_leader(const ZombieHorde& horde, std::size_t index) {
  if (horde.zombies.empty() || index >= horde.zombies.size()) return false;
  return horde.zombies[index] == horde.leader;
}

// ---- Membership ---------------------------------------------------------------

bool ZombieHorde::add_zombie(ZombieAI& zombie) {
  if (zombies.size() >= max_size) return false;
  // The agent may be moving from another horde: it leaves that one first, so
  // no horde ever lists an agent that points elsewhere.
  if (zombie.horde && zombie.horde.get() != this) zombie.horde->remove_zombie(zombie);
  zombie.horde = shared_from_this();
  zombies.push_back(&zombie);
  update_leader();
  return true;
}

void ZombieHorde::remove_zombie(ZombieAI& zombie) {
  // Holds the horde while the agent's reference to it is dropped.
  const auto keep = weak_from_this().lock();
  auto it = std::find(zombies.begin(), zombies.end(), &zombie);
  if (it != zombies.end()) {
    zombies.erase(it);
    auto slot = std::find(currently_attacking.begin(), currently_attacking.end(), &zombie);
    if (slot != currently_attacking.end()) currently_attacking.erase(slot);
    if (zombie.horde.get() == this) zombie.horde.reset();
  }
  update_leader();
}

void ZombieHorde::remove_zombie(ZombieAgent& agent) {
  if (ZombieAI* zombie = zombie_ai_of(agent)) {
    remove_zombie(*zombie);
  } else {
    update_leader();
  }
}

void ZombieHorde::notify_zombie_death(ZombieAI& zombie) { remove_zombie(zombie); }

bool ZombieHorde::is_member(const ZombieAI& zombie) const {
  return std::find(zombies.begin(), zombies.end(), &zombie) != zombies.end();
}

void ZombieHorde::update_leader() {
  leader = nullptr;
  for (ZombieAI* member : zombies) {
    if (leader == nullptr || member->health > leader->health) leader = member;
  }
}

// ---- The cycle ----------------------------------------------------------------

void ZombieHorde::update(double dt) {
  (void)dt;
  if (zombies.empty()) return;
  update_center_position();
  gather_targets();
  update_mode();
  if (mode == HordeMode::HUNTING && primary_target) target_position = primary_target->get_position();
  clean_attacking_list();
}

void ZombieHorde::update_center_position() {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
  int count = 0;
  for (ZombieAI* member : zombies) {
    const EntityPtr entity = member->entity();
    if (!entity) continue;
    const Position p = entity->get_position();
    x += p.x;
    y += p.y;
    z += p.z;
    ++count;
  }
  if (count > 0) center_position = Position{x / count, y / count, z / count};
}

void ZombieHorde::gather_targets() {
  target_players.clear();
  for (ZombieAI* member : zombies) {
    for (const EntityPtr& player : member->target_players) {
      if (!player || !entity_is_alive(*player)) continue;
      if (std::find(target_players.begin(), target_players.end(), player) != target_players.end()) continue;
      target_players.push_back(player);
    }
  }
  update_primary_target();
}

tessal::maps::Map* ZombieHorde::first_member_map() const {
  if (zombies.empty()) return nullptr;
  const EntityPtr entity = zombies.front()->entity();
  return entity ? entity->map : nullptr;
}

void ZombieHorde::update_primary_target() {
  if (target_players.empty()) {
    primary_target.reset();
    return;
  }
  if (primary_target && entity_is_alive(*primary_target) &&
      std::find(target_players.begin(), target_players.end(), primary_target) != target_players.end()) {
    return;
  }
  EntityPtr candidate;
  double best = std::numeric_limits<double>::infinity();
  tessal::maps::Map* map = first_member_map();
  for (const EntityPtr& player : target_players) {
    if (!entity_is_alive(*player) || map == nullptr) continue;
    const double distance = map->calculate_distance(center_position, player->get_position());
    if (distance < best) {
      best = distance;
      candidate = player;
    }
  }
  primary_target = candidate;
}

void ZombieHorde::update_mode() {
  if (primary_target) {
    mode = HordeMode::HUNTING;
  } else if (mode == HordeMode::HUNTING) {
    mode = HordeMode::WANDERING;
  }
}

void ZombieHorde::clean_attacking_list() {
  std::erase_if(currently_attacking, [&](ZombieAI* member) { return !member->is_attacking || !is_member(*member); });
}

// ---- Slots and orders -----------------------------------------------------------

bool ZombieHorde::can_zombie_attack(ZombieAI& zombie) {
  if (!attack_coordination) return true;
  if (currently_attacking.size() < max_attacking_zombies) {
    currently_attacking.push_back(&zombie);
    return true;
  }
  return false;
}

void ZombieHorde::apply_tactics(ZombieAI& zombie, double dt) {
  (void)dt;
  const EntityPtr entity = zombie.entity();
  if (!entity || entity->map == nullptr) return;
  if (static_cast<double>(zombie.health) < static_cast<double>(zombie.max_health) * kInjuredHealthShare) {
    const double draw = rng_->random();
    const ZombieState state = zombie.zombie_state();
    if (draw < kInjuredChance && state != ZombieState::INJURED && state != ZombieState::ATTACKING) {
      zombie.change_state(ZombieState::INJURED);
      return;
    }
  }
  switch (mode) {
    case HordeMode::HUNTING:
      apply_hunting_tactics(zombie);
      break;
    case HordeMode::WANDERING:
      apply_wandering_tactics(zombie);
      break;
    case HordeMode::AMBUSHING:
      apply_ambushing_tactics(zombie);
      break;
  }
}

void ZombieHorde::apply_hunting_tactics(ZombieAI& zombie) {
  const ZombieState state = zombie.zombie_state();
  if (state == ZombieState::INJURED || state == ZombieState::ATTACKING) return;
  const EntityPtr entity = zombie.entity();
  tessal::maps::Map* map = entity ? entity->map : nullptr;
  if (map == nullptr) return;
  const Position here = entity->get_position();
  if (const EntityPtr target = zombie.target.get()) {
    const double distance_to_target = map->calculate_distance(here, target->get_position());
    if (distance_to_target < pursuit_commit_distance) {
      if (distance_to_target <= zombie.attack_distance) {
        zombie.change_state(zombie.can_attack_target(*target) ? ZombieState::ATTACKING
                                                               : ZombieState::FOLLOWING_HORDE);
      } else {
        zombie.change_state(ZombieState::PURSUING);
      }
      return;
    }
  }
  if (!primary_target) return;
  if (!zombie.target.get()) zombie.target = primary_target;
  const Position formation_pos = get_formation_position(zombie);
  if (map->calculate_distance(here, formation_pos) > formation_tolerance) {
    zombie.change_state(ZombieState::FOLLOWING_HORDE);
    return;
  }
  const double d = map->calculate_distance(here, primary_target->get_position());
  if (d <= zombie.attack_distance) {
    zombie.change_state(zombie.can_attack_target(*primary_target) ? ZombieState::ATTACKING
                                                                   : ZombieState::FOLLOWING_HORDE);
  } else {
    zombie.change_state(ZombieState::PURSUING);
  }
}

void ZombieHorde::apply_wandering_tactics(ZombieAI& zombie) {
  zombie.change_state(zombie.target.get() ? ZombieState::PURSUING : ZombieState::WANDERING);
}

void ZombieHorde::apply_ambushing_tactics(ZombieAI& zombie) {
  if (zombie.target.get()) {
    mode = HordeMode::HUNTING;
    apply_hunting_tactics(zombie);
    return;
  }
  const EntityPtr entity = zombie.entity();
  tessal::maps::Map* map = entity ? entity->map : nullptr;
  if (map == nullptr) return;
  const Position formation_pos = get_formation_position(zombie);
  zombie.change_state(map->calculate_distance(entity->get_position(), formation_pos) > kAmbushSlack
                          ? ZombieState::FOLLOWING_HORDE
                          : ZombieState::WANDERING);
}

// ---- Formation -------------------------------------------------------------------

Position ZombieHorde::get_follow_position(ZombieAI& zombie) { return get_formation_position(zombie); }

Position ZombieHorde::get_formation_position(ZombieAI& zombie) {
  const Position centre = target_position ? *target_position : center_position;
  const std::size_t count = std::max<std::size_t>(1, zombies.size());
  std::size_t index = 0;
  auto it = std::find(zombies.begin(), zombies.end(), &zombie);
  if (it != zombies.end()) {
    index = static_cast<std::size_t>(it - zombies.begin());
  } else {
    index = static_cast<std::size_t>(rng_->randint(0, static_cast<std::int64_t>(count) - 1));
  }
  // Cluster: members on evenly spaced rays, each at a fresh random depth.
  const double angle = static_cast<double>(index) / static_cast<double>(count) * 2.0 * std::numbers::pi;
  const double distance = rng_->uniform(0.0, dispersion_radius);
  return Position{centre.x + std::cos(angle) * distance, centre.y, centre.z + std::sin(angle) * distance};
}

}  // namespace game_server::game_components
