// ZombieHorde: a group of zombie agents of one match that hunt together.
//
// Once per enemy-loop tick the zombie factory runs the horde's update: drop
// members that died since the last tick, recompute the centre, gather the
// players the members perceive, keep or choose one primary target, choose
// the mode (hunting, wandering, ambushing) and run its step (where the
// formation is centred and which layout it takes), then free the attack
// slots of members whose attack is over. The tactics manager runs right
// after it and may change formation, mode, target position, spread and
// primary target. The members read the horde in their own update: the order
// of the current mode (apply_tactics), an attack slot (can_zombie_attack)
// and their spot in the formation (get_follow_position).
//
// Members are handles to agents compared by identity, never copies and never
// zombie records. The handle does not own: the agent owns a reference to its
// horde and leaves it in its destructor, so an owning handle here would make
// a cycle that keeps every live member (and its horde) alive after the match
// ends. Players are held weakly: a player who left the match is never
// reached through the horde, however long the horde keeps its lists.
//
// Pursuit is one rule for the hunting order and a follower's own break-off:
// a member commits to pursuit when it comes within the commit distance of its
// target (or reaches its formation spot, or the horde swarms, or it goes on
// after a player the horde has lost sight of), and stays committed while it
// has a target within the release distance (a margin beyond its perception
// radius and the commit distance), whichever player that target is: the
// nearer of two players standing together, or one who comes into sight
// through a door, take over the commitment instead of ending it. The horde
// keeps the commitment beside the member, not in its state, so perception or
// stuck recovery switching a member to pursuit never shifts the line: a
// member between the two distances pursues only if it came in from below,
// and nothing sends it back and forth.
//
// Orders and tactics change a member's state through order(), which never
// cuts an attack in progress (the member is attacking, its hit not yet over,
// its target alive and in reach): a tactic that runs every tick would
// otherwise end every attack one tick after it began.
//
// Four things a tactic sets last only while that tactic is applied: a raised
// sprint speed, a temporary target point, a retreat (which members fall back,
// each to its point, from where it was sent) and swarming (every hunting
// member pursues, none holds a spot). The horde keeps them beside the members (the agent has no field for
// them) and the tactics manager undoes them at the start of each of its
// updates (undo_tactic_overrides), before the applied tactic sets them again.
// A member that has a temporary point and follows the horde walks to it
// instead of its formation spot.
//
// Randomness (the injured draw, cluster depths and scattered spots, the index
// of a non-member, wander points) comes from the generator given at
// creation, in a fixed order per call. Ids come from a per-match counter:
// eight hex digits, never drawn, never repeated within the counter.
//
// Threads: no lock of its own. Every call, membership changes included, runs
// on the match's thread under its mutex; a zombie killed by a shot on another
// thread is marked dead there and dropped at this horde's next update, so no
// update, tactic or slot sees a dead member.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game_server/game_components/zombie_agent.hpp"
#include "tessal/ai/component.hpp"
#include "tessal/maps/base.hpp"
#include "tessal_core/src/support/rng.hpp"

namespace game_server::game_components {

class ZombieAI;
enum class ZombieState : int;

enum class HordeFormation : int { CLUSTER = 1, LINE = 2, CIRCLE = 3, SCATTERED = 4, WEDGE = 5 };
enum class HordeMode : int { HUNTING = 1, WANDERING = 2, AMBUSHING = 3 };

// Member lookups by name ("CLUSTER", "HUNTING"); nullopt for an unknown name.
// The old mode name "DISPERSED" means WANDERING.
std::optional<HordeFormation> horde_formation_from_name(const std::string& name);
std::optional<HordeMode> horde_mode_from_name(const std::string& name);
// "CLUSTER", "HUNTING", ... as traces print them.
const char* horde_formation_name(HordeFormation formation);
const char* horde_mode_name(HordeMode mode);

// Horde ids of one match: 1, 2, ... as eight lowercase hex digits.
class HordeIdCounter {
 public:
  std::string next();

 private:
  std::uint32_t issued_ = 0;
};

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
  // A committed member lets go of its target no nearer than this beyond the
  // commit distance and beyond its perception radius, so a target that steps
  // back and forth across either line (or a route whose first leg leads
  // away) never hands the member back to following: a player the horde
  // perceives is always within the release distance.
  static constexpr double kPursuitReleaseMargin = 1.0;
  // An ambushing member farther than this from its place follows the horde.
  static constexpr double kAmbushSlack = 2.0;
  // A hunting horde nearer than this to its target rings it, else wedges.
  static constexpr double kCircleRange = 15.0;
  // Wander points: up to kWanderTries candidates, each offset on x and z
  // by at most kWanderOffset from the centre.
  static constexpr double kWanderOffset = 30.0;
  static constexpr int kWanderTries = 10;
  static constexpr double kWanderInterval = 5.0;
  // Circle layout: ring radius as a share of a member's reach, the reach
  // assumed without a member, and the smallest ring.
  static constexpr double kRingShareOfReach = 0.75;
  static constexpr double kRingWithoutMember = 2.25;
  static constexpr double kSmallestRing = 1.0;
  // Scattered layout: nearest and farthest distance in multiples of the spread.
  static constexpr double kScatterNear = 0.5;
  static constexpr double kScatterFar = 2.0;
  // Wedge layout: arms at this angle off the heading, this long per rank.
  static constexpr double kWedgeAngle = 0.7853981633974483;  // pi / 4
  static constexpr double kWedgeArmFactor = 0.8;
  // The follow-spot fallback's rings round the formation's centre, in
  // multiples of the spread, with this many spots each.
  static constexpr double kFallbackRings[] = {1.0, 2.0, 3.0};
  static constexpr int kFallbackRingSpots = 12;

