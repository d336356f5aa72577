/*
 * Picks footstep sounds by matching names among the loaded ones, and runs the ambient loop through
 * a handle that activate fills and deactivate stops.
 */
#include "game_client/game_components/entities/interactive/area.hpp"

namespace game_client::game_components::entities::interactive {

Area::Area(double min_x, double max_x, double min_y, double max_y, std::string name, std::string environment_from,
           std::string environment_value, std::string steps, std::optional<std::string> ambient,
           double volume_ambient)
    : tessal::maps::Entity(name),
      min_x(min_x),
      max_x(max_x),
      min_y(min_y),
      max_y(max_y),
      environment_from(std::move(environment_from)),
      environment_value(std::move(environment_value)),
      steps(std::move(steps)),
      ambient(std::move(ambient)),
      volume_ambient(volume_ambient) {
  add_tag("area");
}

// Without an argument the area's own kind is used. With "grass" and no loaded name containing
// "grass_step", it calls itself once with the fallback kind; the check on that kind ends the
// recursion, so the result is empty when concrete has no sounds either.
std::vector<std::string> Area::set_steps(const std::optional<std::string>& ft) const {
  const std::string kind = ft.value_or(steps);
  const std::string pattern = kind + "_step";
  std::vector<std::string> kept;
  for (auto& loaded : sound::get_sound_manager().loaded_sound_names()) {
    if (loaded.find(pattern) != std::string::npos) kept.push_back(std::move(loaded));
  }
  if (kept.empty() && kind != kFallbackFootsteps) return set_steps(std::string(kFallbackFootsteps));
  return kept;
}

void Area::activate(MatchMap*) {
  if (!ambient) return;
  // Replacing the handle stops the loop started before: one loop per area.
  ambient_ = sound::get_sound_manager().play(*ambient, 1.0, std::string("environment"), true);
  // The handle can be null after play, so the volume is set only on a real one.
  if (ambient_) ambient_->set_volume(volume_ambient);
}

void Area::deactivate(MatchMap*) {
  // The handle is kept after stopping; an area that was not activated has none, and nothing
  // happens.
  if (ambient_) ambient_->stop();
}

}  // namespace game_client::game_components::entities::interactive
