/*
 * Keeps two tables of client action names and answers lookups on them: a list in catalogue order,
 * and an array sorted by name that pairs a name with its handler. A request's name goes to
 * find_action, which searches the sorted array and gives back a function pointer for the caller to
 * run with the channel and the message. The two tables are filled separately, so a new handled
 * action needs a row in both; nothing here compares them. Both are built during static
 * initialisation and only read afterwards, so lookups take no lock.
 */
#include "game_server/contents/catalogue.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "game_server/contents/account.hpp"
#include "game_server/contents/com.hpp"
#include "game_server/contents/maps.hpp"
#include "game_server/contents/safezone.hpp"

namespace game_server::contents {
namespace {

// Every client action, in catalogue order: the session names, the account,
// lobby and match actions, then chat, commands and announcements.
const std::vector<std::string_view> kClientActions{
    "__tessal_heartbeat__",
    "disconnect",
    "account.login",
    "account.choose_profile_name",
    "account.request_profile_name_change",
    "account.create_account",
    "safezone.join_safe_zone",
    "safezone.get_games",
    "safezone.connect_to_map",
    "safezone.connect_to_private_map",
    "safezone.start_game",
    "safezone.leave_game",
    "safezone.get_ranking",
    "maps.create_map",
    "maps.move_object",
    "maps.set_facing",
    "maps.fire_weapon",
    "maps.shoot",
    "maps.attack_zombie",
    "maps.reload_weapon",
    "maps.take_object",
    "maps.use_box",
    "maps.activate",
    "maps.perk",
    "maps.weapon_from_wall",
    "maps.revive",
    "maps.die",
    "maps.ammo_low",
    "maps.ammo_out",
    "maps.is_surrounded",
    "maps.ask_for_zombie",
    "maps.ask_health",
    "maps.players",
    "maps.ask_player_list",
    "maps.get_player_status",
    "maps.get_points",
    "maps.get_killed_zombies",
    "maps.zombie_attack",
    "maps.zombie_sprint",
    "maps.dialog",
    "open_door",
    "com.message",
    "com.private_message",
    "command",
    "announce",
    "change_announce",
    "restart",
};

// The handlers of the "module.function" actions, sorted by name.
const auto kHandlers = [] {
  // The size is spelled out and must follow the rows: one row too many does not compile, while too
  // large a size leaves rows with an empty name and a null handler. The 47 listed names less the
  // seven without a dot, such as "command" and "open_door", give these 40.
  std::array<std::pair<std::string_view, Handler>, 40> table{{
      {"account.login", &account::login},
      {"account.choose_profile_name", &account::choose_profile_name},
      {"account.request_profile_name_change", &account::request_profile_name_change},
      {"account.create_account", &account::create_account},
      {"safezone.join_safe_zone", &safezone::join_safe_zone},
      {"safezone.get_games", &safezone::get_games},
      {"safezone.connect_to_map", &safezone::connect_to_map},
      {"safezone.connect_to_private_map", &safezone::connect_to_private_map},
      {"safezone.start_game", &safezone::start_game},
      {"safezone.leave_game", &safezone::leave_game},
      {"safezone.get_ranking", &safezone::get_ranking},
      {"maps.create_map", &maps::create_map},
      {"maps.move_object", &maps::move_object},
      {"maps.set_facing", &maps::set_facing},
      {"maps.fire_weapon", &maps::fire_weapon},
      {"maps.shoot", &maps::shoot},
      {"maps.attack_zombie", &maps::attack_zombie},
      {"maps.reload_weapon", &maps::reload_weapon},
      {"maps.take_object", &maps::take_object},
      {"maps.use_box", &maps::use_box},
      {"maps.activate", &maps::activate},
      {"maps.perk", &maps::perk},
      {"maps.weapon_from_wall", &maps::weapon_from_wall},
      {"maps.revive", &maps::revive},
      {"maps.die", &maps::die},
      {"maps.ammo_low", &maps::ammo_low},
      {"maps.ammo_out", &maps::ammo_out},
      {"maps.is_surrounded", &maps::is_surrounded},
      {"maps.ask_for_zombie", &maps::ask_for_zombie},
      {"maps.ask_health", &maps::ask_health},
      {"maps.players", &maps::players},
      {"maps.ask_player_list", &maps::ask_player_list},
      {"maps.get_player_status", &maps::get_player_status},
      {"maps.get_points", &maps::get_points},
      {"maps.get_killed_zombies", &maps::get_killed_zombies},
      {"maps.zombie_attack", &maps::zombie_attack},
      {"maps.zombie_sprint", &maps::zombie_sprint},
      {"maps.dialog", &maps::dialog},
      {"com.message", &com::message},
      {"com.private_message", &com::private_message},
  }};
  // The binary search in find_action needs this order. Sorting here lets the rows above stay in
  // catalogue order, and a new row can go anywhere among them.
  std::sort(table.begin(), table.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return table;
}();

}  // namespace

// Matches the whole name, case included. Null does not mean that the name is unknown: "restart" is
// in client_actions but has no handler here.
Handler find_action(std::string_view action) {
  const auto it =
      std::lower_bound(kHandlers.begin(), kHandlers.end(), action,
                       [](const auto& entry, std::string_view name) { return entry.first < name; });
  // lower_bound gives the first name not less than the one asked for, so equality still has to be
  // checked. For "command" it stops at "maps.activate", as '.' sorts before 'm' and puts both
  // "com." names earlier; the names differ and the answer is null.
  return it != kHandlers.end() && it->first == action ? it->second : nullptr;
}

// The list and the literals its views point to last for the whole run, so a caller may keep the
// reference.
const std::vector<std::string_view>& client_actions() { return kClientActions; }

}  // namespace game_server::contents
