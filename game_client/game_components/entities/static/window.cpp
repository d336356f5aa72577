/*
 * Starts one of five loops at construction and then answers the map: opened() plays the break and
 * publishes the spawn, open() queues finish_repair(), clear() stops the loop.
 */
#include "game_client/game_components/entities/static/window.hpp"

#include <algorithm>

#include "tessal/utils/topics.hpp"

namespace game_client::game_components::entities::static_entities {

Window::Window(tessal::maps::Position position, int health)
    : tessal::maps::Entity("Window", position), health(health) {
  window_file = "window_loop" + std::to_string(world_rng().randint(1, 5));
  looping_sound = sound::get_sound_manager().play3d(window_file, {position.x, position.y, position.z},
                                                    tessal::audio::Play3dOptions{.looping = true},
                                                    std::string("environment"));
  add_tag("window");
  add_tag("spawner");
  add_tag("audio-occluder");
}

void Window::opened() {
  // The map's answer is kept, so a cut that fails is tried again at the next opening.
  if (!acoustic_opened && game_map != nullptr) acoustic_opened = game_map->open_window_acoustic_geometry(*this);
  sound = sound::get_sound_manager().play3d("window_break" + std::to_string(world_rng().randint(1, 5)),
                                            {position.x, position.y, position.z}, {}, std::string("environment"));
  // The topic's "y" is the second ground coordinate, which is z here.
  tessal::utils::publish("zombie_created", tessal::utils::Kwargs{{"x", position.x}, {"y", position.z}});
}

void Window::open(MatchMap& map) {
  // Health is checked when the repair is asked for, so several calls within the second each queue
  // a step.
  if (health == kWindowFullHealth) return;
  // The entry holds a weak reference: a window removed meanwhile is not repaired.
  std::weak_ptr<tessal::maps::Entity> self = weak_from_this();
  map.timers().call_later(kWindowRepairSeconds, [self] {
    if (auto entity = self.lock()) static_cast<Window&>(*entity).finish_repair();
  });
}

// 30 becomes 50, while 50 would become 70 and is held at 60.
void Window::finish_repair() { health = std::min(health + kWindowRepairStep, kWindowFullHealth); }

void Window::clear(MatchMap&) {
  if (looping_sound && looping_sound->is_playing()) looping_sound->stop();
}

}  // namespace game_client::game_components::entities::static_entities
