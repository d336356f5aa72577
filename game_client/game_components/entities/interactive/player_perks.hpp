// The client Player in the perk role the perk machine writes: the match map
// hands one of these (over its local player) to the world objects.
#pragma once

#include <string>
#include <vector>

#include "game_client/game_components/entities/interactive/match_map.hpp"
#include "game_client/game_components/entities/players.hpp"

namespace game_client::game_components::entities::interactive {

class PlayerPerks final : public PerkRecipient {
 public:
  // `player` must outlive this view (the map owns both).
  explicit PlayerPerks(Player& player) : player_(player) {}

  std::string current_area() const override { return player_.current_area; }
  void set_perk_ironbrew(bool value) override { player_.perk_ironbrew = value; }
  void set_perk_revive(bool value) override { player_.perk_revive = value; }
  void set_step_sounds(std::vector<std::string> steps, std::vector<std::string> sprint_steps) override {
    player_.steps = std::move(steps);
    player_.sprint_steps = std::move(sprint_steps);
  }
  void set_running_energy(int value) override { player_.running_energy = value; }
  void play_character_sound(const std::string& key) override { player_.play_character_sound(key); }

 private:
  Player& player_;
};

}  // namespace game_client::game_components::entities::interactive
