// A scene that is registered under its name but not built yet (menus,
// dialogs and maps of later work): it plays and says nothing, so the start-up
// chain and scene switches can be exercised end to end before they land.
#pragma once

#include <string>

#include "tessal/core/game.hpp"

namespace game_client::game_components {

class PlaceholderScene : public tessal::core::GameObject {
 public:
  explicit PlaceholderScene(std::string name) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

}  // namespace game_client::game_components
