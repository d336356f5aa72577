/*
 * Ends the scene on its first update and publishes the next screen's name, without checking
 * anything.
 */
#include "game_client/update/startup_update.hpp"

#include "tessal/utils/topics.hpp"

namespace game_client::update {

void StartupUpdate::update() {
  running = false;
  tessal::utils::Kwargs kwargs;
  kwargs.set("game_object_name", tessal::utils::Json(next_screen_));
  tessal::utils::publish("change-game-object", kwargs);
}

}  // namespace game_client::update
