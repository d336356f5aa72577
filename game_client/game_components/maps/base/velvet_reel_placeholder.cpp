#include "game_client/game_components/maps/base/velvet_reel_placeholder.hpp"

namespace game_client::game_components::maps {

void VelvetReel::setup_scene() {
  name = "Velvet Reel";
  path_name_ = "vrl";
  apply_cached_map_manifest();
  // Plain 2D loops for the whole match, stopped by clear().
  tessal::audio::PlayOptions loop;
  loop.looping = true;
  loop.channel_group = "environment";
  ambient = sound_manager->play("zombie_teather", loop, std::string("music"));
  music = sound_manager->play("zombie_music", loop, std::string("music"));
}

}  // namespace game_client::game_components::maps
