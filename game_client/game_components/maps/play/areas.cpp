// Area entry: which area each player stands in, its footsteps, and for the
// local player the ambience of the area left and of the area entered.
//
// Where areas overlap, the player enters only the last of the list that holds
// the point (the one the whole walk would end in): entering every match in
// turn would stop and restart both ambiences on every frame.
#include "game_client/game_components/entities/interactive/area.hpp"
#include "game_client/game_components/maps/play/match_play.hpp"
#include "game_client/game_components/maps/play/play_support.hpp"

namespace game_client::game_components::maps::play {

using namespace support;
using entities::interactive::Area;

void MatchPlay::check_areas(entities::Player& player, const std::vector<Area*>& areas) {
  const int x = trunc_int(player.position.x);
  const int y = trunc_int(player.position.z);
  Area* entered = nullptr;
  for (Area* area : areas) {
    if (area == nullptr) continue;
    if (area->min_x <= x && x <= area->max_x && area->min_y <= y && y <= area->max_y) entered = area;
  }
  if (entered == nullptr || entered->name == player.current_area) return;
  const bool local = host_.player().get() == &player;
  if (local) {
    for (Area* area : areas) {
      if (area != nullptr && area->name == player.current_area) {
        area->deactivate(&host_.match());
        break;
      }
    }
  }
  player.current_area = entered->name;
  const std::optional<std::string> material =
      player.perk_ironbrew ? std::optional<std::string>("ironbrew") : std::nullopt;
  player.steps = entered->set_steps(material);
  player.sprint_steps = entered->set_steps(material);
  if (local) entered->activate(&host_.match());
}

}  // namespace game_client::game_components::maps::play
