// What the zombie agent reads of the match it plays in.
//
// The agent works on the engine's entities and 2D map; the match's own
// records (the participants' player entities, the noises players made, the
// match id a zombie belongs to, whether a zombie record is dead) are read
// through these few functions, so the agent has one narrow seam to the match
// map core and its zombie and player records.
//
// Every function runs under the match's mutex, like the agent itself.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game_server/map_id.hpp"
#include "tessal/maps/base.hpp"

namespace game_server::game_components {

class ZombieAI;
class ZombieAgent;

// The agent attached to the zombie record, or null.
ZombieAI* zombie_ai_of(const tessal::maps::Entity& zombie);
// The agent behind the match's view of a zombie's agent, or null.
ZombieAI* zombie_ai_of(ZombieAgent& agent);

// Attaches the agent to the zombie record, replacing any agent it had.
// Throws std::invalid_argument for an entity that cannot carry one.
void attach_zombie_ai(const tessal::maps::EntityPtr& zombie, const std::shared_ptr<ZombieAI>& agent);

// A zombie record named `name` at `position` with `health`, belonging to
// `match` (its map id), not yet on the map and without an agent. Tools and
// tests make zombies through this so that they are the server's records.
tessal::maps::EntityPtr make_zombie_record(const std::string& name, const tessal::maps::Position& position,
                                           std::int64_t health, tessal::maps::Map* match);

// A noise as the agent's hearing weighs it.
struct HeardNoise {
  tessal::maps::Position position;
  std::string sound_type;
  double intensity = 1.0;
  tessal::maps::EntityPtr source;  // null: no known source
};

// The player entities of the match's participants, in participant order;
// participants without a player entity are skipped. Empty for a map that is
// not a match map.
std::vector<tessal::maps::EntityPtr> match_player_entities(tessal::maps::Map& map);

// The match's current noises, oldest first (the match drops expired ones).
// Empty for a map that is not a match map.
std::vector<HeardNoise> match_noises(tessal::maps::Map& map);

// Leaves a noise in the match for `duration` seconds, as a player's action
// does (tools and tests).
void emit_match_noise(tessal::maps::Map& map, const HeardNoise& noise, double duration);

// Whether a zombie can walk to `position`: on the map and, on a match map
// with a walkable footprint, inside an area whose doors are open (a player's
// rule: round by round the zombies come in only where the players may go, and
// a place behind a closed door has no route). Other maps: the map's own test.
bool zombie_may_walk_to(tessal::maps::Map& map, const tessal::maps::Position& position);

// The id of the match the zombie belongs to, when it has one.
std::optional<MapId> zombie_map_id(const tessal::maps::Entity& zombie);

// The one "is dead" test of a zombie, shared by both damage roads: the
// agent's own take_damage and the zombie record's hurt.
bool zombie_is_dead(const tessal::maps::Entity& zombie);

// Marks the zombie record dead (the record's own death: not alive, tagged
// "dead"), so that the other damage road sees it dead.
void mark_zombie_dead(tessal::maps::Entity& zombie);

}  // namespace game_server::game_components
