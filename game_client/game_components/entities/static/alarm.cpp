/*
 * Plays the alarm's loop from update(), which paces the restarts by wall time and leaves the
 * newest channel in `handle` for stop().
 */
#include "game_client/game_components/entities/static/alarm.hpp"

namespace game_client::game_components::entities::static_entities {

Alarm::Alarm(tessal::maps::Position position) : tessal::maps::Entity("Alarm", position) { add_tag("alarm"); }

void Alarm::play_sound() {
  handle = sound::get_sound_manager().play3d(sound, {position.x, position.y, position.z},
                                             tessal::audio::Play3dOptions{.looping = true},
                                             std::string("environment"));
}

void Alarm::update() {
  if (!on) return;
  const double now = world_clock().wall();
  // Zero lets the first update while on start at once; later starts need more than 45 seconds.
  if (time_ == 0.0 || now - time_ > kAlarmRestartSeconds) {
    time_ = now;
    play_sound();
  }
}

void Alarm::stop() {
  if (handle) handle->stop();
}

}  // namespace game_client::game_components::entities::static_entities
