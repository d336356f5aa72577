// Helpers shared by the chat commands (internal to contents/commands*.cpp).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tessal/maps/types.hpp"
#include "tessal/utils/pycompat.hpp"

namespace game_server {
class Channel;
class Server;
namespace game_components {
class Map;
}
}  // namespace game_server
namespace tessal_core {
class Rng;
}

namespace game_server::contents::commands {

using tessal::utils::Json;

// Web lists show this many names, then "and {0} more": a reply a screen
// reader can get through.
inline constexpr std::size_t kListedNames = 100;

// The command's "values": texts without control characters, else
// std::invalid_argument.
std::vector<std::string> values_of(const Json& data);
std::string join(const std::vector<std::string>& words, std::size_t from = 0);
// `text` with its ASCII letters in lower case (command words and names).
std::string lower(std::string text);

// An "announce" reply (show 0 unless given; a null show leaves the key out),
// split when long.
void reply(Channel& player, const std::string& text, const Json& show = 0);
// T(text) in the player's language.
std::string tr(const Channel& player, const char* text);
// nT(one, many, n) in the player's language, with the count filled in for
// "{0}".
std::string ntr(const Channel& player, const char* one, const char* many, std::uint64_t n);

// The administrator check: true when the issuer is one; otherwise it has
// been told "Sorry, you're not an admin".
bool admin(Channel& player);
// "debug" true in the settings.
bool debug_server();

// A whole number (sign allowed), or std::invalid_argument (also past 64 bits).
std::int64_t whole_number(const std::string& text);

// The names of a web list, plain texts and records' "name" alike, at most
// kListedNames, then "and {0} more" (translated).
std::string names_text(Channel& player, const Json& records);

// ---- The handlers, by group ---------------------------------------------------
// Player commands and language commands.
void cmd_new_game(Channel& player, const Json& data);
void cmd_admins(Channel& player, const Json& data);
void cmd_mute(Channel& player, const Json& data);
void cmd_unmute(Channel& player, const Json& data);
void cmd_uptime(Channel& player, const Json& data);
void cmd_radio(Channel& player, const Json& data);
void cmd_me(Channel& player, const Json& data);
void cmd_help(Channel& player, const Json& data);
void cmd_rules(Channel& player, const Json& data);
void cmd_lang(Channel& player, const Json& data);
void cmd_langs(Channel& player, const Json& data);
void cmd_add_lang(Channel& player, const Json& data);
void cmd_remove_lang(Channel& player, const Json& data);
void cmd_change_lang(Channel& player, const Json& data);
// Moderation.
void cmd_traceback(Channel& player, const Json& data);
void cmd_check_player(Channel& player, const Json& data);
void cmd_search(Channel& player, const Json& data);
void cmd_get_duplicates(Channel& player, const Json& data);
void cmd_get_muted(Channel& player, const Json& data);
void cmd_get_banned(Channel& player, const Json& data);
void cmd_ban(Channel& player, const Json& data);
void cmd_unban(Channel& player, const Json& data);
void cmd_warn(Channel& player, const Json& data);
void cmd_mute_all(Channel& player, const Json& data);
void cmd_unmute_all(Channel& player, const Json& data);
void cmd_global_mute(Channel& player, const Json& data);
void cmd_global_unmute(Channel& player, const Json& data);
void cmd_announce(Channel& player, const Json& data);
// Match and test commands.
void cmd_check_remaining_zombies(Channel& player, const Json& data);
void cmd_zombies_off(Channel& player, const Json& data);
void cmd_zombies_on(Channel& player, const Json& data);
void cmd_weapon(Channel& player, const Json& data);
void cmd_zombie(Channel& player, const Json& data);
void cmd_debug_zombies(Channel& player, const Json& data);
void cmd_perk(Channel& player, const Json& data);
void cmd_life(Channel& player, const Json& data);
void cmd_powerup(Channel& player, const Json& data);
void cmd_secret(Channel& player, const Json& data);
void cmd_points(Channel& player, const Json& data);
void cmd_addmate(Channel& player, const Json& data);
void cmd_mate(Channel& player, const Json& data);
// The companion bot's accuracy from the command's values, and its spawn
// point beside an issuer standing at `issuer` (commands_mate.cpp).
double mate_accuracy(const std::vector<std::string>& values, tessal_core::Rng& rng);
tessal::maps::Position mate_spawn_point(game_components::Map& map, const tessal::maps::Position& issuer,
                                        tessal_core::Rng& rng);

}  // namespace game_server::contents::commands
