// The game's vocabulary of semantic input: the 41 things a player can ask for
// in a match (Action) and the immutable per-frame record of them
// (PlayerInput).
//
// This is the boundary between the engine and the game: the engine delivers
// keys, buttons and axes; the input manager turns them into one PlayerInput
// per frame through the player's bindings; gameplay reads only PlayerInput.
// The declaration order of Action is the order the binding editor lists them
// in; the integer values are never stored, sent or spoken (the settings file
// keeps the lower-cased name).
#pragma once

#include <bitset>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace game_client::input {

enum class Action {
  ATTACK = 1,
  RELOAD,
  INTERACT,
  REVIVE,
  AUTO_AIM,
  FACE_NORTH,
  SPRINT,
  OPEN_EXIT_MENU,
  WEAPON_1,
  WEAPON_2,
  WEAPON_3,
  CYCLE_WEAPON,
  ANNOUNCE_LOCATION,
  ANNOUNCE_HEALTH,
  ANNOUNCE_AMMO,
  ANNOUNCE_BOX_LOCATION,
  ANNOUNCE_POINTS,
  ANNOUNCE_KILLS,
  ANNOUNCE_DIRECTION,
  OPEN_LOCATIONS_MENU,
  OPEN_CHAT,
  OPEN_PRIVATE_CHAT,
  REPLY_TO_MESSAGE,
  COPY_MESSAGE,
  PREVIOUS_SOUND_CATEGORY,
  NEXT_SOUND_CATEGORY,
  DECREASE_SOUND_VOLUME,
  INCREASE_SOUND_VOLUME,
  READ_PREVIOUS_MESSAGE,
  READ_NEXT_MESSAGE,
  READ_FIRST_MESSAGE,
  READ_LAST_MESSAGE,
  PREVIOUS_MESSAGE_CATEGORY,
  NEXT_MESSAGE_CATEGORY,
  REQUEST_PLAYER_LIST,
  ASK_PLAYER_LIST,
  PLAYER_1_INFO,
  PLAYER_2_INFO,
  PLAYER_3_INFO,
  PLAYER_4_INFO,
  OPEN_DEBUG_MENU,
};

inline constexpr std::size_t kActionCount = 41;

// Every member in declaration order.
std::span<const Action> all_actions();
// The member's name in upper case ("OPEN_EXIT_MENU").
std::string_view action_name(Action action);
// The member with exactly this name; nothing for any other text.
std::optional<Action> find_action(std::string_view name);

// An immutable set of actions (a value: copying it copies the set).
class ActionSet {
 public:
  ActionSet() = default;
  ActionSet(std::initializer_list<Action> actions) {
    for (Action a : actions) insert(a);
  }
  bool contains(Action a) const { return bits_.test(index(a)); }
  bool empty() const { return bits_.none(); }
  std::size_t size() const { return bits_.count(); }
  void insert(Action a) { bits_.set(index(a)); }
  ActionSet operator|(const ActionSet& o) const { return ActionSet(bits_ | o.bits_); }
  ActionSet operator&(const ActionSet& o) const { return ActionSet(bits_ & o.bits_); }
  // The members of this set that are not in `o`.
  ActionSet minus(const ActionSet& o) const { return ActionSet(bits_ & ~o.bits_); }
  bool operator==(const ActionSet&) const = default;

 private:
  explicit ActionSet(std::bitset<kActionCount> bits) : bits_(bits) {}
  static std::size_t index(Action a) { return static_cast<std::size_t>(a) - 1; }
  std::bitset<kActionCount> bits_;
};

// One frame's gameplay input. Every field is fixed at construction: a new
// frame gets a new record, and a reader that keeps one keeps exactly what was
// true in its frame.
class PlayerInput {
 public:
  PlayerInput() = default;
  PlayerInput(ActionSet held, ActionSet pressed, ActionSet released, double strafe, double forward, double turn)
      : held_(held), pressed_(pressed), released_(released), strafe_(strafe), forward_(forward), turn_(turn) {}

  bool is_down(Action a) const { return held_.contains(a); }
  bool was_pressed(Action a) const { return pressed_.contains(a); }
  bool was_released(Action a) const { return released_.contains(a); }

  const ActionSet& held() const { return held_; }
  const ActionSet& pressed() const { return pressed_; }
  const ActionSet& released() const { return released_; }
  // Right positive.
  double strafe() const { return strafe_; }
  // Forward positive.
  double forward() const { return forward_; }
  // Turning right positive.
  double turn() const { return turn_; }

 private:
  ActionSet held_{};
  ActionSet pressed_{};
  ActionSet released_{};
  double strafe_ = 0.0;
  double forward_ = 0.0;
  double turn_ = 0.0;
};

}  // namespace game_client::input
