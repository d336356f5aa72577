/*
 * Turns the `on` flag into sound: update() compares it with `lit_` and acts only when they differ.
 */
#include "game_client/game_components/entities/static/light.hpp"

namespace game_client::game_components::entities::static_entities {

Light::Light(tessal::maps::Position position) : tessal::maps::Entity("Light", position) { add_tag("light"); }

void Light::update() {
  // `lit_` decides, not the handle, so a loop silenced by stop() is not restarted on the next
  // update.
  if (on && !lit_) {
    handle = sound::get_sound_manager().play3d(sound, {position.x, position.y, position.z},
                                               tessal::audio::Play3dOptions{.looping = true},
                                               std::string("environment"));
    lit_ = true;
  } else if (!on && lit_) {
    stop();
    lit_ = false;  // switched on again, it starts a fresh loop
  }
}

void Light::stop() {
  if (handle && handle->is_playing()) handle->stop();
}

}  // namespace game_client::game_components::entities::static_entities
