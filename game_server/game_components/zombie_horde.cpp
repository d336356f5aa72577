/*
 * Groups zombies into a horde that shares targets, a mode and a formation, and turns these into
 * state changes and walking spots for single members. Two entry points do the work: update
 * refreshes the shared picture (dead members, centre, targets, mode, attack slots), and
 * apply_tactics then reads that picture to order one zombie. The spot a member walks to comes from
 * get_follow_position, which prefers a personal override point and otherwise computes a place in
 * the formation around target_position. Members are held as plain pointers while each zombie holds
 * a shared reference back to its horde, so joining and leaving must go through add_zombie and
 * remove_zombie to keep both sides in step. Random choices draw from one generator, which makes
 * the number and order of draws part of the behaviour.
 */
#include "game_server/game_components/zombie_horde.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>

#include "game_server/game_components/zombie_ai.hpp"
#include "game_server/game_components/zombie_ai_match.hpp"
#include "tessal/ai/world.hpp"

namespace game_server::game_components {

using tessal::maps::EntityPtr;
using tessal::maps::Position;

namespace {

constexpr double kFullTurn = 2.0 * std::numbers::pi;

// Pads to eight lower-case hex digits, so 1 gives "00000001" and 255 gives "000000ff"; the ninth
// char holds the terminator.
std::string hex_id(std::uint32_t number) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(number));
  return text;
}

// Hordes made without a match's counter still get ids that never repeat in
// the process.
std::string next_process_horde_id() {
  // Atomic, so hordes created on different threads can't be handed the same number. The increment
  // comes first, so the first id is "00000001".
  static std::atomic<std::uint32_t> issued{0};
  return hex_id(++issued);
}

// Works on the ground plane: angle 0 points along +x, a quarter turn along +z, and the height of
// the centre is kept.
Position at_angle(const Position& center, double angle, double distance) {
  return Position{center.x + std::cos(angle) * distance, center.y, center.z + std::sin(angle) * distance};
}

}  // namespace

std::string HordeIdCounter::next() { return hex_id(++issued_); }

// Matches the exact upper-case name; anything else, an empty string included, gives nullopt, so
// the caller decides on a default.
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
  // Two names lead to one mode, so "DISPERSED" does not survive a round trip: horde_mode_name
  // gives it back as "WANDERING".
  if (name == "WANDERING" || name == "DISPERSED") return HordeMode::WANDERING;
  if (name == "AMBUSHING") return HordeMode::AMBUSHING;
  return std::nullopt;
}

const char* horde_formation_name(HordeFormation formation) {
  switch (formation) {
    case HordeFormation::CLUSTER: return "CLUSTER";
    case HordeFormation::LINE: return "LINE";
    case HordeFormation::CIRCLE: return "CIRCLE";
    case HordeFormation::SCATTERED: return "SCATTERED";
    case HordeFormation::WEDGE: return "WEDGE";
  }
  // Reached only by a value outside the enumerators, for instance one cast from an integer.
  return "CLUSTER";
}

const char* horde_mode_name(HordeMode mode) {
  switch (mode) {
    case HordeMode::HUNTING: return "HUNTING";
    case HordeMode::WANDERING: return "WANDERING";
    case HordeMode::AMBUSHING: return "AMBUSHING";
  }
  return "WANDERING";
}

// A null counter falls back to the process-wide ids and a null generator to the library's default
// one. A generator passed in is kept by address, so it must outlive the horde.
ZombieHorde::ZombieHorde(const HordeSettings& settings, tessal_core::Rng* rng, HordeIdCounter* ids)
    : id(ids != nullptr ? ids->next() : next_process_horde_id()),
      max_size(settings.max_size),
      max_attacking_zombies(settings.max_attacking_zombies),
      formation(settings.formation),
      mode(settings.mode),
      dispersion_radius(settings.dispersion_radius),
      pursuit_commit_distance(settings.pursuit_commit_distance),
      formation_tolerance(settings.formation_tolerance),
      attack_coordination(settings.attack_coordination),
      rng_(rng != nullptr ? rng : &tessal_core::default_rng()) {}

// Hordes have to be owned by a shared_ptr, because add_zombie calls shared_from_this; on a horde
// built on the stack that call would throw.
std::shared_ptr<ZombieHorde> create_zombie_horde(const HordeSettings& settings, tessal_core::Rng* rng,
                                                 HordeIdCounter* ids) {
  return std::make_shared<ZombieHorde>(settings, rng, ids);
}

// Compares addresses, so it tells whether the member at this index is the one update_leader picked
// last; an index past the end is simply not the leader.
bool zombie_index_is_leader(const ZombieHorde& horde, std::size_t index) {
  if (horde.zombies.empty() || index >= horde.zombies.size()) return false;
  return horde.zombies[index] == horde.leader;
}

// ---- Membership ---------------------------------------------------------------

