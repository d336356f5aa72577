/*
 * Connects the zombie AI to the match's own records by downcasting the engine's entities and maps.
 * attach_zombie_ai wraps an agent in an adapter and stores it in the record's ai field;
 * zombie_ai_of unwraps it again. Health lives both in the agent and in the adapter, so the
 * adapter's update passes outside changes in, runs the agent and copies the results out. The
 * functions that query a map or zombie answer a failed cast with null, an empty result or a plain
 * fallback, while attaching throws.
 */
#include "game_server/game_components/zombie_ai_match.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "game_server/game_components/map.hpp"
#include "game_server/game_components/players.hpp"
#include "game_server/game_components/zombie_agent.hpp"
#include "game_server/game_components/zombie_ai.hpp"
#include "game_server/game_components/zombie_horde.hpp"
#include "tessal/maps/entities.hpp"

namespace game_server::game_components {

namespace {

// The match reads a zombie's agent through its ZombieAgent base (state name,
// target, attack flag, cooldown, notices, horde, and the health that the
// record's hurt writes). This adapter owns the ZombieAI and keeps those
// fields in step: the record's health goes in before each tick, the rest
// comes out after it.
class ZombieAIAgent final : public ZombieAgent {
 public:
  ZombieAIAgent(const std::shared_ptr<Zombie>& zombie, std::shared_ptr<ZombieAI> agent)
      : ZombieAgent(zombie), agent_(std::move(agent)) {
    // Fills the base's fields at once, so readers see the agent's values before the first tick and
    // the first update does not take the base's starting health for a hit.
    mirror();
  }

  void update(double dt) override {
    // Copies inward only on a difference. With 100 mirrored, a hurt that writes 70 here reaches
    // the agent; if the agent itself dropped to 80 between ticks, health still equals 100, nothing
    // is pushed, and mirror brings the 80 out. An unconditional copy would undo that damage.
    if (health != mirrored_health_) agent_->health = health;  // a hit by the record's hurt
    agent_->update(dt);
    mirror();
  }

  std::string state_name() const override {
    const std::string text = zombie_state_text(agent_->state);
    const auto dot = text.find('.');
    // Keeps what follows the first dot, so "A.B" gives "B"; text without a dot is returned whole.
    return dot == std::string::npos ? text : text.substr(dot + 1);
  }

  ZombieAI& agent() const { return *agent_; }

 private:
  void mirror() {
    // A bare pointer taken from the agent's handle: it shows the target as of the last mirror and
    // does not own it.
    target = agent_->target.get();
    attack_distance = agent_->attack_distance;
    current_cooldown = agent_->current_cooldown;
    is_attacking = agent_->is_attacking;
    movement_notifications = agent_->movement_notifications;
    health = agent_->health;
    mirrored_health_ = health;
    horde = agent_->horde;
  }

  std::shared_ptr<ZombieAI> agent_;
  // Health as last copied from the agent; a differing health field means someone else wrote it
  // since.
  std::int64_t mirrored_health_ = 0;
};

}  // namespace

tessal::maps::EntityPtr make_zombie_record(const std::string& name, const tessal::maps::Position& position,
                                           std::int64_t health, tessal::maps::Map* match) {
  // Stays empty when match is null or not a match map, since the cast gives null for both.
  std::optional<MapId> id;
  if (auto* m = dynamic_cast<Map*>(match)) id = m->id;
  auto zombie = std::make_shared<Zombie>(
      static_cast<int>(std::clamp<std::int64_t>(health, 0, std::numeric_limits<int>::max())),
      Zombie::kDefaultVel, id, nullptr);
  zombie->name = name;
  zombie->position = position;
  return zombie;
}

ZombieAI* zombie_ai_of(const tessal::maps::Entity& zombie) {
  const auto* record = dynamic_cast<const Zombie*>(&zombie);
  if (record == nullptr || !record->ai) return nullptr;
  return zombie_ai_of(*record->ai);
}

ZombieAI* zombie_ai_of(ZombieAgent& agent) {
  // An agent of another kind fails this cast and yields null, so callers need their own path for
  // it.
  auto* adapter = dynamic_cast<ZombieAIAgent*>(&agent);
  return adapter == nullptr ? nullptr : &adapter->agent();
}

void attach_zombie_ai(const tessal::maps::EntityPtr& zombie, const std::shared_ptr<ZombieAI>& agent) {
  // A null entity ends in the same exception as one of the wrong type. The agent must not be null,
  // because the adapter reads it while being built.
  auto record = std::dynamic_pointer_cast<Zombie>(zombie);
  if (!record) throw std::invalid_argument("create_zombie_ai needs a zombie record");
  record->ai = std::make_shared<ZombieAIAgent>(record, agent);
}

std::vector<tessal::maps::EntityPtr> match_player_entities(tessal::maps::Map& map) {
  std::vector<tessal::maps::EntityPtr> result;
  auto* match = dynamic_cast<Map*>(&map);
  if (match == nullptr) return result;
  result.reserve(match->players.size());
  for (const auto& participant : match->players) {
    if (participant && participant->player) result.push_back(participant->player);
  }
  return result;
}

bool zombie_may_walk_to(tessal::maps::Map& map, const tessal::maps::Position& position) {
  if (auto* match = dynamic_cast<Map*>(&map)) return match->is_valid_player_position(position);
  return map.is_valid_position(position);
}

std::vector<HeardNoise> match_noises(tessal::maps::Map& map) {
  std::vector<HeardNoise> noises;
  auto* match = dynamic_cast<Map*>(&map);
  if (match == nullptr) return noises;
  for (SoundStimulus& stimulus : match->get_sound_stimuli()) {
    // Moving out of the elements leaves them emptied, so the list walked here must belong to this
    // call alone.
    noises.push_back(HeardNoise{stimulus.position, std::move(stimulus.sound_type), stimulus.intensity,
                                std::move(stimulus.source)});
  }
  return noises;
}

void emit_match_noise(tessal::maps::Map& map, const HeardNoise& noise, double duration) {
  if (auto* match = dynamic_cast<Map*>(&map)) {
    match->emit_sound(noise.position, noise.sound_type, noise.intensity, duration, noise.source);
  }
}

std::optional<MapId> zombie_map_id(const tessal::maps::Entity& zombie) {
  if (const auto* record = dynamic_cast<const Zombie*>(&zombie)) return record->map_id;
  return std::nullopt;
}

bool zombie_is_dead(const tessal::maps::Entity& zombie) {
  // The record's own flag: its hurt refuses a zombie that is not alive.
  const auto* living = dynamic_cast<const tessal::maps::LivingEntity*>(&zombie);
  // An entity that is not a living one counts as not dead.
  return living != nullptr && !living->is_alive;
}

void mark_zombie_dead(tessal::maps::Entity& zombie) {
  auto* living = dynamic_cast<tessal::maps::LivingEntity*>(&zombie);
  // The is_alive check makes a second call do nothing, so both damage roads may report the same
  // death.
  if (living != nullptr && living->is_alive) living->die();
}

}  // namespace game_server::game_components
