#include "game_server/game_components/zombie_ai_match.hpp"

#include <stdexcept>

#include "game_server/game_components/map.hpp"
#include "game_server/game_components/player.hpp"
#include "game_server/game_components/zombie_ai.hpp"
#include "tessal/ai/world.hpp"
#include "tessal/maps/entities.hpp"

namespace game_server::game_components {

namespace {

// Until the match's own zombie record carries the agent, a zombie is a
// living entity that can hold an agent, tagged as the server tags zombies.
class AgentZombie final : public tessal::maps::LivingEntity, public tessal::ai::AIHost {
 public:
  AgentZombie(std::string name, tessal::maps::Position position, int health)
      : tessal::maps::LivingEntity(std::move(name), position, {"enemy", "zombie", "damageable"}, true, nullptr,
                                   health) {}
};

}  // namespace

tessal::maps::EntityPtr make_zombie_record(const std::string& name, const tessal::maps::Position& position,
                                           std::int64_t health, tessal::maps::Map* match) {
  (void)match;
  return std::make_shared<AgentZombie>(name, position, static_cast<int>(health));
}

ZombieAI* zombie_ai_of(const tessal::maps::Entity& zombie) {
  return dynamic_cast<ZombieAI*>(tessal::ai::ai_of(zombie));
}

void attach_zombie_ai(const tessal::maps::EntityPtr& zombie, const std::shared_ptr<ZombieAI>& agent) {
  auto* host = dynamic_cast<tessal::ai::AIHost*>(zombie.get());
  if (host == nullptr) throw std::invalid_argument("create_zombie_ai needs an entity that can carry an agent");
  host->set_ai(agent);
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

std::vector<HeardNoise> match_noises(tessal::maps::Map& map) {
  (void)map;
  // The match's noise queue arrives with the match map core; until then a
  // match is silent to its zombies.
  return {};
}

void emit_match_noise(tessal::maps::Map& map, const HeardNoise& noise, double duration) {
  (void)map;
  (void)noise;
  (void)duration;
}

std::optional<MapId> zombie_map_id(const tessal::maps::Entity& zombie) {
  if (const auto* match = dynamic_cast<const Map*>(zombie.map)) return match->id;
  return std::nullopt;
}

bool zombie_is_dead(const tessal::maps::Entity& zombie) {
  const auto* living = dynamic_cast<const tessal::maps::LivingEntity*>(&zombie);
  return living != nullptr && !living->is_alive;
}

void mark_zombie_dead(tessal::maps::Entity& zombie) {
  auto* living = dynamic_cast<tessal::maps::LivingEntity*>(&zombie);
  if (living != nullptr && living->is_alive) living->die();
}

}  // namespace game_server::game_components
