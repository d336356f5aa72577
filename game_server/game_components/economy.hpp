// The match economy: starting points, every price, the kill bonuses and the
// ranking formula, plus the two operations through which handlers move a
// player's points.
//
// Points never go below zero: a price is taken only by `try_spend`, which
// checks and deducts in one step. The caller holds the match's mutex from
// that check to the last change the purchase makes (the weapon, the perk,
// the spin), so no other handler, timer or loop tick of the match can spend
// the same points in between.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace game_server::game_components {
class Player;
}

namespace game_server::game_components::economy {

inline constexpr std::int64_t STARTING_POINTS = 500;
inline constexpr std::int64_t DOOR_COST = 750;
inline constexpr std::int64_t MYSTERY_BOX_COST = 950;
inline constexpr std::int64_t FIRESALE_BOX_COST = 10;
inline constexpr std::int64_t GUN_KILL_BONUS = 100;
inline constexpr std::int64_t MELEE_KILL_BONUS = 130;
inline constexpr std::int64_t RANKING_REVIVE_BONUS = 500;
inline constexpr std::int64_t RANKING_DOWN_PENALTY = 1000;
inline constexpr std::int64_t RANKING_DIVISOR = 100;
inline constexpr std::int64_t RANKING_MIN_MATCH_POINTS = 50;

// Weapons sold on walls and their prices.
const std::map<std::string, std::int64_t, std::less<>>& wall_weapon_prices();
// Perks by type: "j" Ironbrew, "q" Second Wind.
const std::map<std::string, std::int64_t, std::less<>>& perk_prices();

std::optional<std::int64_t> wall_weapon_price(std::string_view weapon);
std::optional<std::int64_t> perk_price(std::string_view type);

// Deducts `price` when the record holds at least that much; false (and no
// change) otherwise or for a negative price. Caller holds the match mutex.
bool try_spend(Player& player, std::int64_t price);
// Adds earned points to the balance and to the ranking input; negative
// amounts are ignored (earning never takes points away).
void earn(Player& player, std::int64_t amount);

// Ranking points of one finished match (never below the minimum).
double calculate_match_ranking(std::int64_t earned_points, std::int64_t killed_zombies,
                               std::int64_t round_number, std::int64_t revived_others,
                               std::int64_t downed_times);

}  // namespace game_server::game_components::economy