bool ZombieHorde::add_zombie(ZombieAI& zombie) {
  if (zombies.size() >= max_size) return false;
  // Joining twice never lists a zombie twice. The leader is still chosen again, since health may
  // have changed since the last choice.
  if (is_member(zombie)) {
    update_leader();
    return true;
  }
  // The agent may be moving from another horde: it leaves that one first, so
  // no horde ever lists an agent that points elsewhere.
  if (zombie.horde && zombie.horde.get() != this) zombie.horde->remove_zombie(zombie);
  zombie.horde = shared_from_this();
  // The list owns nothing, so a zombie has to be taken out with remove_zombie before it is
  // destroyed, or later cycles would follow a dangling pointer.
  zombies.push_back(&zombie);
  // A high-water mark: remove_zombie does not lower it, so it tells how large the horde once was,
  // not how large it is.
  most_members = std::max(most_members, zombies.size());
  update_leader();
  return true;
}

// Harmless for a zombie that is not listed: then just the leader is chosen again. For a member it
// also frees the attack slot and the overrides, which are keyed by the zombie's address and must
// not outlast its membership.
void ZombieHorde::remove_zombie(ZombieAI& zombie) {
  // Holds the horde while the agent's reference to it is dropped.
  const auto keep = weak_from_this().lock();
  auto it = std::find(zombies.begin(), zombies.end(), &zombie);
  if (it != zombies.end()) {
    zombies.erase(it);
    auto slot = std::find(currently_attacking.begin(), currently_attacking.end(), &zombie);
    if (slot != currently_attacking.end()) currently_attacking.erase(slot);
    forget_overrides(zombie);
    // Cleared only while it still points here, so a reference to another horde is left alone.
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

// Picks the member with the most health. The strict comparison lets the earliest one win a tie:
// with healths 80, 100, 100 the second member leads. An empty horde has a null leader.
void ZombieHorde::update_leader() {
  leader = nullptr;
  for (ZombieAI* member : zombies) {
    if (leader == nullptr || member->health > leader->health) leader = member;
  }
}

void ZombieHorde::drop_dead_members() {
  // Collected first and removed afterwards, because remove_zombie erases from the list being
  // walked and would invalidate the loop's iterator. A member without an entity is not counted as
  // dead and stays.
  std::vector<ZombieAI*> dead;
  for (ZombieAI* member : zombies) {
    const EntityPtr entity = member->entity();
    if (entity && zombie_is_dead(*entity)) dead.push_back(member);
  }
  for (ZombieAI* member : dead) remove_zombie(*member);
}

// ---- Tactic overrides -------------------------------------------------------------

void ZombieHorde::forget_overrides(ZombieAI& zombie) {
  // A member that leaves gets its own sprint speed back at once: nothing
  // would undo a raise for a zombie that is no longer listed.
  for (const SprintOverride& o : sprint_overrides_) {
    if (o.zombie == &zombie) zombie.sprint_speed = o.base;
  }
  std::erase_if(sprint_overrides_, [&](const SprintOverride& o) { return o.zombie == &zombie; });
  std::erase_if(point_overrides_, [&](const PointOverride& o) { return o.zombie == &zombie; });
  std::erase_if(retreating_, [&](const RetreatOverride& o) { return o.zombie == &zombie; });
  std::erase(given_up_, &zombie);
  std::erase_if(commitments_, [&](const Commitment& c) { return c.zombie == &zombie; });
}

// The speed from before the first raise is stored as the base, and each raise starts from it, so
// repeated calls do not compound: base 4 with factor 1.5 gives 6 however often it is called, not 9
// the second time.
void ZombieHorde::raise_sprint_speed(ZombieAI& zombie, double factor) {
  auto it = std::find_if(sprint_overrides_.begin(), sprint_overrides_.end(),
                         [&](const SprintOverride& o) { return o.zombie == &zombie; });
  if (it == sprint_overrides_.end()) {
    sprint_overrides_.push_back(SprintOverride{&zombie, zombie.sprint_speed});
    // Found again after push_back, which may have moved the elements and left the old iterator
    // invalid.
    it = std::prev(sprint_overrides_.end());
  }
  zombie.sprint_speed = it->base * factor;
}

// Keeps one point per zombie; a new one replaces the old. get_follow_position puts this point
// before any formation spot.
void ZombieHorde::set_temp_target_position(ZombieAI& zombie, const Position& point) {
  for (PointOverride& o : point_overrides_) {
    if (o.zombie == &zombie) {
      o.point = point;
      return;
    }
  }
  point_overrides_.push_back(PointOverride{&zombie, point});
}

std::optional<Position> ZombieHorde::temp_target_position(const ZombieAI& zombie) const {
  for (const PointOverride& o : point_overrides_) {
    if (o.zombie == &zombie) return o.point;
  }
  return std::nullopt;
}

// Records two things: where to go, as an ordinary override point, and the place the retreat is
// measured from, which retreat_step_allowed needs. A second call moves both instead of adding an
// entry.
void ZombieHorde::retreat_member(ZombieAI& zombie, const Position& point, const Position& from) {
  set_temp_target_position(zombie, point);
  for (RetreatOverride& o : retreating_) {
    if (o.zombie == &zombie) {
      o.from = from;
      return;
    }
  }
  retreating_.push_back(RetreatOverride{&zombie, from});
}

bool ZombieHorde::retreats(const ZombieAI& zombie) const {
  return std::any_of(retreating_.begin(), retreating_.end(),
                     [&](const RetreatOverride& o) { return o.zombie == &zombie; });
}

// Refuses a step that would bring the zombie closer to any one player than it was at the retreat's
// starting place. If that place is 10 from a player, a step to 9 is refused, while 10 or 12
// passes. A zombie that is not retreating, or has no map, may step anywhere.
bool ZombieHorde::retreat_step_allowed(const ZombieAI& zombie, const Position& to) const {
  const auto it = std::find_if(retreating_.begin(), retreating_.end(),
                               [&](const RetreatOverride& o) { return o.zombie == &zombie; });
  if (it == retreating_.end()) return true;
  const EntityPtr entity = zombie.entity();
  if (!entity || entity->map == nullptr) return true;
  for (const EntityPtr& player : retreat_players(zombie)) {
    const Position p = player->get_position();
    if (entity->map->calculate_distance(to, p) < entity->map->calculate_distance(it->from, p)) return false;
  }
  return true;
}

std::vector<EntityPtr> ZombieHorde::retreat_players(const ZombieAI& zombie) const {
  const EntityPtr entity = zombie.entity();
  if (!entity || entity->map == nullptr) return live_target_players();
  std::vector<EntityPtr> players = match_player_entities(*entity->map);
  // Emptiness is tested before the dead are filtered out. A match whose players are all dead
  // therefore gives an empty list, which blocks no step, and does not fall back to the horde's own
  // targets.
  if (players.empty()) return live_target_players();
  std::erase_if(players, [](const EntityPtr& p) { return !entity_is_alive(*p); });
  return players;
}

// Drops the retreat together with its point, so the zombie goes back to formation spots, and
// remembers the failure once for gave_up_retreat.
void ZombieHorde::give_up_retreat(ZombieAI& zombie) {
  std::erase_if(retreating_, [&](const RetreatOverride& o) { return o.zombie == &zombie; });
  std::erase_if(point_overrides_, [&](const PointOverride& o) { return o.zombie == &zombie; });
  if (!gave_up_retreat(zombie)) given_up_.push_back(&zombie);
}

bool ZombieHorde::gave_up_retreat(const ZombieAI& zombie) const {
  return std::find(given_up_.begin(), given_up_.end(), &zombie) != given_up_.end();
}

void ZombieHorde::undo_tactic_overrides() {
  // The speeds must be restored before the list is cleared, as it holds the only record of the
  // bases used here. Commitments and given-up marks are left as they are; forget_overrides drops
  // those when a member leaves.
  for (const SprintOverride& o : sprint_overrides_) o.zombie->sprint_speed = o.base;
  sprint_overrides_.clear();
  point_overrides_.clear();
  retreating_.clear();
  swarming_ = false;
}

// ---- The cycle ----------------------------------------------------------------

void ZombieHorde::update(double dt) {
  if (zombies.empty()) return;
  const auto keep = weak_from_this().lock();  // dropping a member may drop its reference to us
  // The order of the steps matters: the dead go first so they don't pull on the centre or bring in
  // targets, the centre comes before the targets because the primary target is chosen by distance
  // from it, and the mode follows from whether a primary target was found.
  drop_dead_members();
  // Checked again, since the last members may just have been dropped.
  if (zombies.empty()) return;
  update_center_position();
  gather_targets();
  update_mode();
  switch (mode) {
    case HordeMode::HUNTING:
      update_hunting(dt);
      break;
    case HordeMode::WANDERING:
      update_wandering(dt);
      break;
    case HordeMode::AMBUSHING:
      update_ambushing(dt);
      break;
  }
  clean_attacking_list();
}

// Averages the positions of members that have an entity, so two members at x 0 and x 10 give 5.
// With none to count, the last centre stays, which also avoids a division by zero.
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

// Rebuilds the list from scratch as the union of what the members perceive. A player seen by
// several members is listed once, and one no member lists any more drops out, which can also cost
// it the place of primary target.
void ZombieHorde::gather_targets() {
  target_players.clear();
  for (ZombieAI* member : zombies) {
    for (const EntityPtr& player : member->target_players) {
      if (!player || !entity_is_alive(*player)) continue;
      if (std::find(target_players.begin(), target_players.end(), player) != target_players.end()) continue;
      target_players.emplace_back(player);
    }
  }
  update_primary_target();
}

// Turns the stored references into usable pointers and leaves out those whose player is gone, so
// callers need no null check. It does not test whether a player is alive.
std::vector<EntityPtr> ZombieHorde::live_target_players() const {
  std::vector<EntityPtr> players;
  players.reserve(target_players.size());
  for (const auto& ref : target_players) {
    if (EntityPtr player = ref.get()) players.push_back(std::move(player));
  }
  return players;
}

tessal::maps::Map* ZombieHorde::first_member_map() const {
  if (zombies.empty()) return nullptr;
  const EntityPtr entity = zombies.front()->entity();
  return entity ? entity->map : nullptr;
}

void ZombieHorde::update_primary_target() {
  const std::vector<EntityPtr> players = live_target_players();
  if (players.empty()) {
    primary_target = nullptr;
    return;
  }
  // The current primary target is kept while it lives and is still perceived, even if another
  // player is now closer. Otherwise two players at similar distances would make the whole horde
  // swing back and forth.
  if (const EntityPtr current = primary(); current && entity_is_alive(*current) &&
                                           std::find(players.begin(), players.end(), current) != players.end()) {
    return;
  }
  EntityPtr candidate;
  double best = std::numeric_limits<double>::infinity();
  tessal::maps::Map* map = first_member_map();
  // Nearest to the horde's centre, not to any member; the first listed wins a tie. Without a map
  // no distance can be measured, so the primary target ends up null.
  for (const EntityPtr& player : players) {
    if (!entity_is_alive(*player) || map == nullptr) continue;
    const double distance = map->calculate_distance(center_position, player->get_position());
    if (distance < best) {
      best = distance;
      candidate = player;
    }
  }
  primary_target = candidate;
}

// ---- Modes ----------------------------------------------------------------------

void ZombieHorde::update_mode() {
  if (primary()) {
    mode = HordeMode::HUNTING;
  } else if (mode == HordeMode::HUNTING) {
    mode = HordeMode::WANDERING;
  }
}

void ZombieHorde::update_hunting(double dt) {
  (void)dt;
  const EntityPtr target = primary();
  if (!target) return;
  update_hunting_formation();
  // Makes the player the centre of the formation: get_formation_position lays its spots around
  // target_position.
  target_position = target->get_position();
}

void ZombieHorde::update_hunting_formation() {
  // An unknown distance comes back as infinity, so a horde without a target or map takes the
  // wedge.
  formation = get_distance_to_primary_target() < kCircleRange ? HordeFormation::CIRCLE : HordeFormation::WEDGE;
}

double ZombieHorde::get_distance_to_primary_target() const {
  const EntityPtr target = primary();
  tessal::maps::Map* map = first_member_map();
  if (!target || map == nullptr) return std::numeric_limits<double>::infinity();
  return map->calculate_distance(center_position, target->get_position());
}

void ZombieHorde::update_wandering(double dt) {
  wander_time += dt;
  // A new point is chosen at the first call and then each time the interval has run out, whether
  // or not the horde has reached the old one. The formation changes together with the point, not
  // on every call.
  if (!wander_target || wander_time >= wander_interval) {
    wander_time = 0.0;
    wander_target = get_random_position();
    formation = HordeFormation::CLUSTER;
  }
  target_position = wander_target;
}

Position ZombieHorde::get_random_position() {
  tessal::maps::Map* map = first_member_map();
  if (map == nullptr) return center_position;
  const Position c = center_position;
  // Samples a square around the centre and takes the first valid spot. Each try costs two draws,
  // so the number of tries used shifts the random stream. When all fail, the horde stays around
  // its centre.
  for (int i = 0; i < kWanderTries; ++i) {
    // x before z: the order is part of what a seed reproduces.
    const double dx = rng_->uniform(-kWanderOffset, kWanderOffset);
    const double dz = rng_->uniform(-kWanderOffset, kWanderOffset);
    const Position candidate{c.x + dx, c.y, c.z + dz};
    if (map->is_valid_position(candidate)) return candidate;
  }
  return c;
}

void ZombieHorde::update_ambushing(double dt) {
  (void)dt;
  // update_mode has already switched to hunting if there is a primary target, so this catches
  // perceived players without one, as when the first member has no map to measure on.
  if (!target_players.empty()) {
    mode = HordeMode::HUNTING;
    return;
  }
  formation = HordeFormation::SCATTERED;
  // An earlier target position is kept as the centre of the ambush; the horde's own centre serves
  // only when there is none.
  if (!target_position) target_position = center_position;
}

// Gives back the slots of members whose attack is over. A slot claimed by a member that did not
// start its attack is freed here too.
void ZombieHorde::clean_attacking_list() {
  std::erase_if(currently_attacking, [&](ZombieAI* member) { return !member->is_attacking || !is_member(*member); });
}

// ---- Slots and orders -----------------------------------------------------------

bool ZombieHorde::can_zombie_attack(ZombieAI& zombie) {
  if (!attack_coordination) return true;
  // A holder asking again (a second question in the same attack) keeps its
  // one slot: a second entry would outlive the attack by a cleaning and lock
  // another member out.
  if (std::find(currently_attacking.begin(), currently_attacking.end(), &zombie) != currently_attacking.end()) {
    return true;
  }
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
  // Injury is looked at before everything else, so a badly hurt member may break away even during
  // a retreat or a hunt. If the draw fails, the call goes on to the normal orders.
  if (static_cast<double>(zombie.health) < static_cast<double>(zombie.max_health) * kInjuredHealthShare) {
    // One draw per call while below the threshold, whatever the state.
    const double draw = rng_->random();
    const ZombieState state = zombie.zombie_state();
    if (draw < kInjuredChance && state != ZombieState::INJURED && state != ZombieState::ATTACKING) {
      zombie.change_state(ZombieState::INJURED);
      return;
    }
  }
  if (retreats(zombie) && zombie.zombie_state() != ZombieState::INJURED) {
    // A retreating member breaks off only for a target within the pursuit
    // test's reach; it then takes its hunting order.
    const EntityPtr target = zombie.target.get();
    if (!target ||
        !pursues(zombie, target,
                 entity->map->calculate_distance(entity->get_position(), target->get_position()))) {
      // Following leads to the retreat point, because get_follow_position returns the override
      // before any formation spot.
      order(zombie, ZombieState::FOLLOWING_HORDE);
      return;
    }
    apply_hunting_tactics(zombie);
    return;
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

// The outer limit of a pursuit. With a perception radius of 15, a commit distance of 8 and a
// margin of 2, a committed member lets go at 17.
double ZombieHorde::release_distance(const ZombieAI& zombie) const {
  return std::max(zombie.perception_radius, pursuit_commit_distance) + kPursuitReleaseMargin;
}

// Answers and updates the commitment in one step, with separate distances for starting and
// stopping. With 8 to commit and 17 to release, a member at 12 is told no; once it has been at 7,
// it is told yes at 12 as well, and at 18 the commitment is erased. A single limit would make a
// member near it change its mind from tick to tick.
bool ZombieHorde::pursues(ZombieAI& zombie, const EntityPtr& target, double distance) {
  auto it = std::find_if(commitments_.begin(), commitments_.end(),
                         [&](const Commitment& c) { return c.zombie == &zombie; });
  if (distance < pursuit_commit_distance) {
    // commit may add an element and invalidate the iterator found above, so the function returns
    // without using it again.
    commit(zombie, target);
    return true;
  }
  if (it == commitments_.end()) return false;
  // The commitment is to pursue, not to one player: a change of target
  // within the horde (the nearer of two players standing together, one who
  // comes into sight through a door) keeps it, so a member at the line
  // never goes back to following each time its target changes hands.
  if (target && distance < release_distance(zombie)) {
    it->target = target;
    return true;
  }
  commitments_.erase(it);
  return false;
}

void ZombieHorde::commit(ZombieAI& zombie, const EntityPtr& target) {
  for (Commitment& c : commitments_) {
    if (c.zombie == &zombie) {
      c.target = target;
      return;
    }
  }
  commitments_.push_back(Commitment{&zombie, target});
}

// A commitment whose target no longer exists does not count, even though its entry may still be
// listed.
bool ZombieHorde::is_committed(const ZombieAI& zombie) const {
  return std::any_of(commitments_.begin(), commitments_.end(),
                     [&](const Commitment& c) { return c.zombie == &zombie && c.target.get(); });
}

// An attack under way is allowed to finish: any order other than ATTACKING is dropped, not queued,
// and takes effect only if a later call gives it again.
void ZombieHorde::order(ZombieAI& zombie, ZombieState state) {
  if (state != ZombieState::ATTACKING && zombie.attack_in_progress()) return;
  zombie.change_state(state);
}

ZombieState ZombieHorde::holding_state(ZombieAI& zombie, const tessal::maps::Entity& target) {
  if (swarming_) return ZombieState::PURSUING;
  // A member in reach that may not strike yet waits on its spot of the ring.
  // Where it could not bite from that spot (the ring's own spot is in a
  // wall and the walkable one taken instead is farther, or a wall end lies
  // between the spot and the target, so the route is longer than the
  // straight line), walking there would take it out of reach and its
  // pursuit would bring it straight back, or it would wait where it can
  // never bite: it stays at the target, pursuing. The spot is the one it
  // last walked to, or a fresh one when it has none; it counts as in reach
  // by the attack's own route rule.
  const EntityPtr entity = zombie.entity();
  tessal::maps::Map* map = entity ? entity->map : nullptr;
  if (map == nullptr) return ZombieState::FOLLOWING_HORDE;
  const auto* follow = zombie.behavior<ZombieFollowHordeBehavior>(ZombieState::FOLLOWING_HORDE);
  const Position spot =
      follow != nullptr && follow->current_target ? *follow->current_target : get_follow_position(zombie);
  // A route the tick has no search left for is asked again next tick;
  // meanwhile the straight line decides.
  const bool from_spot =
      zombie.in_bite_reach(spot, target)
          .value_or(map->calculate_distance(spot, target.get_position()) <= zombie.attack_distance);
  return from_spot ? ZombieState::FOLLOWING_HORDE : ZombieState::PURSUING;
}

// Decides in two stages. A member that pursues its own target attacks, holds or closes in. The
// others first go to their formation spot, and once within formation_tolerance of it they attack
// or start the pursuit.
void ZombieHorde::apply_hunting_tactics(ZombieAI& zombie) {
  const ZombieState state = zombie.zombie_state();
  // Fleeing and attacking members are left to finish what they do.
  if (state == ZombieState::INJURED || state == ZombieState::ATTACKING) return;
  const EntityPtr entity = zombie.entity();
  tessal::maps::Map* map = entity ? entity->map : nullptr;
  if (map == nullptr) return;
  const Position here = entity->get_position();
  if (const EntityPtr target = zombie.target.get()) {
    const double distance_to_target = map->calculate_distance(here, target->get_position());
    if (pursues(zombie, target, distance_to_target)) {
      if (distance_to_target <= zombie.attack_distance) {
        order(zombie,
              zombie.can_attack_target(*target) ? ZombieState::ATTACKING : holding_state(zombie, *target));
      } else {
        order(zombie, ZombieState::PURSUING);
      }
      return;
    }
  }
  const EntityPtr primary_player = primary();
  if (!primary_player) return;
  // A member with no target of its own takes over the primary one; a target it already has is not
  // replaced.
  if (!zombie.target.get()) zombie.target = primary_player;
  const Position formation_pos = get_formation_position(zombie);
  if (map->calculate_distance(here, formation_pos) > formation_tolerance) {
    if (swarming_) {
      // The commitment makes the next call take the pursuing branch as long as the member stays
      // within release_distance, instead of weighing the formation again.
      commit(zombie, zombie.target.get());
      order(zombie, ZombieState::PURSUING);
    } else {
      order(zombie, ZombieState::FOLLOWING_HORDE);
    }
    return;
  }
  const double d = map->calculate_distance(here, primary_player->get_position());
  if (d <= zombie.attack_distance) {
    order(zombie, zombie.can_attack_target(*primary_player) ? ZombieState::ATTACKING
                                                            : holding_state(zombie, *primary_player));
  } else {
    // On its spot the approach is done: it goes in, and keeps at it.
    commit(zombie, zombie.target.get());
    order(zombie, ZombieState::PURSUING);
  }
}

// The wandering and ambushing orders leave a fleeing member alone, as the
// hunting order does: given every tick, they would end its flight at once.
void ZombieHorde::apply_wandering_tactics(ZombieAI& zombie) {
  if (zombie.zombie_state() == ZombieState::INJURED) return;
  const EntityPtr target = zombie.target.get();
  if (!target) {
    order(zombie, ZombieState::WANDERING);
    return;
  }
  // A member that goes on after a player it has lost sight of is
  // committed: when the horde sees the player again (at the edge of its
  // perception), the hunting order keeps it pursuing instead of sending it
  // to a formation spot, and out of sight again, back to pursuit. One that
  // has only just seen its target (the horde learns of it at its next
  // update) is not: the hunting order is about to lead it in.
  if (std::find(zombie.target_players.begin(), zombie.target_players.end(), target) ==
      zombie.target_players.end()) {
    commit(zombie, target);
  }
  order(zombie, ZombieState::PURSUING);
}

void ZombieHorde::apply_ambushing_tactics(ZombieAI& zombie) {
  if (zombie.target.get()) {
    // One member with a target ends the ambush for the whole horde at once, without waiting for
    // the next update; members handled after it already get hunting orders.
    mode = HordeMode::HUNTING;
    apply_hunting_tactics(zombie);
    return;
  }
  const EntityPtr entity = zombie.entity();
  tessal::maps::Map* map = entity ? entity->map : nullptr;
  if (map == nullptr) return;
  if (zombie.zombie_state() == ZombieState::INJURED) return;
  const Position formation_pos = get_formation_position(zombie);
  order(zombie, map->calculate_distance(entity->get_position(), formation_pos) > kAmbushSlack
                    ? ZombieState::FOLLOWING_HORDE
                    : ZombieState::WANDERING);
}

// ---- Formation -------------------------------------------------------------------

Position ZombieHorde::get_follow_position(ZombieAI& zombie) {
  const auto point = temp_target_position(zombie);
  const Position follow = point ? *point : get_formation_position(zombie);
  const EntityPtr entity = zombie.entity();
  tessal::maps::Map* map = entity ? entity->map : nullptr;
  if (map == nullptr || zombie_may_walk_to(*map, follow)) return follow;
  const Position here = entity->get_position();
  const Position centre = target_position ? *target_position : center_position;
  std::optional<Position> best;
  double best_distance = 0.0;
  auto consider = [&](const Position& spot) {
    if (!zombie_may_walk_to(*map, spot)) return;
    const double d = map->calculate_distance(here, spot);
    if (best && d >= best_distance) return;
    best = spot;
    best_distance = d;
  };
  // The fixed layouts' spots as they stand; the random ones' draws would
  // shift the seeded stream, so every layout also offers its rings.
  if (formation == HordeFormation::LINE || formation == HordeFormation::CIRCLE ||
      formation == HordeFormation::WEDGE) {
    // Tries the spots of all members, not just its own, so two members with blocked spots may
    // settle on the same one.
    for (std::size_t i = 0; i < zombies.size(); ++i) {
      switch (formation) {
        case HordeFormation::LINE:
          consider(get_line_position(centre, i));
          break;
        case HordeFormation::CIRCLE:
          consider(get_circle_position(centre, i));
          break;
        default:
          consider(get_wedge_position(centre, i));
          break;
      }
    }
  }
  if (!best) {
    for (const double ring : kFallbackRings) {
      for (int k = 0; k < kFallbackRingSpots; ++k) {
        // kFullTurn comes first so the sum is done in floating point; k / kFallbackRingSpots alone
        // would be integer division and give 0 for each k.
        consider(at_angle(centre, kFullTurn * k / kFallbackRingSpots,
                          std::max(kSmallestRing, ring * dispersion_radius)));
      }
      // Rings are tried in their listed order and the search ends at the first with a walkable
      // spot, so a nearer spot on a later ring is not considered.
      if (best) break;
    }
  }
  return best ? *best : here;
}

// Lets the member closest to a target go straight in instead of to its formation place. With
// members at 12 and 15 from the same player, the first gets a spot and the second nullopt; at
// equal distances both get one. Inside the commit distance it gives nothing, as pursues takes over
// there.
std::optional<Position> ZombieHorde::closing_in_spot(ZombieAI& zombie) const {
  const EntityPtr own = zombie.target.get();
  const EntityPtr target = own ? own : primary();
  const EntityPtr entity = zombie.entity();
  tessal::maps::Map* map = entity ? entity->map : nullptr;
  if (mode != HordeMode::HUNTING || !target || map == nullptr || !is_member(zombie)) return std::nullopt;
  const Position t = target->get_position();
  const Position here = entity->get_position();
  const double distance = map->calculate_distance(here, t);
  if (distance < pursuit_commit_distance) return std::nullopt;
  for (const ZombieAI* other : zombies) {
    if (other == &zombie) continue;
    const EntityPtr other_target = other->target.get();
    // A member without its own target counts as going after the primary one, the same rule as for
    // the asking zombie above.
    if ((other_target ? other_target : primary()) != target) continue;
    const EntityPtr other_entity = other->entity();
    if (other_entity && map->calculate_distance(other_entity->get_position(), t) < distance)
      return std::nullopt;
  }
  // Its ring's point on its own side, where nothing stands between it and
  // the target; else the target's own place, which its route leads to by
  // the shortest way (it pursues long before it would get there).
  const double dx = here.x - t.x;
  const double dz = here.z - t.z;
  const double length = std::sqrt(dx * dx + dz * dz);
  // Standing exactly on the target gives no direction to divide by; written this way, the test
  // also catches NaN.
  if (!(length > 0)) return t;
  const double radius =
      std::min(dispersion_radius, std::max(kSmallestRing, kRingShareOfReach * zombie.attack_distance));
  const Position spot{t.x + dx / length * radius, t.y, t.z + dz / length * radius};
  return tessal::ai::has_direct_path(*map, t, spot) ? spot : t;
}

Position ZombieHorde::get_formation_position(ZombieAI& zombie) {
  if (const std::optional<Position> spot = closing_in_spot(zombie)) return *spot;
  const Position centre = target_position ? *target_position : center_position;
  std::size_t index = 0;
  auto it = std::find(zombies.begin(), zombies.end(), &zombie);
  if (it != zombies.end()) {
    index = static_cast<std::size_t>(it - zombies.begin());
  } else {
    // At least 1, so that the range passed to randint is valid for an empty horde. Only a zombie
    // that is not listed causes this draw; a member's index is its place in the list and shifts
    // down when an earlier member leaves.
    const auto n = static_cast<std::int64_t>(std::max<std::size_t>(1, zombies.size()));
    index = static_cast<std::size_t>(rng_->randint(0, n - 1));
  }
  switch (formation) {
    case HordeFormation::LINE: return get_line_position(centre, index);
    case HordeFormation::CIRCLE: return get_circle_position(centre, index);
    case HordeFormation::SCATTERED: return get_scattered_position(centre, index);
    case HordeFormation::WEDGE: return get_wedge_position(centre, index);
    case HordeFormation::CLUSTER: break;
  }
  return get_cluster_position(centre, index);
}

// Members are spread evenly by angle, so with four of them index 1 stands a quarter turn round.
// The distance is drawn anew on each call, so the spot moves along its ray between calls.
Position ZombieHorde::get_cluster_position(const Position& center, std::size_t index) {
  const double count = static_cast<double>(std::max<std::size_t>(1, zombies.size()));
  const double angle = static_cast<double>(index) / count * kFullTurn;
  const double distance = rng_->uniform(0.0, dispersion_radius);
  return at_angle(center, angle, distance);
}

// Unit vector from the centre to the primary target on the ground plane. It falls back to +x when
// there is no target or map, or when the centre lies on the target, so callers can rely on a
// length of 1.
std::pair<double, double> ZombieHorde::heading(const Position& center) const {
  const EntityPtr target = primary();
  if (!target || first_member_map() == nullptr) return {1.0, 0.0};
  const Position t = target->get_position();
  const double dx = t.x - center.x;
  const double dz = t.z - center.z;
  const double length = std::sqrt(dx * dx + dz * dz);
  if (length > 0) return {dx / length, dz / length};
  return {1.0, 0.0};
}

// Lines the members up at right angles to the heading, dispersion_radius apart. Four members with
// a radius of 2 get offsets -4, -2, 0 and 2, so an even-sized line leans to the negative side by
// half a gap.
Position ZombieHorde::get_line_position(const Position& center, std::size_t index) const {
  const auto [dx, dz] = heading(center);
  const double perp_x = -dz;
  const double perp_z = dx;
  const double count = static_cast<double>(std::max<std::size_t>(1, zombies.size()));
  const double offset = (static_cast<double>(index) - count / 2.0) * dispersion_radius;
  return Position{center.x + perp_x * offset, center.y, center.z + perp_z * offset};
}

Position ZombieHorde::get_circle_position(const Position& center, std::size_t index) const {
  const double count = static_cast<double>(std::max<std::size_t>(1, zombies.size()));
  const double angle = static_cast<double>(index) / count * kFullTurn;
  const double attack_radius =
      index < zombies.size() ? kRingShareOfReach * zombies[index]->attack_distance : kRingWithoutMember;
  // The ring follows the member's own attack distance but is no smaller than kSmallestRing. The
  // cap by dispersion_radius is applied last and wins: a smallest ring of 2 with a dispersion of 1
  // gives 1.
  const double radius = std::min(dispersion_radius, std::max(kSmallestRing, attack_radius));
  return at_angle(center, angle, radius);
}

// The index plays no part: each call draws a fresh angle and then a distance, so asking twice
// gives two different spots and moves the random stream by two draws.
Position ZombieHorde::get_scattered_position(const Position& center, std::size_t index) {
  (void)index;
  const double angle = rng_->uniform(0.0, kFullTurn);
  const double distance = rng_->uniform(kScatterNear * dispersion_radius, kScatterFar * dispersion_radius);
  return at_angle(center, angle, distance);
}

Position ZombieHorde::get_wedge_position(const Position& center, std::size_t index) const {
  const auto [dx, dz] = heading(center);
  const double r = dispersion_radius;
  // The point of the wedge is for a leader listed first. Another zombie at index 0 gets rank 0
  // below and so stands on the centre itself; a leader at a later index takes an ordinary place on
  // an arm.
  if (index == 0 && zombie_index_is_leader(*this, 0)) {
    return Position{center.x + dx * r, center.y, center.z + dz * r};
  }
  // Counts the members behind the first. The size is checked before subtracting because it is
  // unsigned and would wrap round at 0, and the floor of 1 prevents a division by zero.
  const double count = static_cast<double>(std::max<std::size_t>(1, zombies.size() > 0 ? zombies.size() - 1 : 0));
  const double side = index % 2 == 0 ? 1.0 : -1.0;
  // Integer division pairs the members up: indexes 1 and 2 get rank 1, 3 and 4 rank 2, odd ones on
  // one arm and even ones on the other. In a horde of five, count is 4, so the pairs stand at a
  // quarter and a half of the arm length r * kWedgeArmFactor.
  const double rank = static_cast<double>((index + 1) / 2);
  // Rotates the heading by kWedgeAngle, to one side or the other according to the sign of side;
  // the result keeps length 1, so length alone sets the distance from the centre.
  const double side_x = std::cos(kWedgeAngle) * dx - side * std::sin(kWedgeAngle) * dz;
  const double side_z = side * std::sin(kWedgeAngle) * dx + std::cos(kWedgeAngle) * dz;
  const double length = r * kWedgeArmFactor * rank / count;
  return Position{center.x + side_x * length, center.y, center.z + side_z * length};
}

}  // namespace game_server::game_components