  // `rng` null: the shared generator. `ids` null: a process-wide counter.
  explicit ZombieHorde(const HordeSettings& settings = {}, tessal_core::Rng* rng = nullptr,
                       HordeIdCounter* ids = nullptr);

  // ---- Membership (match thread only) ---------------------------------------------
  // False, changing nothing, when the horde is full.
  bool add_zombie(ZombieAI& zombie);
  void remove_zombie(ZombieAI& zombie);
  // The match's enemy loop removes a swept zombie through its agent base.
  void remove_zombie(ZombieAgent& agent) override;
  void notify_zombie_death(ZombieAI& zombie);
  bool is_member(const ZombieAI& zombie) const;

  // ---- Orders and slots -------------------------------------------------------
  // True when the zombie may attack now; takes a slot when attacks are
  // rationed. A member that already holds a slot is granted again without a
  // second entry.
  bool can_zombie_attack(ZombieAI& zombie);
  void apply_tactics(ZombieAI& zombie, double dt);
  // The one pursuit test, for the hunting order and for a follower's own
  // break-off: whether the member pursues `target` at `distance`, committing
  // it when it comes within the commit distance and letting it go beyond the
  // release distance (see the top of this file).
  bool pursues(ZombieAI& zombie, const tessal::maps::EntityPtr& target, double distance);
  // Commits the member to pursuing `target` (it reached its spot, the horde
  // swarms, or the wandering order sends it after its target).
  void commit(ZombieAI& zombie, const tessal::maps::EntityPtr& target);
  bool is_committed(const ZombieAI& zombie) const;
  // Where a committed member lets go of its target.
  double release_distance(const ZombieAI& zombie) const;
  // Switches the member to `state`, unless that would cut an attack in
  // progress (ZombieAI::attack_in_progress).
  void order(ZombieAI& zombie, ZombieState state);
  // Where a following member walks: its temporary target point while a
  // tactic sets one, else its formation spot. A point off the member's map
  // (a ring or flank around a player in a corner), or in an area behind a
  // door not yet opened, has no route and would hold the member in place:
  // the nearest walkable spot of the formation instead (the layout's spots,
  // then rings round its centre), never the target's own place, which would
  // send a retreating member to the players; the member's own place when
  // nothing round the centre is walkable.
  tessal::maps::Position get_follow_position(ZombieAI& zombie);
  // The member's spot in the current formation (fresh draws for the random
  // layouts), or, for the member closing in on the hunted player
  // (closing_in_spot), its spot of approach.
  tessal::maps::Position get_formation_position(ZombieAI& zombie);
  // While the horde hunts and none of its members has come within the
  // commit distance of the primary target yet, the member nearest that
  // target (a wave's first zombie, alone or with the wave's next ones still
  // far behind) heads for it by the shortest way: its spot is the point of
  // its ring (as the circle layout's radius) on its own side of the target,
  // or the target's own place when a wall stands between the two. A layout
  // spot would lead it round a ring, or to a random depth of a cluster, that
  // shifts under it each time a member joins or the formation changes.
  // Nullopt for every other member and case.
  std::optional<tessal::maps::Position> closing_in_spot(ZombieAI& zombie) const;

  // ---- The cycle --------------------------------------------------------------
  void update(double dt);

  // ---- What a tactic sets for one manager update ----------------------------------
  // Sets the member's sprint speed to `factor` x the speed it had when first
  // raised since the last undo (so repeated raises within one update do not
  // compound).
  void raise_sprint_speed(ZombieAI& zombie, double factor);
  void set_temp_target_position(ZombieAI& zombie, const tessal::maps::Position& point);
  std::optional<tessal::maps::Position> temp_target_position(const ZombieAI& zombie) const;
  // A retreating member follows the horde to `point` (its temporary point)
  // and neither pursues nor attacks unless its own target comes within the
  // pursuit test's reach; the other members keep their hunting orders.
  // `from` is where it stood when the retreat sent it: it falls back only
  // while each step leaves it no nearer any of the horde's players than
  // that (retreat_step_allowed), and gives the retreat up otherwise.
  void retreat_member(ZombieAI& zombie, const tessal::maps::Position& point,
                      const tessal::maps::Position& from);
  bool retreats(const ZombieAI& zombie) const;
  // Whether a retreating member may step to `to`: no nearer any live player
  // (retreat_players) than it was where the retreat sent it.
  bool retreat_step_allowed(const ZombieAI& zombie, const tessal::maps::Position& to) const;
  // The players a retreat keeps its distance from: every live player of the
  // member's match, whether the horde sees him or not (a retreat must not
  // lead a member into a player it has not noticed yet); off a match map,
  // the horde's target players.
  std::vector<tessal::maps::EntityPtr> retreat_players(const ZombieAI& zombie) const;
  // The member gives its retreat up (a step would have brought it nearer a
  // player): it hunts again, and the retreat under way does not send it
  // again (gave_up_retreat) until the next retreat begins
  // (forget_given_up_retreats).
  void give_up_retreat(ZombieAI& zombie);
  bool gave_up_retreat(const ZombieAI& zombie) const;
  void forget_given_up_retreats() { given_up_.clear(); }
  // While swarming, hunting members pursue where they would follow the horde.
  void set_swarming() { swarming_ = true; }
  bool swarming() const { return swarming_; }
  // Sprint speeds back to what the raise found; points, retreat and swarming
  // cleared.
  void undo_tactic_overrides();

