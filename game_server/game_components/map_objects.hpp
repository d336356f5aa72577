// The match map's buyable doors and windows, as entities.
//
// A buyable door is an engine 2D door that also knows the area opening it
// unlocks; the 2D map records its span like any door's. A window is where
// zombies climb in: a plain entity with its health and the area it belongs
// to, standing on a whole cell of a wall line.
#pragma once

#include <cstdint>
#include <string>

#include "tessal/maps/entities.hpp"

namespace game_server::game_components {

class GameDoor : public tessal::maps::Door2D {
 public:
  GameDoor(tessal::maps::Position position, double width, double rotation, std::string area)
      : tessal::maps::Door2D("Door", position, {}, true, nullptr, width), area(std::move(area)) {
    this->rotation = rotation;
  }
  std::string area;  // the area that opening the door unlocks
};

class Window : public tessal::maps::Entity {
 public:
  Window(std::string name, tessal::maps::Position position, std::int64_t health, std::string area)
      : tessal::maps::Entity(std::move(name), position, {"window"}), health(health), area(std::move(area)) {}
  std::int64_t health;
  std::string area;  // the area the window belongs to
};

}  // namespace game_server::game_components
