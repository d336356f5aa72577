// ZombieHorde: a group of zombie agents of one match that hunt together.
//
// This is the horde's core: membership and leader, the per-tick cycle
// (centre, the targets its members perceive, one primary target, the mode
// choice and the clean-up of attack slots), the attack slots, the order it
// gives each member at the start of the member's tick, and the member's
// place in the formation. The mode steps that move the formation, the other
// formation layouts and the tactics arrive with the horde tactics work;
// until then a horde centres its formation on its primary target while it
// hunts and on its own centre otherwise, and lays every formation out as a
// cluster.
//
// Members are agents, never zombie records. The horde refers to them by
// plain pointer: an agent leaves its horde before it goes away (its
// destructor), and holds its horde by shared pointer, so a member never
// outlives the horde and the horde never holds a dead member.
//
// Randomness (the horde id, the injured draw, cluster depths, the index of a
// non-member) comes from the generator given at creation.
//
// Threads: no lock of its own; every call runs under the match's mutex.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game_server/game_components/zombie_agent.hpp"
#include "tessal/maps/base.hpp"
#include "tessal_core/src/support/rng.hpp"

namespace game_server::game_components {

class ZombieAI;

enum class HordeFormation : int { CLUSTER = 1, LINE = 2, CIRCLE = 3, SCATTERED = 4, WEDGE = 5 };
enum class HordeMode : int { HUNTING = 1, WANDERING = 2, AMBUSHING = 3 };

// Member lookups by name ("CLUSTER", "HUNTING"); nullopt for an unknown name.
std::optional<HordeFormation> horde_formation_from_name(const std::string& name);
std::optional<HordeMode> horde_mode_from_name(const std::string& name);

struct HordeSettings {
  std::size_t max_size = 10;
  std::size_t max_attacking_zombies = 1;
  double dispersion_radius = 5.0;
  double pursuit_commit_distance = 10.0;
  double formation_tolerance = 5.0;
  HordeFormation formation = HordeFormation::CLUSTER;
  HordeMode mode = HordeMode::WANDERING;
  bool attack_coordination = true;
};

class ZombieHorde : public ZombieHordeBase, public std::enable_shared_from_this<ZombieHorde> {
 public:
  // Below this share of max_health a member may be sent fleeing, with
  // kInjuredChance per call.
  static constexpr double kInjuredHealthShare = 0.3;
  static constexpr double kInjuredChance = 0.1;
  // An ambushing member farther than this from its place follows the horde.
  static constexpr double kAmbushSlack = 2.0;

  // `rng` null: the shared generator.
  explicit ZombieHorde(const HordeSettings& settings = {}, tessal_core::Rng* rng = nullptr);

  // ---- Membership ---------------------------------------------------------------
  // False, changing nothing, when the horde is full.
  bool add_zombie(ZombieAI& zombie);
  void remove_zombie(ZombieAI& zombie);
  // The match's enemy loop removes a swept zombie through its agent base.
  void remove_zombie(ZombieAgent& agent) override;
  void notify_zombie_death(ZombieAI& zombie);
  bool is_member(const ZombieAI& zombie) const;

  // ---- Orders and slots -------------------------------------------------------
  bool can_zombie_attack(ZombieAI& zombie);
  void apply_tactics(ZombieAI& zombie, double dt);
  tessal::maps::Position get_follow_position(ZombieAI& zombie);

  // ---- The cycle --------------------------------------------------------------
  void update(double dt);

  // ---- Fields -----------------------------------------------------------------
  std::string id;
  std::vector<ZombieAI*> zombies;
  ZombieAI* leader = nullptr;
  std::size_t max_size;
  std::size_t max_attacking_zombies;
  std::vector<ZombieAI*> currently_attacking;
  std::vector<tessal::maps::EntityPtr> target_players;
  tessal::maps::EntityPtr primary_target;
  HordeFormation formation;
  HordeMode mode;
  tessal::maps::Position center_position{0.0, 0.0, 0.0};
  double dispersion_radius;
  double pursuit_commit_distance;
  double formation_tolerance;
  std::optional<tessal::maps::Position> target_position;
  bool attack_coordination;

 private:
  void update_leader();
  void update_center_position();
  void gather_targets();
  void update_primary_target();
  void update_mode();
  void clean_attacking_list();
  void apply_hunting_tactics(ZombieAI& zombie);
  void apply_wandering_tactics(ZombieAI& zombie);
  void apply_ambushing_tactics(ZombieAI& zombie);
  tessal::maps::Position get_formation_position(ZombieAI& zombie);
  tessal::maps::Map* first_member_map() const;

  tessal_core::Rng* rng_;
};

std::shared_ptr<ZombieHorde> create_zombie_horde(const HordeSettings& settings = {}, tessal_core::Rng* rng = nullptr);

// True when the member at `index` is the horde's leader.
bool zombie_index_is_leader(const ZombieHorde& horde, std::size_t index);

}  // namespace game_server::game_components
