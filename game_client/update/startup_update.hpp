// The start-up update check, as far as the shell's chain needs it: it moves
// on to its next screen ("FirstStartHandler") on its first frame.
//
// Stand-in for the self-update work's StartupUpdate (same name and
// constructor); the real check (speaking "Checking for updates...", a worker
// named "update-check", offering an update) replaces it.
#pragma once

#include <string>

#include "tessal/core/game.hpp"

namespace game_client::update {

class StartupUpdate : public tessal::core::GameObject {
 public:
  explicit StartupUpdate(std::string next_screen = "FirstStartHandler") : next_screen_(std::move(next_screen)) {}
  void update() override;
  const std::string& next_screen() const { return next_screen_; }

 private:
  std::string next_screen_;
};

}  // namespace game_client::update