  // ---- Reading the players ------------------------------------------------------
  // The target players that still exist, in order.
  std::vector<tessal::maps::EntityPtr> live_target_players() const;
  // The primary target when it still exists.
  tessal::maps::EntityPtr primary() const { return primary_target.get(); }
  // The map of the first member's entity, or null.
  tessal::maps::Map* first_member_map() const;

  // ---- Fields -----------------------------------------------------------------
  std::string id;
  std::vector<ZombieAI*> zombies;
  ZombieAI* leader = nullptr;
  std::size_t max_size;
  // The most members the horde has had at once.
  std::size_t most_members = 0;
  std::size_t max_attacking_zombies;
  std::vector<ZombieAI*> currently_attacking;
  std::vector<tessal::ai::EntityRef> target_players;
  tessal::ai::EntityRef primary_target;
  HordeFormation formation;
  HordeMode mode;
  tessal::maps::Position center_position{0.0, 0.0, 0.0};
  double dispersion_radius;
  double pursuit_commit_distance;
  double formation_tolerance;
  std::optional<tessal::maps::Position> target_position;
  bool attack_coordination;
  double wander_time = 0.0;
  double wander_interval = kWanderInterval;
  std::optional<tessal::maps::Position> wander_target;

  // ---- Steps, public for the tactics and tests ----------------------------------
  void update_leader();
  void update_center_position();
  void gather_targets();
  void update_primary_target();
  void update_mode();
  void update_hunting(double dt);
  void update_hunting_formation();
  double get_distance_to_primary_target() const;
  void update_wandering(double dt);
  tessal::maps::Position get_random_position();
  void update_ambushing(double dt);
  void clean_attacking_list();

  // The layouts around `center` for the member at `index`.
  tessal::maps::Position get_cluster_position(const tessal::maps::Position& center, std::size_t index);
  tessal::maps::Position get_line_position(const tessal::maps::Position& center, std::size_t index) const;
  tessal::maps::Position get_circle_position(const tessal::maps::Position& center, std::size_t index) const;
  tessal::maps::Position get_scattered_position(const tessal::maps::Position& center, std::size_t index);
  tessal::maps::Position get_wedge_position(const tessal::maps::Position& center, std::size_t index) const;

  tessal_core::Rng& rng() const { return *rng_; }

 private:
  struct SprintOverride {
    ZombieAI* zombie;
    double base;
  };
  struct PointOverride {
    ZombieAI* zombie;
    tessal::maps::Position point;
  };
  struct Commitment {
    ZombieAI* zombie;
    tessal::ai::EntityRef target;
  };

  void drop_dead_members();
  void forget_overrides(ZombieAI& zombie);
  void apply_hunting_tactics(ZombieAI& zombie);
  // Where a hunting member in reach of `target` that may not strike yet
  // waits: on its spot of the ring, or at the target when that spot is out
  // of its reach (or the horde swarms).
  ZombieState holding_state(ZombieAI& zombie, const tessal::maps::Entity& target);
  void apply_wandering_tactics(ZombieAI& zombie);
  void apply_ambushing_tactics(ZombieAI& zombie);
  // Unit heading on the ground from `center` to the primary target, or +x.
  std::pair<double, double> heading(const tessal::maps::Position& center) const;

  tessal_core::Rng* rng_;
  std::vector<SprintOverride> sprint_overrides_;
  std::vector<PointOverride> point_overrides_;
  struct RetreatOverride {
    ZombieAI* zombie;
    tessal::maps::Position from;
  };
  std::vector<RetreatOverride> retreating_;
  std::vector<ZombieAI*> given_up_;
  bool swarming_ = false;
  std::vector<Commitment> commitments_;
};

std::shared_ptr<ZombieHorde> create_zombie_horde(const HordeSettings& settings = {}, tessal_core::Rng* rng = nullptr,
                                                 HordeIdCounter* ids = nullptr);

// True when the member at `index` is the horde's leader.
bool zombie_index_is_leader(const ZombieHorde& horde, std::size_t index);

}  // namespace game_server::game_components
