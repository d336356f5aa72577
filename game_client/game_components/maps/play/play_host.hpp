// What the match map's play handlers ask of the map that owns them.
//
// The handlers (attacks, zombie and box events, death, rounds, interaction,
// chat, perks, the debug menu) are written against this interface, not
// against one map class: the game map forwards each call to its own registry,
// session, focus and scene switch; the tests give a small recording map.
//
// Threads: every call is made on the main thread, except post(), which any
// thread may call to hand work to the main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "game_client/game_components/entities/interactive/match_map.hpp"
#include "game_client/game_components/entities/players.hpp"
#include "game_client/sound.hpp"
#include "tessal/core/game.hpp"
#include "tessal/maps/base.hpp"

namespace game_client::game_components::entities::interactive {
class MysteryBox;
}

namespace game_client::game_components::maps::play {

using tessal::utils::Json;

class PlayHost {
 public:
  virtual ~PlayHost() = default;

  // ---- Registry and world ----
  // The map's entity registry (tags, order of registration).
  virtual tessal::maps::Map& registry() = 0;
  // The map in its world-object role: timers, actions to the server, areas, lock.
  virtual entities::MatchMap& match() = 0;
  // The local player, or null before the server created it.
  virtual std::shared_ptr<entities::Player> player() = 0;
  virtual sound::GameSoundManager& sounds() = 0;
  // The map's mystery box, or null.
  virtual entities::interactive::MysteryBox* box() = 0;
  // Removes a registered entity; nothing when it is not registered.
  virtual void despawn(tessal::maps::Entity& entity) = 0;
  // Registers a pick-up: tagged "interactable" and "pickup".
  virtual void add_object(const tessal::maps::EntityPtr& entity) = 0;
  // The local ammunition snapshot (magazine, reserve, reload) of a message.
  virtual void weapon_state(const Json& data) = 0;

  // ---- Session and scene ----
  virtual bool is_offline() const = 0;
  virtual void disconnect() = 0;
  // Publishes the scene switch ("change-game-object").
  virtual void switch_scene(const std::string& name) = 0;
  // The map's teardown: silences and empties it (its timers stay).
  virtual void clear() = 0;
  virtual void unstick_keys() = 0;
  virtual void rumble(double low_frequency, double high_frequency, double duration) = 0;
  // Stores a sound group's volume in the settings held in memory.
  virtual void store_volume(const std::string& group, double volume) = 0;
  // The muted players' names (settings in memory; never written to the file here).
  virtual std::vector<std::string> muted_users() = 0;
  virtual void set_muted_users(const std::vector<std::string>& names) = 0;

  // ---- Focus ----
  // The widget that gets the map's events from the next frame; replaces the previous one.
  virtual void set_focus(std::shared_ptr<tessal::core::GameObject> widget) = 0;
  // Drops the focused widget, releases held keys and sets the escape time to now.
  virtual void clear_menu() = 0;
  // Wall-clock seconds of the last menu opened by key or closed; 0 = never.
  virtual double escape_time() const = 0;
  virtual void set_escape_time(double seconds) = 0;

  // ---- Threads ----
  // Runs `task` on the main thread at its next drain (any thread may call it).
  virtual void post(std::function<void()> task) = 0;
};

}  // namespace game_client::game_components::maps::play
