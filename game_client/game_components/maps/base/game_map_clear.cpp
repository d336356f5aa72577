// Teardown of a map that is being left (exit, lost connection, ban, game
// over): it releases the audio map, lets the objects silence themselves,
// stops the map's own loops, despawns every entity, quiets the areas and
// empties the engine map's geometry. It unwires nothing and cancels no timer:
// the scene switch and the map's destruction do that.
#include "game_client/game_components/entities/interactive/area.hpp"
#include "game_client/game_components/entities/interactive/roles.hpp"
#include "game_client/game_components/maps/base/game_map.hpp"

namespace game_client::game_components::maps {

void GameMap::clear() {
  deactivate_audio_map();
  for (const char* tag : {"interactable", "static", "door"}) {
    const auto list = get_entities_by_tag(tag);
    for (const auto& entity : *list) {
      if (auto* clearable = dynamic_cast<entities::interactive::Clearable*>(entity.get())) clearable->clear(*this);
    }
  }
  if (ambient) ambient->stop();
  if (music) music->stop();
  const tessal::maps::EntityList everything = entities();
  for (const auto& entity : everything) despawn_entity(*entity);
  for (const auto& area : client_areas_) area->deactivate(this);
  for (auto* handle : {&firesale_sound, &instakill_sound, &doublepoints_sound}) {
    if (*handle && (*handle)->is_playing()) (*handle)->stop();
  }
  if (revive_sound) revive_sound->stop();
  Map2D::clear();
}

}  // namespace game_client::game_components::maps
