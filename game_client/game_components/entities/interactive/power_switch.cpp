/*
 * Splits the switch into a request that changes nothing locally and an effect that does, both
 * ignored once in_use is set.
 */
#include "game_client/game_components/entities/interactive/power_switch.hpp"

#include "game_client/game_components/spatial.hpp"

namespace game_client::game_components::entities::interactive {

PowerSwitch::PowerSwitch(tessal::maps::Position position, std::string name) : tessal::maps::Entity(std::move(name)) {
  set_position(position);
  add_tag("switch");
  add_tag("power");
}

void PowerSwitch::activate(MatchMap& map) {
  if (in_use) return;
  map.send_action(tessal::utils::Json{{"action", "maps.activate"},
                                      {"position", spatial::serialize_network_position(position)}});
}

void PowerSwitch::activate_(MatchMap& map) {
  if (in_use) return;
  // The sound layer's error (not set up) leaves everything as it was.
  auto& manager = sound::get_sound_manager();
  use_sound = manager.play("turn_on", 1.0, std::string("environment"));
  map.set_power_status(true);
  map.enable_perks();
  // Set last, so an exception from the steps above leaves the switch usable for another answer.
  in_use = true;
}

// Changes only the map's power state; in_use keeps its value.
void PowerSwitch::disable_(MatchMap& map) { map.set_power_status(false); }

}  // namespace game_client::game_components::entities::interactive
