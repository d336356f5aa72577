// Revives, character banter and the planar distance helper.
//
// A revive brings back the downed teammate nearest to the reviver. The
// reviver is never its own candidate, and a reviver who is down revives
// nobody: being down is what a revive is for, not a way to rise alone.
#include <cmath>
#include <map>

#include "game_server/game_components/map.hpp"
#include "game_server/game_components/players.hpp"

namespace game_server::game_components {
namespace {

// Who comments on whose kills: the character who killed -> the partner.
const std::map<std::string, std::string>& banter_partners() {
  static const std::map<std::string, std::string> table{
      {"Halvorsen", "Kenji"}, {"Yevgen", "Halvorsen"}, {"Brodie", "Yevgen"}, {"Kenji", "Brodie"}};
  return table;
}

}  // namespace

Player* Map::revive_player(Player& reviver) {
  auto guard = lock();
  if (!reviver.is_alive) return nullptr;
  Player* nearest = nullptr;
  double best = 0.0;
  for (const auto& entity : get_entities_in_range(reviver.position, kReviveReach)) {
    auto* candidate = dynamic_cast<Player*>(entity.get());
    if (!candidate || candidate == &reviver || candidate->is_alive || candidate->is_reviving) continue;
    const double d = calculate_distance(reviver.position, candidate->position);
    if (!nearest || d < best) {
      nearest = candidate;
      best = d;
    }
  }
  if (!nearest) return nullptr;
  nearest->revive(true);
  reviver.revived_others += 1;
  return nearest;
}

ParticipantPtr Map::get_char(const std::string& name) const {
  auto guard = lock();
  for (const auto& p : players)
    if (p->player && p->player->name_ == name) return p;
  return nullptr;
}

void Map::check_interactives(const std::string& action, Player& player) {
  auto guard = lock();
  if (action != "headshot") return;
  const auto partner = banter_partners().find(player.name_);
  if (partner == banter_partners().end()) return;
  const auto channel = get_char(partner->second);
  if (!channel || !channel->player) return;
  if (calculate_distance(player.position, channel->player->position) <= kBanterReach)
    channel->player->dialog_("interactive_headshot");
}

double Map::get_min_distance(double x1, double y1, double x2, double y2) {
  return std::sqrt((x1 - x2) * (x1 - x2) + (y1 - y2) * (y1 - y2));
}

}  // namespace game_server::game_components
