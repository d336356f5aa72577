#include "game_client/input/actions.hpp"

#include <array>

namespace game_client::input {

namespace {

struct Named {
  Action action;
  std::string_view name;
};

constexpr std::array<Named, kActionCount> kActions{{
    {Action::ATTACK, "ATTACK"},
    {Action::RELOAD, "RELOAD"},
    {Action::INTERACT, "INTERACT"},
    {Action::REVIVE, "REVIVE"},
    {Action::AUTO_AIM, "AUTO_AIM"},
    {Action::FACE_NORTH, "FACE_NORTH"},
    {Action::SPRINT, "SPRINT"},
    {Action::OPEN_EXIT_MENU, "OPEN_EXIT_MENU"},
    {Action::WEAPON_1, "WEAPON_1"},
    {Action::WEAPON_2, "WEAPON_2"},
    {Action::WEAPON_3, "WEAPON_3"},
    {Action::CYCLE_WEAPON, "CYCLE_WEAPON"},
    {Action::ANNOUNCE_LOCATION, "ANNOUNCE_LOCATION"},
    {Action::ANNOUNCE_HEALTH, "ANNOUNCE_HEALTH"},
    {Action::ANNOUNCE_AMMO, "ANNOUNCE_AMMO"},
    {Action::ANNOUNCE_BOX_LOCATION, "ANNOUNCE_BOX_LOCATION"},
    {Action::ANNOUNCE_POINTS, "ANNOUNCE_POINTS"},
    {Action::ANNOUNCE_KILLS, "ANNOUNCE_KILLS"},
    {Action::ANNOUNCE_DIRECTION, "ANNOUNCE_DIRECTION"},
    {Action::OPEN_LOCATIONS_MENU, "OPEN_LOCATIONS_MENU"},
    {Action::OPEN_CHAT, "OPEN_CHAT"},
    {Action::OPEN_PRIVATE_CHAT, "OPEN_PRIVATE_CHAT"},
    {Action::REPLY_TO_MESSAGE, "REPLY_TO_MESSAGE"},
    {Action::COPY_MESSAGE, "COPY_MESSAGE"},
    {Action::PREVIOUS_SOUND_CATEGORY, "PREVIOUS_SOUND_CATEGORY"},
    {Action::NEXT_SOUND_CATEGORY, "NEXT_SOUND_CATEGORY"},
    {Action::DECREASE_SOUND_VOLUME, "DECREASE_SOUND_VOLUME"},
    {Action::INCREASE_SOUND_VOLUME, "INCREASE_SOUND_VOLUME"},
    {Action::READ_PREVIOUS_MESSAGE, "READ_PREVIOUS_MESSAGE"},
    {Action::READ_NEXT_MESSAGE, "READ_NEXT_MESSAGE"},
    {Action::READ_FIRST_MESSAGE, "READ_FIRST_MESSAGE"},
    {Action::READ_LAST_MESSAGE, "READ_LAST_MESSAGE"},
    {Action::PREVIOUS_MESSAGE_CATEGORY, "PREVIOUS_MESSAGE_CATEGORY"},
    {Action::NEXT_MESSAGE_CATEGORY, "NEXT_MESSAGE_CATEGORY"},
    {Action::REQUEST_PLAYER_LIST, "REQUEST_PLAYER_LIST"},
    {Action::ASK_PLAYER_LIST, "ASK_PLAYER_LIST"},
    {Action::PLAYER_1_INFO, "PLAYER_1_INFO"},
    {Action::PLAYER_2_INFO, "PLAYER_2_INFO"},
    {Action::PLAYER_3_INFO, "PLAYER_3_INFO"},
    {Action::PLAYER_4_INFO, "PLAYER_4_INFO"},
    {Action::OPEN_DEBUG_MENU, "OPEN_DEBUG_MENU"},
}};

constexpr std::array<Action, kActionCount> members() {
  std::array<Action, kActionCount> out{};
  for (std::size_t i = 0; i < kActionCount; ++i) out[i] = kActions[i].action;
  return out;
}

constexpr std::array<Action, kActionCount> kMembers = members();

}  // namespace

std::span<const Action> all_actions() { return kMembers; }

std::string_view action_name(Action action) { return kActions[static_cast<std::size_t>(action) - 1].name; }

std::optional<Action> find_action(std::string_view name) {
  for (const Named& n : kActions) {
    if (n.name == name) return n.action;
  }
  return std::nullopt;
}

}  // namespace game_client::input
