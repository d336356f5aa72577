// STAND-INS for the match side, used by the account and command handlers
// until the match map, lifecycle and player-record code lands. Each entry
// has the name and shape the real code is expected to offer; the lead swaps
// this file for the real calls at merge (see the accounts issue's notes).
// Nothing else in the tree may grow a dependency on this file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tessal/utils/pycompat.hpp"

namespace tessal::maps {
class Entity;
}

namespace game_server {
class Server;
class Channel;
namespace game_components {
class Map;
class Player;
}  // namespace game_components
}  // namespace game_server

namespace game_server::contents::match_standins {

using tessal::utils::Json;

// The points of every new player record.
inline constexpr std::int64_t kStartingPoints = 500;

// The match's zombie mode ("easy", "normal", "hard"); stand-in: the server
// setting "zombie_mode" that new matches are created with.
std::optional<std::string> game_mode(const game_components::Map& map);

// A copy of the record's weapon states; stand-in: the starting pistol.
Json weapon_states(const game_components::Player& record);

// Creates the issuer's private match protected by `password`, makes the
// issuer its host and only player (leaving the lobby) and sends it
// "player_connected". Stand-in for the match lifecycle's private creation.
std::shared_ptr<game_components::Map> create_private_match(Server& server, Channel& issuer,
                                                           const std::string& password);
// The private match of `nickname` whose password is `password`, or null.
std::shared_ptr<game_components::Map> find_private_match(Server& server, const std::string& nickname,
                                                         const std::string& password);

// Adds one zombie to the match (the match's own spawn rules). Stand-in: the
// plain map has no zombie records yet, so nothing is added.
void add_zombie(game_components::Map& map);

// The record's weapons; stand-in: a side table starting at knife and m1911.
std::vector<std::string> weapons(const std::shared_ptr<game_components::Player>& record);
// Adds the weapon unless held; true when added.
bool give_weapon(const std::shared_ptr<game_components::Player>& record, const std::string& weapon);
// Sets the perk flag of type "j" (Ironbrew) or "q" (Second Wind).
void set_perk(const std::shared_ptr<game_components::Player>& record, const std::string& type);
bool has_perk(const std::shared_ptr<game_components::Player>& record, const std::string& type);
// A mandatory revival: up at once, health back to the maximum, perks and
// weapons reset.
void revive(const std::shared_ptr<game_components::Player>& record);
// The text form of a zombie's AI state; stand-in: "NoAI" (no agent yet).
std::string zombie_state(const tessal::maps::Entity& zombie);

// The companion-bot command (its own issue); stand-in: logs and answers
// nothing.
void add_companion(Channel& issuer, const Json& data);

}  // namespace game_server::contents::match_standins
